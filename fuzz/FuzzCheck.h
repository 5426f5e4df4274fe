#pragma once

#include <QString>
#include <cstdio>
#include <cstdlib>

// A property every input must keep. A broken one stops the run with the reason, so that libFuzzer
// keeps the input that broke it as a finding.
[[noreturn]] inline void PropertyBroken(const char* property, const char* file, int line,
                                        const QString& detail) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n  %s\n", file, line, property,
                 detail.toUtf8().constData());
    std::abort();
}

#define FUZZ_REQUIRE(condition, detail)                               \
    do {                                                              \
        if (!(condition))                                             \
            PropertyBroken(#condition, __FILE__, __LINE__, (detail)); \
    } while (false)

// Text with its control characters and line ends spelled out, for the reasons printed above.
inline QString Shown(const QString& text) {
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('"') ||
            c == QLatin1Char('\\')) {
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out + QLatin1Char('"');
}
