#include "transfer/TransferPaths.h"

#include <QStringList>

#include "ftp/FtpSession.h"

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

bool IsSpreadsheetName(const QString& name) {
    const QStringList pieces = name.split(QLatin1Char('.'));
    return pieces.size() > 1 && pieces.last().contains(QStringLiteral("xls"), Qt::CaseInsensitive);
}

bool IsPlainEntryName(const QString& name) {
    return name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !HasControlCharacter(name) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\'));
}
