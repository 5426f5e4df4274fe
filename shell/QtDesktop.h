#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>

#include "base/Desktop.h"

class QWidget;

// The real desktop: Qt's message box, input box and file dialogs, modal over the main window,
// the desktop services for opening folders and addresses, and the clocks.
class QtDesktop : public Desktop {
  public:
    QtDesktop();

    // The window the dialogs are modal over (the main window once it exists).
    void SetMainWindow(QWidget* window) { mainWindow_ = window; }

    MsgAnswer MessageBox(const QString& text, const QString& title, MsgIcon icon,
                         MsgButtons buttons) override;
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    QStringList OpenFiles(const QString& title, const QString& filter) override;
    QString BrowseForFolder(const QString& title) override;
    void DoEvents() override;
    void DoEventsNow() override;
    bool OpenInShell(const QString& target) override;
    bool SpreadsheetAppInstalled() override;
    int SecondsSinceMidnight() override;
    double MonotonicSeconds() override;

    // Yield points come as often as every transferred kilobyte; pending events are processed
    // at the first yield and then once per `milliseconds` at most (default 25, about 40 times a
    // second), which keeps the window responsive without making a fast transfer wait on the event
    // loop.
    void SetYieldInterval(qint64 milliseconds) { yieldIntervalMs_ = milliseconds; }

  private:
    QPointer<QWidget> mainWindow_;
    QElapsedTimer clock_;
    QElapsedTimer sinceLastPass_;  // invalid until the first pass
    unsigned yieldsUnlooked_ = 0;  // yields since the clock was last read
    qint64 yieldIntervalMs_ = 25;
};

// The wait hook for network waits: windows repaint and take clicks and keys, and commands
// started meanwhile are held until the waiting command yields or ends (see CommandGate).
void WindowWaitPass(Desktop& desktop);

// Message texts use CR LF or a lone CR for line breaks; Qt shows LF.
QString LineBreaksForDisplay(const QString& text);

// A filter in the form "Description (*.xl*)|*.xl*|" as Qt's "Description (*.xl*)"; several
// entries are joined with ";;". A text without "|" is returned unchanged.
QString QtFileFilter(const QString& filter);
