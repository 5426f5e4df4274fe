#include "ftp/FtpListing.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// A token of a LIST line with its position, so that the name can be cut from the raw line.
struct Token {
    QStringView text;
    qsizetype end;
};

std::vector<Token> Tokens(const QString& line) {
    std::vector<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && line[i].isSpace())
            ++i;
        const qsizetype start = i;
        while (i < n && !line[i].isSpace())
            ++i;
        if (i > start)
            tokens.push_back({QStringView(line).mid(start, i - start), i});
    }
    return tokens;
}

bool AllDigits(QStringView t, int minLen, int maxLen) {
    if (t.size() < minLen || t.size() > maxLen)
        return false;
    for (QChar c : t) {
        if (!c.isDigit())
            return false;
    }
    return true;
}

bool IsMonth(QStringView t) {
    if (t.size() < 3 || t.size() > 4)
        return false;  // "Dec", "Sept" and localised forms
    for (QChar c : t) {
        if (!c.isLetter())
            return false;
    }
    return true;
}

bool IsClockOrYear(QStringView t) {
    static const QRegularExpression clock(QStringLiteral("^\\d{1,2}:\\d{2}(:\\d{2})?$"));
    return AllDigits(t, 4, 4) || clock.match(t).hasMatch();
}

bool IsIsoDate(QStringView t) {
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return iso.match(t).hasMatch();
}

// The position in the line where the name starts: after the date and time columns, which follow
// the size column. -1 when no date is found.
qsizetype UnixNameStart(const QString& line, const std::vector<Token>& t) {
    for (size_t i = 3; i + 1 < t.size(); ++i) {
        if (!AllDigits(t[i - 1].text, 1, 20))
            continue;
        qsizetype end = -1;
        if (i + 2 < t.size() && IsMonth(t[i].text) && AllDigits(t[i + 1].text, 1, 2) &&
            IsClockOrYear(t[i + 2].text)) {
            end = t[i + 2].end;  // "Dec 31  2013" or "Jan  2 10:00"
        } else if (IsIsoDate(t[i].text) && IsClockOrYear(t[i + 1].text)) {
            end = t[i + 1].end;  // "2013-12-31 10:00"
        }
        if (end >= 0 && end < line.size()) {
            // ls separates the name by one blank; further blanks belong to the name.
            return line[end] == QLatin1Char(' ') ? end + 1 : end;
        }
    }
    return -1;
}

std::optional<FtpEntry> ParseUnixLine(const QString& line) {
    const QChar type = line[0];
    if (!QStringLiteral("-dlbcpsD").contains(type))
        return std::nullopt;
    const std::vector<Token> tokens = Tokens(line);
    if (tokens.size() < 6 || tokens[0].text.size() < 10)
        return std::nullopt;
    const qsizetype start = UnixNameStart(line, tokens);
    if (start < 0 || start >= line.size())
        return std::nullopt;
    QString name = line.mid(start);
    if (type == QLatin1Char('l')) {
        const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
        if (arrow > 0)
            name.truncate(arrow);
    }
    return FtpEntry{name, type == QLatin1Char('d') || type == QLatin1Char('D')};
}

std::optional<FtpEntry> ParseDosLine(const QString& line) {
    static const QRegularExpression dos(
        QStringLiteral("^\\d{1,2}-\\d{1,2}-\\d{2,4}\\s+\\d{1,2}:\\d{2}\\s*(?:[AaPp][Mm])?\\s+(<DIR>"
                       "|\\d+)\\s+(.+)$"));
    const QRegularExpressionMatch m = dos.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    return FtpEntry{m.captured(2), m.captured(1) == QLatin1String("<DIR>")};
}

template <class ParseLine>
std::vector<FtpEntry> ParseLines(const QByteArray& reply, ParseLine parse) {
    std::vector<FtpEntry> entries;
    const QList<QByteArray> lines = reply.split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (auto entry = parse(QString::fromUtf8(line)))
            entries.push_back(*entry);
    }
    return entries;
}

}  // namespace

std::optional<FtpEntry> ParseListLine(const QString& line) {
    if (line.trimmed().isEmpty())
        return std::nullopt;
    if (line.startsWith(QLatin1String("total "), Qt::CaseInsensitive))
        return std::nullopt;
    if (line[0].isDigit())
        return ParseDosLine(line);
    return ParseUnixLine(line);
}

std::optional<FtpEntry> ParseMlsdLine(const QString& line) {
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    if (space < 0 || space + 1 >= line.size())
        return std::nullopt;
    const QString name = line.mid(space + 1);
    QString type;
    const QStringList facts = line.left(space).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& fact : facts) {
        if (fact.startsWith(QLatin1String("type="), Qt::CaseInsensitive)) {
            type = fact.mid(5).toLower();
        }
    }
    if (type == QLatin1String("cdir") || type == QLatin1String("pdir")) {
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            return std::nullopt;
        return FtpEntry{name, true};
    }
    return FtpEntry{name, type == QLatin1String("dir")};
}

std::vector<FtpEntry> ParseListReply(const QByteArray& reply) {
    return ParseLines(reply, ParseListLine);
}

std::vector<FtpEntry> ParseMlsdReply(const QByteArray& reply) {
    return ParseLines(reply, ParseMlsdLine);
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
