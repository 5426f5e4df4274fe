#pragma once

#include <QString>
#include <exception>
#include <stdexcept>
#include <string>

#include "base/Desktop.h"

// An unexpected failure inside a command: a conversion that fails, a file that cannot be read, a
// row that no longer exists. The command's step guard reports it and the command goes on.
class UnexpectedFailure : public std::runtime_error {
  public:
    explicit UnexpectedFailure(const QString& description)
        : std::runtime_error(description.toStdString()) {}
};

// The location text that names a procedure in the error report: "Form1.PushButton7_Click" gives
// "in Velmora11/7/2013.Form1.PushButton7_Click ".
QString Location(QStringView procedure);

// The address named in every error report.
QString SupportAddress();

// The report's text: description, CR LF, the location text, "at line ", the step, two CRs and the
// request to mail a screenshot.
QString ErrorReportText(const QString& description, const QString& location, int step);

// Shows the uniform error report: title "Application Error", exclamation icon, OK only.
void ReportError(Desktop& desktop, const QString& description, const QString& location, int step);

// The error trap of one command. The command declares its location text once (for example
// Location(u"Form1.PushButton7_Click")) and runs its numbered steps through the guard:
// a failing statement gives one report naming its step and the command goes on after it.
class StepGuard {
  public:
    StepGuard(Desktop& desktop, QString location)
        : desktop_(desktop), location_(std::move(location)) {}

    // The desktop the guard reports on (a command's questions go there too).
    Desktop& GetDesktop() const { return desktop_; }

    // A plain statement of step `step`: on failure it is skipped after the report. Returns whether
    // the statement completed.
    template <class F>
    bool Run(int step, F&& statement) {
        try {
            statement();
            return true;
        } catch (...) {
            Report(step, std::current_exception());
            return false;
        }
    }

    // The test of a decision: on failure the guarded branch runs, as if the test had held.
    template <class F>
    bool Test(int step, F&& test) {
        try {
            return static_cast<bool>(test());
        } catch (...) {
            Report(step, std::current_exception());
            return true;
        }
    }

    // A statement that produces a value: on failure `fallback` stands for the value.
    template <class T, class F>
    T Value(int step, F&& expression, T fallback) {
        try {
            return expression();
        } catch (...) {
            Report(step, std::current_exception());
            return fallback;
        }
    }

    int Reports() const { return reports_; }

  private:
    void Report(int step, std::exception_ptr failure);

    Desktop& desktop_;
    QString location_;
    int reports_ = 0;
};
