// Reads any bytes as a server's LIST, MLSD and FEAT replies. A listing is the one input the server
// controls completely, so the readers must neither fail on it nor make up names: every entry comes
// from one line of the reply and its name is text of that line. Names found (and the input's first
// line) then go through well-formed lines of each listing form and must read back unchanged; the
// bytes of a name that is not UTF-8 come back from its text as they were. A line that gives a
// spreadsheet entry must pass the quick look that "Refresh List" takes first.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/ServerNames.h"
#include "ftp/FtpListing.h"
#include "fuzz/FuzzCheck.h"
#include "transfer/TransferPaths.h"

namespace {

// The lines of a reply as a server ends them: at LF, with one CR before it.
QList<QByteArray> ReplyLines(const QByteArray& reply) {
    QList<QByteArray> lines = reply.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

bool SameEntries(const std::vector<FtpEntry>& a, const std::vector<FtpEntry>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].isDirectory != b[i].isDirectory)
            return false;
    }
    return true;
}

// What every entry read from `line` must be: a name that is text of the line.
void CheckEntryOfLine(const std::optional<FtpEntry>& entry, const QString& line) {
    if (!entry)
        return;
    FUZZ_REQUIRE(!entry->name.isEmpty(), Shown(line));
    FUZZ_REQUIRE(line.contains(entry->name),
                 Shown(line) + QStringLiteral(" gave ") + Shown(entry->name));
}

// A reply reads as its lines read one by one, in order: no entry spans, merges or skips lines.
template <class ParseReply, class ParseLine>
void CheckReply(const QByteArray& reply, ParseReply parseReply, ParseLine parseLine,
                std::vector<QString>& names) {
    const std::vector<FtpEntry> entries = parseReply(reply);
    std::vector<FtpEntry> lineByLine;
    for (const QByteArray& raw : ReplyLines(reply)) {
        const std::optional<FtpEntry> entry = parseLine(raw);
        CheckEntryOfLine(entry, ServerNameText(raw));
        // "Refresh List" skips the lines that the quick look turns down.
        if (entry && IsSpreadsheetName(entry->name))
            FUZZ_REQUIRE(MayNameSpreadsheet(raw), Shown(QString::fromUtf8(raw)));
        if (entry)
            lineByLine.push_back(*entry);
    }
    FUZZ_REQUIRE(SameEntries(entries, lineByLine), Shown(QString::fromUtf8(reply)));
    for (const FtpEntry& entry : entries)
        names.push_back(entry.name);
}

// A line of a listing form for a name, with the entry it stands for.
struct FormLine {
    QString line;
    bool isDirectory;
};

// The forms servers print, with the name in its place. Owner and size columns are plain so that
// the name is the only unusual text of the line.
std::vector<FormLine> UnixLines(const QString& name) {
    std::vector<FormLine> lines;
    const QString dates[] = {QStringLiteral("Dec 31  2013"), QStringLiteral("Jan  2 10:00"),
                             QStringLiteral("2013-12-31 10:00")};
    const QString owners[] = {QStringLiteral("1 owner    staff"), QStringLiteral("1 owner")};
    for (const QString& date : dates) {
        for (const QString& owner : owners) {
            const QString tail = QStringLiteral("   ") + owner + QStringLiteral("  4096 ") + date +
                                 QLatin1Char(' ') + name;
            lines.push_back({QStringLiteral("-rw-r--r--") + tail, false});
            lines.push_back({QStringLiteral("drwxr-xr-x") + tail, true});
        }
    }
    return lines;
}

std::vector<FormLine> DosLines(const QString& name) {
    return {{QStringLiteral("12-31-13  10:00AM       <DIR>          ") + name, true},
            {QStringLiteral("01-02-2014  15:04                 5678 ") + name, false}};
}

std::vector<FormLine> MlsdLines(const QString& name) {
    return {{QStringLiteral("type=dir;modify=20131231100000;perm=el; ") + name, true},
            {QStringLiteral("type=file;size=5678;modify=20140102150400; ") + name, false}};
}

// Reads each line alone and as a one-line reply; both must give exactly the name and the kind.
template <class ParseReply, class ParseLine>
void CheckReadsBack(const QString& name, const std::vector<FormLine>& lines, ParseReply parseReply,
                    ParseLine parseLine) {
    for (const FormLine& form : lines) {
        const std::optional<FtpEntry> entry = parseLine(ServerNameBytes(form.line));
        FUZZ_REQUIRE(entry && entry->name == name && entry->isDirectory == form.isDirectory,
                     Shown(form.line) + QStringLiteral(" gave ") +
                         (entry ? Shown(entry->name) : QStringLiteral("nothing")));
        const std::vector<FtpEntry> reply = parseReply(ServerNameBytes(form.line) + "\r\n");
        FUZZ_REQUIRE(reply.size() == 1 && reply[0].name == name, Shown(form.line));
    }
}

void CheckNameReadsBack(const QString& name) {
    // A line break ends the line in any reply, so such a name cannot be listed at all.
    if (name.isEmpty() || name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')))
        return;
    CheckReadsBack(name, MlsdLines(name), ParseMlsdReply, ParseMlsdLine);
    CheckReadsBack(name, UnixLines(name), ParseListReply, ParseListLine);
    // DOS pads the size column with blanks, so blanks that open a name cannot be told apart.
    if (!name[0].isSpace())
        CheckReadsBack(name, DosLines(name), ParseListReply, ParseListLine);
    // A link is listed as "name -> target"; a name holding "->" is ambiguous beside it.
    if (!name.contains(QStringLiteral("->"))) {
        const QString link = QStringLiteral("lrwxrwxrwx   1 owner    staff   10 Jan  2  2014 ") +
                             name + QStringLiteral(" -> target.xls");
        const std::optional<FtpEntry> entry = ParseListLine(ServerNameBytes(link));
        FUZZ_REQUIRE(entry && entry->name == name && !entry->isDirectory, Shown(link));
    }
}

void CheckFeatures(const QByteArray& reply) {
    // A reply that never names MLST does not offer it; one that has an MLST feature line does,
    // whatever else it holds.
    if (!reply.toUpper().contains("MLST"))
        FUZZ_REQUIRE(!FeaturesOfferMlst(reply), Shown(QString::fromUtf8(reply)));
    FUZZ_REQUIRE(FeaturesOfferMlst(reply + "\r\n MLST type*;size*;modify*;\r\n211 End\r\n"),
                 Shown(QString::fromUtf8(reply)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray reply(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The input's first line, then the names the readers find, go through the well-formed lines.
    const QList<QByteArray> lines = ReplyLines(reply);
    std::vector<QString> names = {ServerNameText(lines.constFirst())};
    CheckReply(reply, ParseListReply, ParseListLine, names);
    CheckReply(reply, ParseMlsdReply, ParseMlsdLine, names);
    CheckFeatures(reply);

    // Names keep the server's bytes through their text, and UTF-8 reads as the characters it
    // encodes (a byte order mark included).
    const QString whole = ServerNameText(reply);
    FUZZ_REQUIRE(ServerNameBytes(whole) == reply, Shown(whole));
    if (reply.isValidUtf8())
        FUZZ_REQUIRE(whole.toUtf8() == reply, Shown(whole));

    // The whole input as one line, line breaks and all, as a caller might hand it over.
    if (!whole.isEmpty()) {
        CheckEntryOfLine(ParseListLine(reply), whole);
        CheckEntryOfLine(ParseMlsdLine(reply), whole);
    }

    constexpr size_t kMostNames = 8;  // keeps each input quick when a reply lists many entries
    for (size_t i = 0; i < names.size() && i < kMostNames; ++i)
        CheckNameReadsBack(names[i]);
    return 0;
}
