#include "shell/FileNameMatch.h"

#include <QString>

namespace {
// Case-insensitive match of a whole name. Backtracks only to the last "*", which is enough for
// patterns made of literals, "*" and "?".
bool PlainMatch(QStringView pattern, QStringView name) {
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == QLatin1Char('?') ||
                                          pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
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
}  // namespace

bool FileNameMatches(QStringView pattern, QStringView name) {
    if (PlainMatch(pattern, name)) {
        return true;
    }
    // "report.*" also names "report", which has no extension at all.
    return pattern.endsWith(QLatin1String(".*")) && PlainMatch(pattern.chopped(2), name);
}
