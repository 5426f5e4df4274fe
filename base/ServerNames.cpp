#include "base/ServerNames.h"

namespace {
// A lone low surrogate U+DC80..U+DCFF at `i`: an escaped byte, not the second half of a pair.
bool IsEscapeAt(QStringView text, qsizetype i) {
    const char16_t c = text[i].unicode();
    return c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !text[i - 1].isHighSurrogate());
}
}  // namespace

QString ServerNameText(QByteArrayView bytes) {
    // The check first: 0.75 ms more than the decoding alone per 100,000 names of 25 bytes
    // (measured), a few hundredths of a percent of a "Refresh List" on them. Qt's decoding drops
    // a byte order mark (EF BB BF) at the start; in a name it is a character of the name, so such
    // a name takes the slow way.
    if (bytes.isValidUtf8() && !bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    // Valid sequences as the characters they encode, every other byte as its escape: a lead
    // byte is taken with the continuation bytes its length asks for, when they are there and the
    // sequence is the shortest one for a character that is neither a surrogate nor past U+10FFFF.
    QString text;
    text.reserve(bytes.size());
    const auto at = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned char lead = at(i);
        const int length = lead < 0x80                    ? 1
                           : lead >= 0xC2 && lead <= 0xDF ? 2
                           : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                          : 0;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = length > 0 && i + length <= bytes.size();
        for (int k = 1; valid && k < length; ++k) {
            valid = (at(i + k) & 0xC0) == 0x80;
            code = (code << 6) | (at(i + k) & 0x3F);
        }
        constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= kShortest[length] && code <= 0x10FFFF &&
                (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            text += QChar(static_cast<char16_t>(0xDC00 + lead));
            ++i;
            continue;
        }
        text += QChar::fromUcs4(code);  // one code point as it stands (a byte order mark too)
        i += length;
    }
    return text;
}

QByteArray ServerNameBytes(QStringView text) {
    QByteArray bytes;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (IsEscapeAt(text, i)) {
            bytes += text.sliced(from, i - from).toUtf8();
            bytes += static_cast<char>(text[i].unicode() - 0xDC00);
            from = i + 1;
        }
    }
    if (from == 0)
        return text.toUtf8();  // no escape: the usual case, one encoding and no copy
    return bytes + text.sliced(from).toUtf8();
}

QString WithEscapedBytesAsLatin1(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (IsEscapeAt(text, i))
            text[i] = QChar(static_cast<char16_t>(text[i].unicode() - 0xDC00));
    }
    return text;
}
