#include "base/LocalPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "base/ServerNames.h"

#ifdef Q_OS_UNIX
#include <dirent.h>
#endif

namespace {
bool IsSeparator(QChar c, QChar separator) {
    return c == separator || c == QLatin1Char('/');
}

// A path in "/" form with "." and ".." pieces and doubled separators resolved, for comparing
// where two paths lie.
QString Normalised(QString path, QChar separator) {
    path.replace(separator, QLatin1Char('/'));
    return QDir::cleanPath(path);
}
}  // namespace

bool FileExists(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString ProgramFolder() {
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString FolderOfPath(const QString& path, QChar separator) {
    const qsizetype p = path.lastIndexOf(separator);
    return p < 0 ? QString() : path.left(p + 1);
}

QString FolderWithSeparator(const QString& folder, QChar separator) {
    return !folder.isEmpty() && IsSeparator(folder.back(), separator) ? folder : folder + separator;
}

QString FileNameOfPath(const QString& path, QChar separator) {
    const qsizetype last =
        std::max(path.lastIndexOf(separator), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(last + 1);
}

QString RepairDriveRoot(QString path, QChar separator) {
    const QString colon(QLatin1Char(':'));
    return path.replace(colon + separator + separator, colon + separator);
}

std::optional<QString> DownloadTarget(const QString& localFolder, const QString& row,
                                      QChar separator) {
    const QString rowText = WithEscapedBytesAsLatin1(row);
    const bool windowsForm = separator == QLatin1Char('\\');
    for (const QString& piece :
         QString(rowText).replace(separator, QLatin1Char('/')).split(QLatin1Char('/'))) {
        // A ".." climbs out of the local folder; a drive ("C:") or stream name on Windows leaves
        // it as well.
        if (piece == QStringLiteral("..") || (windowsForm && piece.contains(QLatin1Char(':')))) {
            return std::nullopt;
        }
    }
    const QString folder = FolderWithSeparator(localFolder, separator);
    const QString target =
        RepairDriveRoot(folder + QString(rowText).replace(QLatin1Char('/'), separator), separator);

    QString inside = Normalised(folder, separator);
    if (inside == QLatin1String(".")) {
        // A typed folder that is the current one ("." or "dl/.."): resolved, its paths start with
        // no prefix at all ("./a.xls" reads "a.xls"), and every row was refused.
        inside.clear();
    } else if (!inside.endsWith(QLatin1Char('/'))) {
        inside += QLatin1Char('/');
    }
    const QString where = Normalised(target, separator);
    if (!where.startsWith(inside) || where.size() <= inside.size() || where == QLatin1String(".")) {
        return std::nullopt;
    }
    return target;
}

QString LocalFileKey(const QString& path, QChar separator) {
    QString key = Normalised(path, separator);
    if (separator != QLatin1Char('\\')) {
        return key;
    }
    qsizetype end = key.size();
    const qsizetype lastPiece = key.lastIndexOf(QLatin1Char('/')) + 1;
    while (end > lastPiece && (key[end - 1] == QLatin1Char('.') || key[end - 1] == u' ')) {
        --end;
    }
    key.truncate(end);
    // One character at a time: a whole-text upper case would also turn "ß" into "SS", which NTFS
    // keeps apart.
    for (QChar& c : key) {
        const char32_t upper = QChar::toUpper(c.unicode());
        if (upper <= 0xFFFF) {
            c = QChar(static_cast<char16_t>(upper));
        }
    }
    return key;
}

bool PathNamesItsFileExactly(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return true;
#else
    if (!path.contains(QChar::ReplacementCharacter)) {
        return true;
    }
    const QStringList pieces = QDir::fromNativeSeparators(path).split(QLatin1Char('/'));
    QString folder;
    for (const QString& piece : pieces) {
        if (piece.contains(QChar::ReplacementCharacter)) {
            // The piece's text opens the entry with its own bytes; no other entry may read as
            // it. The folder is read by bytes: Qt's listings leave such names out.
            const QByteArray bytes = QFile::encodeName(piece);
            const QByteArray where =
                QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
            DIR* dir = opendir(where.constData());
            if (dir == nullptr) {
                return false;
            }
            bool own = false;
            bool other = false;
            while (const dirent* entry = readdir(dir)) {
                const bool same = bytes == entry->d_name;
                own = own || same;
                other = other || (!same && QFile::decodeName(entry->d_name) == piece);
            }
            closedir(dir);
            if (!own || other) {
                return false;
            }
        }
        folder += piece + QLatin1Char('/');
    }
    return true;
#endif
}
