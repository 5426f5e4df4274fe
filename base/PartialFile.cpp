#include "base/PartialFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <filesystem>

#include "platform/Platform.h"

PartialFile::PartialFile(const QString& targetPath) : targetPath_(targetPath) {}

PartialFile::~PartialFile() {
    if (part_.isOpen())
        part_.close();
    if (!replaced_ && goesAtEnd_)
        part_.remove();
}

// The partial file's name has a fixed length, so that every name the local folder accepts can be
// downloaded. It is written unbuffered: curl hands the bytes over in pieces of 16 KiB, the size
// of QFile's own buffer, so a buffered file copied every byte into that buffer first, at a cost
// in CPU a bare libcurl download, which writes each piece straight to its file, does not pay.
bool PartialFile::Open() {
    const QFileInfo target(targetPath_);
    if (!target.absoluteDir().exists() || target.fileName().isEmpty())
        return false;
    for (int attempt = 0; attempt < 10 && !part_.isOpen(); ++attempt) {
        part_.setFileName(target.absoluteDir().filePath(
            QStringLiteral(".calvanta-%1.part")
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))));
        part_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
    }
    if (!part_.isOpen())
        return false;
    // Closing the main window ends the program at once, also in the middle of this download:
    // the partial file goes with it.
    goesAtEnd_.emplace(part_.fileName());
    return true;
}

void PartialFile::Restart() {
    part_.seek(0);
    part_.resize(0);
}

bool PartialFile::Close() {
    const bool flushed = part_.flush() && part_.error() == QFileDevice::NoError;
    part_.close();
    // A network or quota-limited folder may report a write failure first when the file closes:
    // such a file must not take the place of the user's copy.
    return flushed && part_.error() == QFileDevice::NoError;
}

bool PartialFile::ReplaceTarget() {
    std::error_code error;
    // A replaced file keeps its permissions (a private file stays private). Only the
    // read/write/execute bits: set-id bits never pass to downloaded content.
    const std::filesystem::file_status old =
        std::filesystem::status(platform::FileSystemPath(targetPath_), error);
    if (!error && std::filesystem::is_regular_file(old)) {
        std::filesystem::permissions(platform::FileSystemPath(part_.fileName()),
                                     old.permissions() & std::filesystem::perms::all, error);
    }
    error.clear();
    std::filesystem::rename(platform::FileSystemPath(part_.fileName()),
                            platform::FileSystemPath(QFileInfo(targetPath_).absoluteFilePath()),
                            error);
    replaced_ = !error;
    return replaced_;
}
