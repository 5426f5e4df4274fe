#include "base/FileNameMatch.h"

#include <QString>

namespace {
// One character folded for a case-insensitive comparison; ASCII without a table lookup.
inline char32_t Folded(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) {
        return (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u;
    }
    return c.toCaseFolded().unicode();
}

// Case-insensitive match of a whole name. Backtracks only to the last "*", which is enough for
// patterns made of literals, "*" and "?".
template <class Name>
bool PlainMatch(QStringView pattern, Name name) {
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == QLatin1Char('?') ||
                                          Folded(pattern[p]) == Folded(QChar(name[n])))) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
        ++p;
    }
    return p == pattern.size();
}

template <class Name>
bool Matches(QStringView pattern, Name name) {
    // "*" and "*.*" name everything: every listed name of "Refresh List" is tested against "*.*",
    // which the general match walks a character at a time.
    if (pattern == u"*" || pattern == u"*.*") {
        return true;
    }
    if (PlainMatch(pattern, name)) {
        return true;
    }
    // "report.*" also names "report", which has no extension at all.
    return pattern.endsWith(QLatin1String(".*")) && PlainMatch(pattern.chopped(2), name);
}
}  // namespace

bool FileNameMatches(QStringView pattern, QStringView name) {
    return Matches(pattern, name);
}

bool FileNameMatches(QStringView pattern, QLatin1String name) {
    return Matches(pattern, name);
}
