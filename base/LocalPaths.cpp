#include "base/LocalPaths.h"

#include "base/ServerNames.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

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

QString ExtendedLengthPath(const QString& path) {
    constexpr qsizetype kFolderLimit = 248;
    const QChar backslash(u'\\');
    const QString native = QString(path).replace(u'/', backslash);
    // "\\server\share", but not "\\?\" or "\\.\" (already the system's own forms).
    const bool unc = native.startsWith(QStringLiteral("\\\\")) && native.size() > 2 &&
                     native[2] != u'?' && native[2] != u'.';
    const bool drive =
        native.size() > 2 && native[0].isLetter() && native[1] == u':' && native[2] == backslash;
    if (native.size() < kFolderLimit || (!unc && !drive)) {
        return path;
    }
    // The pieces as the system reads a path of ordinary length: without the dots and blanks that
    // end them, so that no name arises that the short form could not name.
    QStringList pieces;
    for (QString piece :
         QDir::cleanPath(native.mid(unc ? 2 : 0).replace(backslash, u'/')).split(u'/')) {
        while (piece.endsWith(u'.') || piece.endsWith(u' ')) {
            piece.chop(1);
        }
        if (!piece.isEmpty()) {
            pieces << piece;
        }
    }
    QString clean = pieces.join(backslash);
    if (native.endsWith(backslash)) {
        clean += backslash;
    }
    return (unc ? QStringLiteral("\\\\?\\UNC\\") : QStringLiteral("\\\\?\\")) + clean;
}

std::optional<QString> DownloadTarget(const QString& localFolder, const QString& serverText,
                                      QChar separator) {
    const QString rowText = WithEscapedBytesAsLatin1(serverText);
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
    if (!inside.endsWith(QLatin1Char('/'))) {
        inside += QLatin1Char('/');
    }
    const QString where = Normalised(target, separator);
    if (!where.startsWith(inside) || where.size() <= inside.size()) {
        return std::nullopt;
    }
    return target;
}
