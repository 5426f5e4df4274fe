#include "transfer/Download.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "base/ConnectionSettings.h"
#include "base/Desktop.h"
#include "base/ErrorReport.h"
#include "base/LocalPaths.h"
#include "ftp/OpenSession.h"
#include "transfer/RemoteFileList.h"
#include "transfer/TransferPaths.h"

namespace {
void TellDownloadFailed(Desktop& desktop, const QString& remoteName) {
    desktop.MessageBox(QStringLiteral("Error downloading file..") + remoteName,
                       QStringLiteral("Error Downloading File"), MsgIcon::Exclamation,
                       MsgButtons::Ok);
}

// Creates the last level of a folder; a missing parent (or a name that cannot be a folder) is an
// unexpected failure.
void CreateFolder(const QString& folder) {
    if (!QDir().mkdir(folder)) {
        throw UnexpectedFailure(QStringLiteral("Path not found: ") + folder);
    }
}

void DownloadRows(StepGuard& guard, Desktop& desktop, const QString& localFolder,
                  RemoteFileList& list, FtpSession& session) {
    int rows = 0;
    guard.Run(126, [&] { rows = list.RowCount(); });
    // The local files this download wrote, as the file system tells files apart: two rows can
    // land on one file (a name the server keeps in UTF-8 and in Latin-1, a name listed twice, two
    // names that differ in letter case only on Windows), and the later one must not replace what
    // the earlier one brought.
    QSet<QString> written;
    for (int row = 1; row <= rows; ++row) {
        guard.Run(128, [&] { desktop.DoEvents(); });
        // A row that went away meanwhile fails this test: it is reported and passed over.
        if (guard.Test(130, [&] { return !list.IsTicked(row); })) {
            continue;
        }
        QString remoteName;
        std::optional<QString> target;
        QString key;
        if (!guard.Run(132, [&] {
                remoteName = list.TextAt(row);
                target = DownloadTarget(localFolder, remoteName, QDir::separator());
                if (target) {
                    key = LocalFileKey(*target);
                }
            })) {
            continue;
        }
        if (!target || written.contains(key)) {
            // Never written: the path would lie outside the local folder, Windows would not keep
            // the row's names as they stand (another file, a device, a stream), or an earlier row
            // of this download wrote that file.
            guard.Run(132, [&] { TellDownloadFailed(desktop, remoteName); });
            continue;
        }
        QString folder;
        guard.Run(134, [&] { folder = FolderOfPath(*target); });
        if (guard.Test(136, [&] { return !folder.isEmpty() && !QFileInfo(folder).isDir(); })) {
            guard.Run(138, [&] { CreateFolder(folder); });
        }
        bool fetched = false;
        guard.Run(140, [&] { fetched = session.GetFile(remoteName, *target); });
        if (fetched) {
            written.insert(key);
        } else {
            guard.Run(140, [&] { TellDownloadFailed(desktop, remoteName); });
        }
    }
}
}  // namespace

void command::DownloadTickedFiles(Desktop& desktop, const ConnectionSettings& settings,
                                  RemoteFileList& list, const FtpSessionFactory& makeSession) {
    // A second download (or an upload) started from this one's yields would write the same
    // files from a second connection.
    const CommandGate::TransferSlot transfer(desktop.Gate());
    if (!transfer.Taken()) {
        TellTransferRunning(desktop);
        return;
    }
    StepGuard guard(desktop, Location(u"Form1.PushButton10_Click"));
    QString localFolder;
    if (guard.Test(100, [&] {
            localFolder = settings.LocalFolder();
            return localFolder.isEmpty();
        })) {
        guard.Run(150, [&] {
            desktop.MessageBox(QStringLiteral("You forgot to input output folder."), AppTitle(),
                               MsgIcon::None, MsgButtons::Ok);
        });
        return;
    }
    std::unique_ptr<FtpSession> session;
    const SessionResult opened =
        OpenSession(guard, settings, makeSession, session, SessionSteps::From(106),
                    [&] { TellCouldNotConnect(desktop); });
    if (opened == SessionResult::NotConnected) {
        return;
    }
    if (opened == SessionResult::Connected) {
        DownloadRows(guard, desktop, localFolder, list, *session);
        session->Close();
    }
    guard.Run(148, [&] { ShowDone(desktop); });
}
