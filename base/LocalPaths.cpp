#include "base/LocalPaths.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "base/ServerNames.h"

#include "platform/FolderEntries.h"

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

// Whether a name's stem (its text before the first dot, ending blanks dropped) is one the system
// opens as a device. Letters compare by their simple upper case, as the system compares names.
bool IsWindowsDeviceStem(QStringView stem) {
    if (stem.size() < 3 || stem.size() > 7) {
        return false;
    }
    QString upper;
    upper.reserve(stem.size());
    for (const QChar c : stem) {
        const char32_t u = QChar::toUpper(c.unicode());
        upper += u <= 0xFFFF ? QChar(static_cast<char16_t>(u)) : c;
    }
    for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
        if (upper == QStringView(device)) {
            return true;
        }
    }
    return upper.size() == 4 && (upper.startsWith(u"COM") || upper.startsWith(u"LPT")) &&
           QStringView(u"0123456789\u00b9\u00b2\u00b3").contains(upper.back());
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

bool WindowsCanHoldName(QStringView name) {
    if (name.isEmpty() || name.back() == QLatin1Char('.') || name.back() == QLatin1Char(' ')) {
        return false;
    }
    const auto reserved = [](QChar c) {
        return c.unicode() < 0x20 || QStringView(u"<>:\"/\\|?*").contains(c);
    };
    if (std::any_of(name.cbegin(), name.cend(), reserved)) {
        return false;
    }
    // The system finds a device in the text before the first dot, ending blanks dropped, whatever
    // follows: "CON .xls" and "nul.tar.xls" are devices too.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    QStringView stem = dot < 0 ? name : name.first(dot);
    while (!stem.isEmpty() && stem.back() == QLatin1Char(' ')) {
        stem.chop(1);
    }
    return !IsWindowsDeviceStem(stem);
}

std::optional<QString> DownloadTarget(const QString& localFolder, const QString& row,
                                      QChar separator) {
    const QString rowText = WithEscapedBytesAsLatin1(row);
    const bool windowsForm = separator == QLatin1Char('\\');
    for (const QString& piece :
         QString(rowText).replace(separator, QLatin1Char('/')).split(QLatin1Char('/'))) {
        // A ".." climbs out of the local folder; a drive ("C:") or stream name on Windows leaves
        // it as well, and a name Windows does not keep as it stands lands in another file, in a
        // device or in a stream. Empty and "." pieces name no entry: the path stays where it is.
        if (piece == QStringLiteral("..") ||
            (windowsForm && !piece.isEmpty() && piece != QStringLiteral(".") &&
             !WindowsCanHoldName(piece))) {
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
    if (!path.contains(QChar::ReplacementCharacter)) {
        return true;
    }
    const QStringList pieces = QDir::fromNativeSeparators(path).split(QLatin1Char('/'));
    QString folder;
    for (const QString& piece : pieces) {
        if (piece.contains(QChar::ReplacementCharacter)) {
            // The piece's text opens the entry with its own bytes; no other entry may read as
            // it. The folder is read by bytes: Qt's listings leave such names out.
            bool own = false;
            bool other = false;
            const std::optional<QString> failed = platform::ForEachFolderEntry(
                folder.isEmpty() ? QStringLiteral(".") : folder, [&](const auto& entry) {
                    if (entry.Name() != piece) {
                        return;
                    }
                    const bool same = entry.NameRoundTrips(piece);
                    own = own || same;
                    other = other || !same;
                });
            if (failed || !own || other) {
                return false;
            }
        }
        folder += piece + QLatin1Char('/');
    }
    return true;
}
