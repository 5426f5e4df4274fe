#include "ftp/FtpListing.h"

#include <QRegularExpression>
#include <QVarLengthArray>
#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "base/ServerNames.h"

namespace {

// Lines are read as the server's bytes: every column but the name is ASCII, so only the name is
// made text. Making each whole line text first and splitting the text took nearly twice as long
// (the listing arrives after the server sorted the folder, so all of it adds to the wait). A column
// that holds other bytes is read as text, by the same rules as before (Unicode blanks, digits and
// letters), so a line gives the same entry either way.

// The length of the blank that starts at `i` when the byte there is not ASCII: the UTF-8 form of
// one of the characters other than ASCII ones that QChar::isSpace takes for blanks, else 0.
Q_NEVER_INLINE qsizetype WideBlankAt(QByteArrayView line, qsizetype i) {
    const auto b = [&line](qsizetype at) {
        return at < line.size() ? static_cast<unsigned char>(line[at]) : 0u;
    };
    const unsigned char c = b(i);
    if (c == 0xC2)
        return b(i + 1) == 0x85 || b(i + 1) == 0xA0 ? 2 : 0;  // U+0085, U+00A0
    if (c == 0xE1)
        return b(i + 1) == 0x9A && b(i + 2) == 0x80 ? 3 : 0;  // U+1680
    if (c == 0xE2 && b(i + 1) == 0x80) {
        const unsigned char d = b(i + 2);  // U+2000..U+200A, U+2028, U+2029, U+202F
        return (d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF ? 3 : 0;
    }
    if (c == 0xE2)
        return b(i + 1) == 0x81 && b(i + 2) == 0x9F ? 3 : 0;  // U+205F
    if (c == 0xE3)
        return b(i + 1) == 0x80 && b(i + 2) == 0x80 ? 3 : 0;  // U+3000
    return 0;
}

// A token of a LIST line with the position after it, so that the name can be cut from the line.
struct Token {
    QByteArrayView text;
    qsizetype end;
    bool ascii;
};
// A usual line has 9 tokens; they live on the stack.
using Tokens = QVarLengthArray<Token, 24>;

void SplitTokens(QByteArrayView line, Tokens& tokens) {
    const qsizetype n = line.size();
    // The length of the blank at `at`, 0 if none.
    const auto blankAt = [&line](qsizetype at) -> qsizetype {
        const auto c = static_cast<unsigned char>(line[at]);
        if (c < 0x80)
            return c == ' ' || (c >= '\t' && c <= '\r') ? 1 : 0;
        return WideBlankAt(line, at);
    };
    qsizetype i = 0;
    while (i < n) {
        for (qsizetype blank; i < n && (blank = blankAt(i)) > 0;)
            i += blank;
        const qsizetype start = i;
        bool ascii = true;
        for (; i < n && blankAt(i) == 0; ++i)
            ascii = ascii && static_cast<unsigned char>(line[i]) < 0x80;
        if (i > start)
            tokens.append({line.sliced(start, i - start), i, ascii});
    }
}

// Runs a test of a column on an ASCII column as it is, on any other as text.
template <class Test>
bool Column(const Token& t, Test test) {
    if (t.ascii)
        return test(t.text);
    const QString text = QString::fromUtf8(t.text);
    return test(QStringView(text));
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsDigit(QChar c) {
    return c.isDigit();
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsLetter(QChar c) {
    return c.isLetter();
}

template <class View>
bool AllDigits(View t, int minLen, int maxLen) {
    return t.size() >= minLen && t.size() <= maxLen &&
           std::all_of(t.begin(), t.end(), [](auto c) { return IsDigit(c); });
}

template <class View>
bool IsMonth(View t) {
    // "Dec", "Sept" and localised forms
    return t.size() >= 3 && t.size() <= 4 &&
           std::all_of(t.begin(), t.end(), [](auto c) { return IsLetter(c); });
}

// Digits separated by one character: "10:00:59" is IsSeparated(t, ':', {2, 2, 2}). Checked by
// hand: the regular expressions that did this took a tenth of the time of "Refresh List" on a
// folder of 100,000 files (profiled).
template <class View>
bool IsSeparated(View t, char separator, std::initializer_list<int> widths) {
    qsizetype at = 0;
    for (const int width : widths) {
        if (at > 0 && (at >= t.size() || t[at++] != static_cast<char16_t>(separator)))
            return false;
        if (at + width > t.size() || !AllDigits(t.sliced(at, width), width, width))
            return false;
        at += width;
    }
    return at == t.size();
}

template <class View>
bool IsClockOrYear(View t) {
    return AllDigits(t, 4, 4) || IsSeparated(t, ':', {1, 2}) || IsSeparated(t, ':', {2, 2}) ||
           IsSeparated(t, ':', {1, 2, 2}) || IsSeparated(t, ':', {2, 2, 2});
}

template <class View>
bool IsIsoDate(View t) {
    return IsSeparated(t, '-', {4, 2, 2});
}

// The position in the line where the name starts: after the date and time columns, which follow
// the size column. -1 when no date is found.
qsizetype UnixNameStart(QByteArrayView line, const Tokens& t) {
    const auto digits = [](int minLen, int maxLen) {
        return [=](auto v) { return AllDigits(v, minLen, maxLen); };
    };
    const auto month = [](auto v) { return IsMonth(v); };
    const auto clockOrYear = [](auto v) { return IsClockOrYear(v); };
    const auto isoDate = [](auto v) { return IsIsoDate(v); };
    for (qsizetype i = 3; i + 1 < t.size(); ++i) {
        if (!Column(t[i - 1], digits(1, 20)))
            continue;
        qsizetype end = -1;
        if (i + 2 < t.size() && Column(t[i], month) && Column(t[i + 1], digits(1, 2)) &&
            Column(t[i + 2], clockOrYear)) {
            end = t[i + 2].end;  // "Dec 31  2013" or "Jan  2 10:00"
        } else if (Column(t[i], isoDate) && Column(t[i + 1], clockOrYear)) {
            end = t[i + 1].end;  // "2013-12-31 10:00"
        }
        if (end >= 0 && end < line.size()) {
            // ls separates the name by one blank; further blanks belong to the name.
            return line[end] == ' ' ? end + 1 : end;
        }
    }
    return -1;
}

std::optional<FtpEntry> ParseUnixLine(QByteArrayView line) {
    const char type = line[0];
    if (std::string_view("-dlbcpsD").find(type) == std::string_view::npos)
        return std::nullopt;
    Tokens tokens;
    SplitTokens(line, tokens);
    if (tokens.size() < 6 || !Column(tokens[0], [](auto v) { return v.size() >= 10; }))
        return std::nullopt;
    const qsizetype start = UnixNameStart(line, tokens);
    if (start < 0 || start >= line.size())
        return std::nullopt;
    QByteArrayView name = line.sliced(start);
    if (type == 'l') {
        const qsizetype arrow = name.indexOf(" -> ");
        if (arrow > 0)
            name.truncate(arrow);
    }
    return FtpEntry{ServerNameText(name), type == 'd' || type == 'D'};
}

std::optional<FtpEntry> ParseDosLine(QByteArrayView line) {
    // The blanks before the size belong to one part of the pattern only: as "\s*(?:AM)?\s+" a long
    // run of them was tried in every split, a second per line of 64,000 blanks.
    static const QRegularExpression dos(
        QStringLiteral("^\\d{1,2}-\\d{1,2}-\\d{2,4}\\s+\\d{1,2}:\\d{2}(?:\\s*[AaPp][Mm])?\\s+(<DIR>"
                       "|\\d+)\\s+(.+)$"));
    // The pattern reads the line as Latin-1, one character a byte, so that the name starts at
    // the same place in the bytes; its classes are ASCII and match the same either way.
    const QRegularExpressionMatch m = dos.match(QString::fromLatin1(line));
    if (!m.hasMatch())
        return std::nullopt;
    return FtpEntry{ServerNameText(line.sliced(m.capturedStart(2), m.capturedLength(2))),
                    m.capturedView(1) == QLatin1String("<DIR>")};
}

std::vector<FtpEntry> ParseReply(const QByteArray& reply, ListingReader::LineParser parse) {
    std::vector<FtpEntry> entries;
    ListingReader reader(parse,
                         [&entries](FtpEntry&& entry) { entries.push_back(std::move(entry)); });
    reader.Feed(reply);
    reader.Finish();
    return entries;
}

}  // namespace

std::optional<FtpEntry> ParseListLine(QByteArrayView line) {
    // Blank lines and "total 12" name no entry: they start neither with a digit nor with a type.
    if (line.isEmpty())
        return std::nullopt;
    if (line[0] >= '0' && line[0] <= '9')
        return ParseDosLine(line);
    return ParseUnixLine(line);
}

std::optional<FtpEntry> ParseMlsdLine(QByteArrayView line) {
    const qsizetype space = line.indexOf(' ');
    if (space < 0 || space + 1 >= line.size())
        return std::nullopt;
    const QByteArrayView name = line.sliced(space + 1);
    // The facts are read in place: splitting them into a list of copies took a quarter of the
    // time of "Refresh List" on an MLSD listing of 100,000 files (profiled).
    QByteArrayView type;
    qsizetype at = 0;
    while (at < space) {
        qsizetype end = line.first(space).indexOf(';', at);
        if (end < 0)
            end = space;
        const QByteArrayView fact = line.sliced(at, end - at);
        if (fact.size() >= 5 && fact.first(5).compare("type=", Qt::CaseInsensitive) == 0)
            type = fact.sliced(5);
        at = end + 1;
    }
    const auto typeIs = [&type](const char* value) {
        return type.compare(value, Qt::CaseInsensitive) == 0;
    };
    if (typeIs("cdir") || typeIs("pdir")) {
        if (name != "." && name != "..")
            return std::nullopt;
        return FtpEntry{ServerNameText(name), true};
    }
    return FtpEntry{ServerNameText(name), typeIs("dir")};
}

ListingReader::ListingReader(LineParser parseLine, std::function<void(FtpEntry&&)> take,
                             LineFilter wanted)
    : parseLine_(parseLine), take_(std::move(take)), wanted_(wanted) {}

qsizetype ListingReader::Feed(QByteArrayView bytes) {
    // Lines are read in place where they lie whole in the piece; only a line cut by the end of a
    // piece is copied, to be completed by the next one. Line by line in place, without a list of
    // copies of every line first: with the hand-made date checks above, this took the CPU time
    // of "Refresh List" on 100,000 files from 0.15 s to 0.11 s (measured).
    qsizetype start = 0;
    qsizetype lines = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) {
            partial_.append(bytes.sliced(start));
            return lines;
        }
        ++lines;
        const QByteArrayView piece = bytes.sliced(start, end - start);
        start = end + 1;
        if (partial_.isEmpty()) {
            Line(piece);
        } else {
            partial_.append(piece);
            Line(partial_);
            partial_.clear();
        }
    }
    return lines;
}

void ListingReader::Finish() {
    if (!partial_.isEmpty())
        Line(partial_);
    partial_.clear();
}

void ListingReader::Reset() {
    partial_.clear();
    sawCurrentFolder_ = false;
}

void ListingReader::Line(QByteArrayView line) {
    // A name is at most 255 characters on the usual file systems and a link's target a few KiB,
    // so no line of a real listing comes near this. A hostile server's single line up to the
    // listing's size limit would otherwise be split into tokens at about 25 times its size (a
    // 120 MiB line: 3.2 GiB and 8 s; skipped, 0.25 s).
    constexpr qsizetype kMaxLineBytes = 64 * 1024;
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty() || line.size() > kMaxLineBytes)
        return;
    if (!sawCurrentFolder_ && line.endsWith(" .")) {
        const std::optional<FtpEntry> entry = parseLine_(line);
        sawCurrentFolder_ = entry && entry->name == u".";
    }
    if (wanted_ != nullptr && !wanted_(line))
        return;
    if (auto entry = parseLine_(line))
        take_(std::move(*entry));
}

std::vector<FtpEntry> ParseListReply(const QByteArray& reply) {
    return ParseReply(reply, ParseListLine);
}

std::vector<FtpEntry> ParseMlsdReply(const QByteArray& reply) {
    return ParseReply(reply, ParseMlsdLine);
}

bool FeaturesOfferMlst(const QByteArray& replyLines) {
    const QList<QByteArray> lines = replyLines.split('\n');
    for (const QByteArray& raw : lines) {
        QByteArray line = raw.trimmed();
        if (line.startsWith("211-"))
            line = line.mid(4).trimmed();
        if (line.toUpper().startsWith("MLST"))
            return true;
    }
    return false;
}

bool GreetingNamesListOptionsServer(const QByteArray& replyLines) {
    const QByteArray greeting = replyLines.left(replyLines.indexOf('\n'));
    return greeting.startsWith("220") &&
           (greeting.contains("ProFTPD") || greeting.contains("(vsFTPd "));
}
