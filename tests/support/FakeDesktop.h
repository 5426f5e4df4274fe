#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "base/Desktop.h"

// One message box as the program showed it.
struct ShownBox {
    QString text;
    QString title;
    MsgIcon icon;
    MsgButtons buttons;
    bool operator==(const ShownBox&) const = default;
};

// A scripted desktop for tests: records every box and dialog, answers from scripts, and fails the
// test at its end when a box was shown that the test never looked at (TakeBoxes).
class FakeDesktop : public Desktop {
  public:
    FakeDesktop() = default;
    ~FakeDesktop() override;

    MsgAnswer MessageBox(const QString& text, const QString& title, MsgIcon icon,
                         MsgButtons buttons) override;
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    QStringList OpenFiles(const QString& title, const QString& filter) override;
    QString BrowseForFolder(const QString& title) override;
    void DoEvents() override;
    bool OpenInShell(const QString& target) override;
    bool SpreadsheetAppInstalled() override { return spreadsheetApp; }
    int SecondsSinceMidnight() override { return secondsSinceMidnight; }
    double MonotonicSeconds() override;

    // The boxes shown since the last call, in order; the test has then seen them.
    std::vector<ShownBox> TakeBoxes();
    // Only the texts of TakeBoxes().
    QStringList TakeBoxTexts();

    // Answers for Yes/No boxes, in order (an OK box is always answered OK).
    std::deque<MsgAnswer> answers;
    // Answers of the input box, the open-files dialog and the folder browser, in order; an empty
    // script answers as a cancel does.
    std::deque<QString> inputAnswers;
    std::deque<QStringList> openFilesAnswers;
    std::deque<QString> folderAnswers;
    // What those dialogs were asked: prompt/title/default, title/filter, title.
    QStringList inputPrompts, inputTitles, inputDefaults, openFilesTitles, openFilesFilters,
        folderTitles;
    // Targets handed to the shell.
    QStringList shellOpened;

    bool spreadsheetApp = true;
    int secondsSinceMidnight = 0;
    // The monotonic clock: advances by `clockStep` at every reading unless a test sets it.
    double clock = 0.0;
    double clockStep = 0.0;

    // Runs at every yield to the event loop (after pending events were processed).
    std::function<void()> onYield;
    // Runs whenever a box is shown (for example to act while a command is suspended).
    std::function<void(const ShownBox&)> onBox;
    int yields = 0;

  private:
    std::vector<ShownBox> boxes_;
};

// Readable names in test failure output.
void PrintTo(const ShownBox& box, std::ostream* os);
