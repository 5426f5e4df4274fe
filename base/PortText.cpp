#include "base/PortText.h"

#include <QLocale>
#include <cmath>

#include "base/ErrorReport.h"

int PortFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    double value = QLocale().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || std::isnan(value))
        throw UnexpectedFailure(QStringLiteral("Type mismatch"));
    // Halves go to the even neighbour, as the numeric conversion of the original program did.
    double whole = std::floor(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    if (!(whole >= 0.0 && whole <= 65535.0))
        throw UnexpectedFailure(QStringLiteral("Overflow"));
    const int port = static_cast<int>(whole);
    return port == 0 ? 21 : port;
}
