#include "transfer/Upload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "base/ConnectionSettings.h"
#include "base/Desktop.h"
#include "base/ErrorReport.h"
#include "base/LocalPaths.h"
#include "base/PointerControl.h"
#include "ftp/OpenSession.h"
#include "locallist/LocalFileList.h"
#include "transfer/TransferPaths.h"

namespace {
constexpr qint64 kBlockSize = 1024;

// The bytes of a local file as its upload sends them: read straight into curl's send buffer when
// the session lets curl take the next ones, as curl's own upload reads its file. Read first into
// the session's buffer and copied from there into curl's, they cost 3.7% of the CPU of a 1 GiB
// upload through the window (perf). Only the file's first `length` bytes (its size when its
// blocks began) go; a file that ends before them (it shrank meanwhile) or cannot be read fails
// the row.
class FileSource {
  public:
    FileSource(QFile& file, const QString& path) : file_(file), path_(path) {}

    void SetLength(qint64 length) { left_ = length; }

    // Up to `size` bytes of what is left; -1 when they cannot be read.
    qint64 Read(char* into, qint64 size) {
        const qint64 wanted = std::min(size, left_);
        qint64 got = 0;
        while (got < wanted) {
            const qint64 n = file_.read(into + got, wanted - got);
            if (n <= 0) {
                failure_ =
                    (n < 0 ? file_.errorString() : QStringLiteral("Input past end of file")) +
                    QStringLiteral(": ") + path_;
                return -1;
            }
            got += n;
        }
        left_ -= got;
        return got;
    }

    bool Failed() const { return !failure_.isEmpty(); }
    void ThrowFailure() const { throw UnexpectedFailure(failure_); }

  private:
    QFile& file_;
    const QString& path_;
    qint64 left_ = 0;
    QString failure_;
};

// Opens a local file for upload; anything but a readable regular file is an unexpected failure,
// and so is a path whose text may stand for another file than the one it was listed for.
void OpenLocalFile(QFile& file, const QString& path) {
    if (!QFileInfo(path).isFile() || !PathNamesItsFileExactly(path)) {
        throw UnexpectedFailure(QStringLiteral("File not found: ") + path);
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw UnexpectedFailure(file.errorString() + QStringLiteral(": ") + path);
    }
}

enum class RowOutcome { Finished, CannotCreate };

// The rows an upload sends, followed through the user's removals while it yields: a row removed
// while an earlier file goes out must not pass its number on to the row after it, which would
// then show that file's progress and be skipped itself. (Rows are only ever appended, which moves
// none.) The rows are kept as numbers moved on each removal, not as QPersistentModelIndex: with a
// handle on each of 500,000 rows, removing one row took 12 s (measured; this way 0.3 ms).
class RowsToSend {
  public:
    RowsToSend(const QAbstractItemModel* model, int count) : rows_(static_cast<size_t>(count)) {
        std::iota(rows_.begin(), rows_.end(), 0);
        // The connections end with `follower_`.
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, &follower_,
                         [this](const QModelIndex& parent, int first, int last) {
                             if (!parent.isValid())
                                 Remove(first, last);
                         });
        QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, &follower_,
                         [this] { std::fill(rows_.begin(), rows_.end(), kGone); });
    }

    int Count() const { return static_cast<int>(rows_.size()); }
    // The number (from 1) that the upload's `i`-th row (from 0) has now. A row removed meanwhile
    // is an unexpected failure.
    int Now(int i) const {
        const int row = rows_[static_cast<size_t>(i)];
        if (row == kGone)
            throw UnexpectedFailure(QStringLiteral("The row was removed from the list"));
        return row + 1;
    }

  private:
    static constexpr int kGone = -1;

    // Rows first..last (from 0) go. The rows kept are in ascending order, so the walk from the
    // end stops at the first one before `first`.
    void Remove(int first, int last) {
        for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
            if (*it == kGone)
                continue;
            if (*it < first)
                break;
            *it = *it <= last ? kGone : *it - (last - first + 1);
        }
    }

    std::vector<int> rows_;  // each row's number now (from 0), kGone once removed
    QObject follower_;
};

// One run of the upload: its guard, collaborators and session, and the rows it works through.
class UploadRun {
  public:
    UploadRun(StepGuard& guard, Desktop& desktop, const ConnectionSettings& settings,
              LocalFileList& list, const RowsToSend& rows, PointerControl& pointer,
              FtpSession& session)
        : guard_(guard),
          desktop_(desktop),
          settings_(settings),
          list_(list),
          rows_(rows),
          pointer_(pointer),
          session_(session) {}

    // The upload's `i`-th row (from 0).
    RowOutcome UploadRow(int i);

  private:
    void SetStatus(int step, int i, const QString& text);
    void TellWriteFailed(const QString& path);
    // A failed write: the local file's read failure where the blocks are read, or else the
    // transfer's failure at `step`.
    void WriteFailed(int step, const QString& path, const FileSource& source);
    // Sends the opened local file block by block; false when the transfer failed.
    bool SendBlocks(int i, const QString& path, QFile& file, FileSource& source);

    StepGuard& guard_;
    Desktop& desktop_;
    const ConnectionSettings& settings_;
    LocalFileList& list_;
    const RowsToSend& rows_;
    PointerControl& pointer_;
    FtpSession& session_;
    bool statusLost_ = false;  // the row's status could not be written (it went away meanwhile)
};

void UploadRun::SetStatus(int step, int i, const QString& text) {
    // A row removed during a yield is reported once, not at every block that follows.
    if (!statusLost_) {
        statusLost_ = !guard_.Run(step, [&] { list_.SetStatusAt(rows_.Now(i), text); });
    }
}

void UploadRun::TellWriteFailed(const QString& path) {
    desktop_.MessageBox(QStringLiteral("Error uploading file..") + path,
                        QStringLiteral("Error Uploading File"), MsgIcon::Exclamation,
                        MsgButtons::Ok);
}

void UploadRun::WriteFailed(int step, const QString& path, const FileSource& source) {
    if (source.Failed()) {
        guard_.Run(156, [&] { source.ThrowFailure(); });
    } else {
        guard_.Run(step, [&] { TellWriteFailed(path); });
    }
}

RowOutcome UploadRun::UploadRow(int i) {
    statusLost_ = false;
    QString path;
    // A row that no longer exists has no file to send: the report, then the next row.
    if (!guard_.Run(122, [&] { path = list_.PathAt(rows_.Now(i)); })) {
        return RowOutcome::Finished;
    }
    QString fileName;
    guard_.Run(124, [&] { fileName = FileNameOfPath(path, QDir::separator()); });
    QString remoteName;
    guard_.Run(126, [&] { remoteName = UploadRemoteName(settings_.RemoteFolder(), fileName); });

    // The local file is opened before the remote one is created: a row whose file is gone, is a
    // folder or cannot be read must not empty the server's file of that name.
    QFile file(path);
    if (!guard_.Run(146, [&] { OpenLocalFile(file, path); })) {
        return RowOutcome::Finished;
    }

    FileSource source(file, path);
    bool created = false;
    guard_.Run(136, [&] {
        created = session_.OpenForWrite(
            remoteName, [&source](char* into, qint64 size) { return source.Read(into, size); });
    });
    if (guard_.Test(138, [&] { return !created; })) {
        guard_.Run(142, [&] {
            session_.Close();
            pointer_.SetPointer(PointerKind::Default);
        });
        guard_.Run(144, [&] {
            desktop_.MessageBox(QStringLiteral("Cant create requested file on server"), AppTitle(),
                                MsgIcon::Exclamation, MsgButtons::Ok);
        });
        return RowOutcome::CannotCreate;
    }

    const bool sent = SendBlocks(i, path, file, source);
    guard_.Run(182, [&] { file.close(); });
    if (!sent) {
        // The server has part of the file: it must not keep that as the whole upload.
        guard_.Run(184, [&] { session_.AbortWrite(); });
        return RowOutcome::Finished;
    }
    bool confirmed = false;
    guard_.Run(184, [&] { confirmed = session_.CloseWrite(); });
    // The server may still refuse the file after its last byte: that is a failed upload too.
    if (!confirmed) {
        guard_.Run(184, [&] { TellWriteFailed(path); });
    }
    return RowOutcome::Finished;
}

bool UploadRun::SendBlocks(int i, const QString& path, QFile& file, FileSource& source) {
    qint64 sent = 0;
    qint64 length = 0;
    if (!guard_.Run(150, [&] { length = file.size(); })) {
        return false;
    }
    source.SetLength(length);
    SetStatus(152, i, QStringLiteral("uploading 0%"));
    guard_.Run(154, [&] { desktop_.DoEvents(); });

    qint64 shownPercent = -1;
    qint64 percentRisesAt = 0;
    do {
        // The blocks' bytes are read from this row's own file as they go out, and only those
        // are ever sent: a short read fails the write, and the row.
        bool written = false;
        if (guard_.Test(158, [&] { return sent < length - kBlockSize; })) {
            guard_.Run(160, [&] { written = session_.Write(kBlockSize); });
            if (!written) {
                WriteFailed(164, path, source);
                return false;
            }
            sent += kBlockSize;
        } else {
            // An empty file has nothing to send; its remote file is simply closed empty.
            guard_.Run(168, [&] { written = sent == length || session_.Write(length - sent); });
            if (!written) {
                WriteFailed(172, path, source);
                return false;
            }
            sent = length;
        }
        // The text changes about a hundred times per file: build and write it only then (a
        // write of the same text would change nothing the user sees, and costs more than sending
        // the block). The percentage itself is worked out only where it can have risen: at every
        // block, its floating-point rounding took 1.4% of a 1 GiB upload's samples through the
        // window.
        if (sent >= percentRisesAt) {
            const qint64 percent = UploadPercent(sent, length);
            if (percent != shownPercent) {
                shownPercent = percent;
                SetStatus(176, i, UploadStatus(sent, length));
            }
            percentRisesAt = UploadPercentRisesAt(percent, length);
        }
        guard_.Run(178, [&] { desktop_.DoEvents(); });
    } while (sent < length);
    return true;
}
}  // namespace

qint64 UploadPercent(qint64 sent, qint64 length) {
    const double percent =
        length > 0 ? static_cast<double>(sent) / static_cast<double>(length) * 100.0 : 100.0;
    return static_cast<qint64>(std::nearbyint(percent));
}

qint64 UploadPercentRisesAt(qint64 percent, qint64 length) {
    // Below (percent + 1/2) * length / 100 bytes the share rounds to `percent` or less.
    return (2 * percent + 1) * length / 200;
}

QString UploadStatus(qint64 sent, qint64 length) {
    return QStringLiteral("uploading ") + QString::number(UploadPercent(sent, length)) +
           QStringLiteral("%");
}

void command::UploadLocalFiles(Desktop& desktop, const ConnectionSettings& settings,
                               LocalFileList& list, PointerControl& pointer,
                               const FtpSessionFactory& makeSession) {
    // A second upload (or a download) started from this one's yields would write the same
    // server files from a second connection.
    const CommandGate::TransferSlot transfer(desktop.Gate());
    if (!transfer.Taken()) {
        TellTransferRunning(desktop);
        return;
    }
    StepGuard guard(desktop, Location(u"Form1.PushButton2_Click"));
    if (guard.Test(100, [&] { return list.RowCount() == 0; })) {
        guard.Run(192, [&] {
            desktop.MessageBox(QStringLiteral("No files added."), AppTitle(), MsgIcon::None,
                               MsgButtons::Ok);
        });
        return;
    }
    // Busy from here on; back to Default on every way out.
    BusyPointer busy(pointer);

    std::unique_ptr<FtpSession> session;
    if (OpenSession(guard, settings, makeSession, session, SessionSteps::From(108),
                    [&] { TellCouldNotConnect(desktop); }) != SessionResult::Connected) {
        return;
    }

    // From here on the upload's waits on the server are yields like those between its blocks:
    // what the user does meanwhile happens at once, as it does between blocks.
    session->SetWaitHook([&desktop] { desktop.DoEventsNow(); });
    int count = 0;
    guard.Run(120, [&] { count = list.RowCount(); });
    const RowsToSend rows(&list.Model(), count);
    UploadRun run(guard, desktop, settings, list, rows, pointer, *session);
    for (int i = 0; i < rows.Count(); ++i) {
        if (run.UploadRow(i) == RowOutcome::CannotCreate) {
            return;
        }
    }
    session->Close();
    guard.Run(188, [&] { ShowDone(desktop); });
    guard.Run(190, [&] { pointer.SetPointer(PointerKind::Default); });
}
