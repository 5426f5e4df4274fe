// Turns any local folder and listed name into a download target, in the Windows form ("\" and "/"
// both separate) and the Linux form (only "/" separates). A name comes from the server, so a target
// the rule gives must lie inside the local folder; a name the listing accepts as plain must land
// directly in it under that very name (a byte named outside UTF-8 as its Latin-1 character).
//
// Input: the local folder, a line feed, the row text. Without a line feed the whole input is the
// row text and only the fixed folders below are used.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "base/LocalPaths.h"
#include "base/ServerNames.h"
#include "fuzz/FuzzCheck.h"
#include "transfer/TransferPaths.h"

namespace {

// A path taken apart by its own rules, independent of the rule under test: pieces split at the
// separators, empty and "." pieces dropped, ".." taking back the piece before it (at the root it
// stays at the root; a relative path keeps the ".." it cannot resolve).
struct Resolved {
    bool rooted = false;
    QStringList pieces;
};

Resolved Resolve(const QString& path, QChar separator) {
    Resolved resolved;
    resolved.rooted = path.startsWith(QLatin1Char('/')) || path.startsWith(separator);
    QString slashes = path;
    slashes.replace(separator, QLatin1Char('/'));
    for (const QString& piece : slashes.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QStringLiteral("."))
            continue;
        if (piece == QStringLiteral("..")) {
            if (!resolved.pieces.isEmpty() && resolved.pieces.last() != piece)
                resolved.pieces.removeLast();
            else if (!resolved.rooted)
                resolved.pieces.append(piece);
            continue;
        }
        resolved.pieces.append(piece);
    }
    return resolved;
}

void CheckTarget(const QString& folder, const QString& row, QChar separator) {
    const std::optional<QString> target = DownloadTarget(folder, row, separator);
    if (!target)
        return;
    const QString what = QStringLiteral("folder ") + Shown(folder) + QStringLiteral(" row ") +
                         Shown(row) + QStringLiteral(" separator ") + Shown(separator) +
                         QStringLiteral(" gave ") + Shown(*target);
    const Resolved inside = Resolve(folder, separator);
    const Resolved where = Resolve(*target, separator);
    FUZZ_REQUIRE(where.rooted == inside.rooted && where.pieces.size() > inside.pieces.size() &&
                     where.pieces.mid(0, inside.pieces.size()) == inside.pieces,
                 what);
    if (separator == QLatin1Char('\\')) {
        // On Windows every piece the row adds is kept as it stands: a ":" would name a drive or
        // a stream, a device name a device, an ending dot or blank another file.
        for (qsizetype i = inside.pieces.size(); i < where.pieces.size(); ++i)
            FUZZ_REQUIRE(WindowsCanHoldName(where.pieces[i]), what);
    }
    if (IsPlainEntryName(row)) {
        FUZZ_REQUIRE(where.pieces == inside.pieces + QStringList{WithEscapedBytesAsLatin1(row)},
                     what);
    }
}

// A name the listing accepts always downloads into a plain Linux folder (on Windows more names are
// refused: drives, streams and the names the system keeps for itself).
void CheckPlainNameDownloads(const QString& row) {
    if (!IsPlainEntryName(row) || row.isEmpty())
        return;
    const QString folder = QStringLiteral("/home/u/dl");
    FUZZ_REQUIRE(DownloadTarget(folder, row, QLatin1Char('/')).has_value(), Shown(row));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Read as a server's name is read: bytes outside UTF-8 become escapes.
    const QString input = ServerNameText(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const qsizetype lineFeed = input.indexOf(QLatin1Char('\n'));
    const QString row = lineFeed < 0 ? input : input.mid(lineFeed + 1);

    // The download command refuses an empty local folder before any target is made.
    const QString folder = lineFeed < 0 ? QString() : input.left(lineFeed);
    if (!folder.isEmpty()) {
        CheckTarget(folder, row, QLatin1Char('/'));
        CheckTarget(folder, row, QLatin1Char('\\'));
    }
    CheckTarget(QStringLiteral("/home/u/dl"), row, QLatin1Char('/'));
    CheckTarget(QStringLiteral("C:\\Files\\"), row, QLatin1Char('\\'));
    CheckPlainNameDownloads(row);
    return 0;
}
