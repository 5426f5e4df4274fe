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

bool IsSpreadsheetName(QStringView name) {
    // The text after the last dot, read in place: splitting every name into pieces took a
    // fourteenth of the time of "Refresh List" on 100,000 files (profiled).
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && name.mid(dot + 1).contains(QLatin1String("xls"), Qt::CaseInsensitive);
}

bool IsPlainEntryName(QStringView name) {
    return name != u"." && name != u".." && !HasControlCharacter(name) &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}
