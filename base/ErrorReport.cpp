/*
 * Builds and shows the uniform error report, and turns a failure caught by a StepGuard into the
 * description that report shows.
 */
#include "base/ErrorReport.h"

QString Location(QStringView procedure) {
    return QStringLiteral("in Velmora11/7/2013.") + procedure.toString() + QLatin1Char(' ');
}

QString SupportAddress() {
    return QStringLiteral("support@marrowick.example");
}

QString ErrorReportText(const QString& description, const QString& location, int step) {
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") +
           QString::number(step) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") + SupportAddress();
}

void ReportError(Desktop& desktop, const QString& description, const QString& location, int step) {
    desktop.MessageBox(ErrorReportText(description, location, step),
                       QStringLiteral("Application Error"), MsgIcon::Exclamation, MsgButtons::Ok);
}

void StepGuard::Report(int step, std::exception_ptr failure) {
    QString description;
    try {
        // Rethrowing the stored failure is how its type is found again: a standard exception gives
        // its what() text, anything else a fixed description.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        description = QString::fromUtf8(e.what());
    } catch (...) {
        description = QStringLiteral("Unexpected error");
    }
    // The count rises before the modal box appears, so Reports() already includes a report that is
    // still on screen.
    ++reports_;
    ReportError(desktop_, description, location_, step);
}
