#include "transfer/TransferPaths.h"

#include <algorithm>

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
    // The text after the last dot, read in place, and "xls" looked for in it letter by letter:
    // splitting every name into pieces took a fourteenth of the time of "Refresh List" on 100,000
    // files, the library's case-blind search a twelfth of its CPU on 10,000 (profiled).
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const auto is = [](QChar c, char16_t lower) {
        // Case-blind as Qt's case folding: the long s folds to "s".
        const char16_t u = c.unicode();
        return u == lower || u == lower - (u'a' - u'A') || (lower == u's' && u == 0x017F);
    };
    const QStringView extension = name.sliced(dot + 1);
    for (qsizetype i = 0; i + 3 <= extension.size(); ++i) {
        if (is(extension[i], u'x') && is(extension[i + 1], u'l') && is(extension[i + 2], u's'))
            return true;
    }
    return false;
}

bool MayNameSpreadsheet(QByteArrayView line) {
    // Every letter IsSpreadsheetName accepts is ASCII in UTF-8 but the long s (C5 BF). The "l"s
    // are found with the library's memchr, a few to a line: a look at every byte for "xl" cost
    // about as much CPU as the reading of the lines it spared (profiled).
    const auto lower = [](char c) { return static_cast<char>(c | 0x20); };
    const qsizetype size = line.size();
    for (const char l : {'l', 'L'}) {
        for (qsizetype i = line.indexOf(l, 1); i > 0 && i + 1 < size; i = line.indexOf(l, i + 1)) {
            if (lower(line[i - 1]) == 'x' &&
                (lower(line[i + 1]) == 's' ||
                 (i + 2 < size && line[i + 1] == '\xC5' && line[i + 2] == '\xBF')))
                return true;
        }
    }
    return false;
}

bool IsPlainEntryName(QStringView name) {
    // The separators in one pass over the name: it runs for every entry of a listing.
    return name != u"." && name != u".." && !HasControlCharacter(name) &&
           std::none_of(name.cbegin(), name.cend(),
                        [](QChar c) { return c == u'/' || c == u'\\'; });
}
