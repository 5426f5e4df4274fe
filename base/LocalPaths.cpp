#include "base/LocalPaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include "base/ServerNames.h"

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
