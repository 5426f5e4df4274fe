#include "base/SettingsFile.h"

#include <QStringDecoder>
#include <algorithm>

namespace settingsfile {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int DigitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

// The escapes of a value: the letter after the backslash, and the character it stands for. The
// last two are read but never written.
constexpr char kEscapes[][2] = {{'a', '\a'},  {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                {'r', '\r'},  {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                {'\\', '\\'}, {'?', '?'},  {'\'', '\''}};
constexpr int kWrittenEscapes = 9;

// The letter of the escape written for `c`; 0 when it is written as it is or by its code.
char EscapeLetter(char16_t c) {
    for (int i = 0; i < kWrittenEscapes; ++i) {
        if (c == static_cast<unsigned char>(kEscapes[i][1]))
            return kEscapes[i][0];
    }
    return 0;
}

// One line of the file: [start, end), and where its first "=" outside quotes is (-1: none).
struct Line {
    qsizetype start;
    qsizetype end;
    qsizetype equals;
};

bool IsLineBreak(char c) {
    return c == '\n' || c == '\r';
}

// How many characters the line break at `at` takes ("\r\n" and "\n\r" are one break); 0 when
// there is none.
qsizetype LineBreakAt(QByteArrayView file, qsizetype at) {
    if (at >= file.size() || !IsLineBreak(file[at]))
        return 0;
    return at + 1 < file.size() && IsLineBreak(file[at + 1]) && file[at + 1] != file[at] ? 2 : 1;
}

// Whether a section's heading follows, after blanks, at `at`.
bool HeadingAt(QByteArrayView file, qsizetype at) {
    while (at < file.size() && (file[at] == ' ' || file[at] == '\t'))
        ++at;
    return at < file.size() && file[at] == '[';
}

// The next line at or after `pos`, passing over blank lines and comments (";" to the end of the
// line); `pos` moves past it. A backslash keeps the next character in the line, a line break too,
// unless a section's heading follows it; a quote keeps ";" and "=" in the value until the next
// quote. A line break outside a backslash always ends the line, in quotes too: a quote left open
// (by hand, or by a damaged file) would otherwise take every line after it, sections and all,
// into its value.
std::optional<Line> NextLine(QByteArrayView file, qsizetype& pos) {
    const qsizetype size = file.size();
    for (;;) {
        while (pos < size && IsBlank(file[pos]))
            ++pos;
        if (pos >= size)
            return std::nullopt;
        if (file[pos] != ';')
            break;
        while (pos < size && file[pos] != '\n' && file[pos] != '\r')
            ++pos;
    }
    Line line{pos, pos, -1};
    bool quoted = false;
    qsizetype i = pos;
    for (; i < size; ++i) {
        const char c = file[i];
        if (c == '\\') {
            const qsizetype lineBreak = LineBreakAt(file, i + 1);
            if (lineBreak > 0 && HeadingAt(file, i + 1 + lineBreak)) {
                ++i;  // the backslash stays in the line; the heading begins the next one
                break;
            }
            i += std::max<qsizetype>(lineBreak, 1);
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '=' && !quoted && line.equals < 0) {
            line.equals = i;
        } else if (IsLineBreak(c) || (c == ';' && !quoted)) {
            break;
        }
    }
    line.end = std::min(i, size);
    pos = line.end;
    return line;
}

// A key or section name: "\" stands for "/", "%XX" and "%UXXXX" for the character of that code.
QString DecodeKey(QByteArrayView raw) {
    const QString text = QString::fromUtf8(raw);
    QString key;
    key.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\') {
            key += u'/';
            continue;
        }
        if (c != u'%') {
            key += c;
            continue;
        }
        const bool wide = i + 1 < text.size() && text[i + 1] == u'U';
        const qsizetype first = i + (wide ? 2 : 1);
        const qsizetype digits = wide ? 4 : 2;
        char16_t code = 0;
        bool ok = first + digits <= text.size();
        for (qsizetype d = 0; ok && d < digits; ++d) {
            const char16_t unit = text[first + d].unicode();
            const int value = unit < 0x80 ? DigitValue(static_cast<char>(unit), 16) : -1;
            ok = value >= 0;
            code = static_cast<char16_t>(code * 16 + value);
        }
        if (!ok) {
            key += c;  // a "%" that starts no code stands for itself
            continue;
        }
        key += QChar(code);
        i = first + digits - 1;
    }
    return key;
}

// Letters, digits and "_-." as they are, everything else by its code: "/" too, which QSettings
// writes as "\\", and which at the end of a key would then take the "=" with it.
QByteArray EncodeKey(const QString& key) {
    QByteArray raw;
    for (const QChar c : key) {
        const char16_t code = c.unicode();
        if ((code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') ||
            (code >= u'0' && code <= u'9') || code == u'_' || code == u'-' || code == u'.') {
            raw += static_cast<char>(code);
        } else if (code <= 0xFF) {
            raw += '%' + QByteArray::number(code, 16).toUpper().rightJustified(2, '0');
        } else {
            raw += "%U" + QByteArray::number(code, 16).toUpper().rightJustified(4, '0');
        }
    }
    return raw;
}

// A value: blanks around it dropped unless quoted; quotes only group; C escapes ("\n", "\t",
// "\x" hex, "\" octal, "\"" …); a backslash before a line break continues the value on the next
// line; a backslash before any other character drops both. A comma is an ordinary character.
QString DecodeValue(QByteArrayView raw) {
    QString text;
    QByteArray plain;  // UTF-8 bytes not yet decoded
    // One decoder for the whole value, which keeps a byte order mark as the character it is.
    QStringDecoder fromUtf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const auto decodePlain = [&] {
        text += fromUtf8(plain);
        plain.clear();
    };
    const qsizetype size = raw.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < size && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
    };
    bool quoted = false;
    bool anyQuote = false;
    qsizetype keep = 0;  // trailing blanks are dropped back to here, not further
    skipBlanks();
    while (i < size) {
        const char c = raw[i++];
        if (c == '"') {
            decodePlain();
            anyQuote = true;
            quoted = !quoted;
            if (!quoted)
                skipBlanks();
            keep = text.size();
            continue;
        }
        if (c != '\\') {
            plain += c;
            continue;
        }
        decodePlain();
        if (i >= size)
            break;
        const char escaped = raw[i++];
        bool simple = false;
        for (const auto& [name, value] : kEscapes) {
            if (escaped == name) {
                text += QLatin1Char(value);
                simple = true;
                break;
            }
        }
        const int base = escaped == 'x' ? 16 : (escaped >= '0' && escaped <= '7' ? 8 : 0);
        if (!simple && base != 0) {
            bool any = base == 8;
            char16_t code = base == 8 ? static_cast<char16_t>(escaped - '0') : 0;
            while (i < size && DigitValue(raw[i], base) >= 0) {
                code = static_cast<char16_t>(code * base + DigitValue(raw[i++], base));
                any = true;
            }
            if (any)
                text += QChar(code);
        } else if (!simple && (escaped == '\n' || escaped == '\r') && i < size &&
                   (raw[i] == '\n' || raw[i] == '\r') && raw[i] != escaped) {
            ++i;
        }
        keep = text.size();
    }
    decodePlain();
    if (!anyQuote) {
        qsizetype end = text.size();
        while (end > keep && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
            --end;
        text.truncate(end);
    }
    return text;
}

QByteArray EncodeValue(const QString& text) {
    QByteArray raw;
    bool needsQuotes = false;
    bool escapeHexDigit = false;  // after "\x.." or "\0", a hex digit would extend the code
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        needsQuotes = needsQuotes || c == u';' || c == u',' || c == u'=';
        if (escapeHexDigit && c < 0x80 && DigitValue(static_cast<char>(c), 16) >= 0) {
            raw += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeHexDigit = false;
        if (c == u'\0') {
            raw += "\\0";
            escapeHexDigit = true;
        } else if (const char letter = EscapeLetter(c)) {
            raw += '\\';
            raw += letter;
        } else if (text[i].isHighSurrogate() && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            raw += text.sliced(i++, 2).toUtf8();
        } else if (c <= 0x1F || text[i].isSurrogate() || c == 0xFEFF) {
            // Control characters by their code, so that a line break of the text does not end
            // the line; so is half a surrogate pair, which has no UTF-8 form, and the byte order
            // mark, which QSettings drops at the start of a value.
            raw += "\\x" + QByteArray::number(c, 16);
            escapeHexDigit = true;
        } else if (c < 0x80) {
            raw += static_cast<char>(c);
        } else {
            raw += QString(text[i]).toUtf8();
        }
    }
    if (needsQuotes || raw.startsWith(' ') || raw.endsWith(' '))
        return '"' + raw + '"';
    return raw;
}

std::optional<QString> SectionOf(QByteArrayView file, const Line& line) {
    if (file[line.start] != '[')
        return std::nullopt;
    QByteArrayView name = file.sliced(line.start + 1, line.end - line.start - 1);
    const qsizetype close = name.indexOf(']');
    if (close >= 0)
        name = name.first(close);
    return DecodeKey(name.trimmed());
}

// Editors may put UTF-8's byte order mark before the first line.
qsizetype AfterByteOrderMark(QByteArrayView file) {
    return file.startsWith("\xEF\xBB\xBF") ? 3 : 0;
}

}  // namespace

std::optional<QString> TextOfStored(const QString& stored) {
    if (!stored.startsWith(u'@'))
        return stored;
    if (stored.startsWith(QLatin1String("@@")))
        return stored.sliced(1);
    if (!stored.endsWith(u')'))
        return stored;
    if (stored.startsWith(QLatin1String("@String(")))
        return stored.sliced(8).chopped(1);
    if (stored.startsWith(QLatin1String("@ByteArray(")))
        return QString::fromUtf8(stored.sliced(11).chopped(1).toLatin1());
    for (const char* other :
         {"@Variant(", "@DateTime(", "@Invalid(", "@Rect(", "@Size(", "@Point("}) {
        if (stored.startsWith(QLatin1String(other)))
            return std::nullopt;
    }
    return stored;
}

QMap<QString, QString> ReadSection(QByteArrayView file, const QString& section) {
    QMap<QString, QString> texts;
    bool inSection = false;
    qsizetype pos = AfterByteOrderMark(file);
    while (const std::optional<Line> line = NextLine(file, pos)) {
        if (const std::optional<QString> name = SectionOf(file, *line)) {
            inSection = *name == section;
            continue;
        }
        if (!inSection || line->equals < 0)
            continue;
        const QString key =
            DecodeKey(file.sliced(line->start, line->equals - line->start).trimmed());
        const std::optional<QString> text =
            TextOfStored(DecodeValue(file.sliced(line->equals + 1, line->end - line->equals - 1)));
        if (text)
            texts.insert(key, *text);
        else
            texts.remove(key);
    }
    return texts;
}

std::optional<QByteArray> WithText(QByteArrayView file, const QString& section, const QString& key,
                                   const QString& text) {
    // Where the key's text is read from (its last line in the section), and where the section's
    // last part ends.
    std::optional<Line> keyLine;
    qsizetype sectionEnd = -1;
    bool inSection = false;
    qsizetype pos = AfterByteOrderMark(file);
    while (const std::optional<Line> line = NextLine(file, pos)) {
        if (const std::optional<QString> name = SectionOf(file, *line)) {
            inSection = *name == section;
            if (inSection)
                sectionEnd = line->end;
            continue;
        }
        if (!inSection)
            continue;
        sectionEnd = line->end;
        if (line->equals >= 0 &&
            DecodeKey(file.sliced(line->start, line->equals - line->start).trimmed()) == key)
            keyLine = *line;
    }

    const QByteArray value = EncodeValue(text.startsWith(u'@') ? u'@' + text : text);
    // The file's bytes with [from, to) replaced by `middle`.
    const auto spliced = [&](qsizetype from, qsizetype to, QByteArrayView middle) {
        QByteArray bytes;
        bytes.reserve(file.size() - (to - from) + middle.size());
        bytes.append(file.first(from)).append(middle).append(file.sliced(to));
        return bytes;
    };
    std::optional<QByteArray> edited;
    if (keyLine) {
        // Only the value changes: the key as it was spelled, the blanks around the value and a
        // comment after it stay.
        qsizetype from = keyLine->equals + 1;
        qsizetype to = keyLine->end;
        while (from < to && (file[from] == ' ' || file[from] == '\t'))
            ++from;
        while (to > from && (file[to - 1] == ' ' || file[to - 1] == '\t'))
            --to;
        edited = spliced(from, to, value);
    } else if (sectionEnd >= 0) {
        // A line of its own after the section's last line (and the comment that may end it), with
        // the line break the file uses there.
        qsizetype at = sectionEnd;
        while (at < file.size() && !IsLineBreak(file[at]))
            ++at;
        const qsizetype lineBreak = LineBreakAt(file, at);
        const QByteArray newLine = lineBreak > 0 ? file.sliced(at, lineBreak).toByteArray() : "\n";
        const QByteArray added = EncodeKey(key) + '=' + value + newLine;
        edited = lineBreak > 0 ? spliced(at + lineBreak, at + lineBreak, added)
                               : spliced(at, at, newLine + added);
    }

    QMap<QString, QString> expected = ReadSection(file, section);
    expected.insert(key, text);
    if (edited && ReadSection(*edited, section) == expected)
        return edited;
    // A damaged file can end inside an escape, which would take the new line into the last one:
    // then the section comes anew at the end, after an empty line, which no escape reaches over.
    QByteArray appended = file.toByteArray();
    if (!appended.isEmpty() && !appended.endsWith('\n'))
        appended += '\n';
    if (!appended.isEmpty() && !appended.endsWith("\n\n"))
        appended += '\n';
    appended += '[' + EncodeKey(section) + "]\n" + EncodeKey(key) + '=' + value + '\n';
    if (ReadSection(appended, section) == expected)
        return appended;
    return std::nullopt;
}

}  // namespace settingsfile
