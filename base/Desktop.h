#pragma once

#include <QString>
#include <QStringList>

#include "base/CommandGate.h"

// Everything modal or bound to the desktop platform goes through this seam, so that every command
// can run headless in tests with a scripted stand-in.

enum class MsgIcon { None, Exclamation, Question, Information, Critical };
// YesNoDefaultNo: a question whose safe answer is No (Enter answers No).
enum class MsgButtons { Ok, YesNo, YesNoDefaultNo };
enum class MsgAnswer { Ok, Yes, No };

class Desktop {
  public:
    virtual ~Desktop() = default;

    // A modal message box; returns the button the user pressed.
    virtual MsgAnswer MessageBox(const QString& text, const QString& title, MsgIcon icon,
                                 MsgButtons buttons) = 0;

    // The text input box; cancel gives an empty text.
    virtual QString InputBox(const QString& prompt, const QString& title,
                             const QString& defaultText) = 0;

    // The multi-select open-files dialog; returns full paths in the dialog's order, or nothing
    // when the user cancels.
    virtual QStringList OpenFiles(const QString& title, const QString& filter) = 0;

    // The folder browser, modal over the main window, starting at the desktop (or home) folder.
    // Returns the chosen folder without a trailing separator (except a root), or an empty text.
    virtual QString BrowseForFolder(const QString& title) = 0;

    // Lets pending window events run (painting, clicks), like a DoEvents. Called as often as
    // every transferred kilobyte: an implementation may pass on some calls.
    virtual void DoEvents() = 0;
    // The same, never passed on: for waits that call it at their own pace.
    virtual void DoEventsNow() { DoEvents(); }

    // Asks the desktop shell to open a folder or an address; does not wait for it.
    virtual bool OpenInShell(const QString& target) = 0;

    // Whether a spreadsheet application is installed on this computer.
    virtual bool SpreadsheetAppInstalled() = 0;

    // The time of day, in whole seconds since midnight (seeds the start-up draw).
    virtual int SecondsSinceMidnight() = 0;

    // Elapsed time from a monotonic clock, in seconds; unaffected by changes of the time of day.
    virtual double MonotonicSeconds() = 0;

    // When the commands the user starts may run; implementations run what it holds at every
    // DoEvents.
    CommandGate& Gate() { return gate_; }

  private:
    CommandGate gate_;
};

// The program's title, used as the title of its plain message boxes.
inline QString AppTitle() {
    return QStringLiteral("Calvanta");
}

// "Done." with the program's title, no icon: the end of a command that worked through its list.
inline void ShowDone(Desktop& desktop) {
    desktop.MessageBox(QStringLiteral("Done."), AppTitle(), MsgIcon::None, MsgButtons::Ok);
}

// Tells a second transfer press that one is running; nothing else happens.
inline void TellTransferRunning(Desktop& desktop) {
    desktop.MessageBox(
        QStringLiteral(
            "A transfer is already running. Wait until it has finished, then try again."),
        AppTitle(), MsgIcon::Exclamation, MsgButtons::Ok);
}
