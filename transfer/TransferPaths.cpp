#include "transfer/TransferPaths.h"

#include <QDir>
#include <QStringList>

#include "ftp/FtpSession.h"

namespace {
// A local path in "/" form with "." and ".." pieces and doubled separators resolved, for comparing
// where two paths lie.
QString Normalised(QString path, QChar separator) {
    path.replace(separator, QLatin1Char('/'));
    return QDir::cleanPath(path);
}

bool EndsWithSeparator(const QString& path, QChar separator) {
    return path.endsWith(separator) || path.endsWith(QLatin1Char('/'));
}
}  // namespace

QString FileNameOfPath(const QString& path, QChar separator) {
    const qsizetype last =
        std::max(path.lastIndexOf(separator), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(last + 1);
}

QString RemoteFolderPrefix(const QString& folderText) {
    QString prefix = folderText.startsWith(QLatin1Char('/')) ? folderText.mid(1) : folderText;
    if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/'))) {
        prefix += QLatin1Char('/');
    }
    return prefix;
}

QString UploadRemoteName(const QString& folderText, const QString& fileName) {
    return RemoteFolderPrefix(folderText) + fileName;
}

QString SearchPattern(const QString& folderText) {
    return RemoteFolderPrefix(folderText) + QStringLiteral("*.*");
}

bool IsSpreadsheetName(const QString& name) {
    const QStringList pieces = name.split(QLatin1Char('.'));
    return pieces.size() > 1 && pieces.last().contains(QStringLiteral("xls"), Qt::CaseInsensitive);
}

bool IsPlainEntryName(const QString& name) {
    return name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !HasControlCharacter(name) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\'));
}

std::optional<QString> DownloadTarget(const QString& localFolder, const QString& rowText,
                                      QChar separator) {
    const bool windowsForm = separator == QLatin1Char('\\');
    for (const QString& piece :
         QString(rowText).replace(separator, QLatin1Char('/')).split(QLatin1Char('/'))) {
        // A ".." climbs out of the local folder; a drive ("C:") or stream name on Windows leaves
        // it as well.
        if (piece == QStringLiteral("..") || (windowsForm && piece.contains(QLatin1Char(':')))) {
            return std::nullopt;
        }
    }
    QString folder = localFolder;
    if (!EndsWithSeparator(folder, separator)) {
        folder += separator;
    }
    QString target = folder + QString(rowText).replace(QLatin1Char('/'), separator);
    const QString colon(QLatin1Char(':'));
    target.replace(colon + separator + separator, colon + separator);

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
