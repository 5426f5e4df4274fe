/*
 * Implements the scripted desktop used by tests. Each dialog call records what it was asked and
 * takes the next answer from its script, falling back to a cancel-like default when the script is
 * empty. Message boxes are also kept until a test collects them with TakeBoxes, and any left at
 * destruction fail the test. DoEvents counts yields, processes Qt events, runs the onYield hook
 * and then Gate().RunHeld(). MonotonicSeconds returns the clock and then advances it.
 */
#include "tests/support/FakeDesktop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <ostream>

namespace {
// The next scripted answer, or `none` when the script has run out.
template <class T>
T NextAnswer(std::deque<T>& script, T none) {
    if (script.empty()) {
        return none;
    }
    T answer = std::move(script.front());
    script.pop_front();
    return answer;
}
}  // namespace

FakeDesktop::~FakeDesktop() {
    // Each box the test never took is reported as a separate failure.
    for (const ShownBox& box : boxes_) {
        ADD_FAILURE() << "unexpected message box: title '" << box.title.toStdString() << "', text '"
                      << box.text.toStdString() << "'";
    }
}

MsgAnswer FakeDesktop::MessageBox(const QString& text, const QString& title, MsgIcon icon,
                                  MsgButtons buttons) {
    ShownBox box{text, title, icon, buttons};
    boxes_.push_back(box);
    // onBox runs before the answer is chosen, so a hook may still push onto answers for this very
    // box.
    if (onBox) {
        onBox(box);
    }
    // OK-only boxes never consume a scripted answer.
    if (buttons == MsgButtons::Ok) {
        return MsgAnswer::Ok;
    }
    // A question with no scripted answer fails the test but still answers No, so the code under
    // test can finish.
    if (answers.empty()) {
        ADD_FAILURE() << "no scripted answer for the question '" << text.toStdString() << "'";
    }
    return NextAnswer(answers, MsgAnswer::No);
}

QString FakeDesktop::InputBox(const QString& prompt, const QString& title,
                              const QString& defaultText) {
    inputPrompts << prompt;
    inputTitles << title;
    inputDefaults << defaultText;
    return NextAnswer(inputAnswers, QString());
}

QStringList FakeDesktop::OpenFiles(const QString& title, const QString& filter) {
    openFilesTitles << title;
    openFilesFilters << filter;
    return NextAnswer(openFilesAnswers, QStringList());
}

QString FakeDesktop::BrowseForFolder(const QString& title) {
    folderTitles << title;
    return NextAnswer(folderAnswers, QString());
}

void FakeDesktop::DoEvents() {
    ++yields;
    // Pending events run before the hook, so onYield sees their effects, such as a processed
    // click.
    QCoreApplication::processEvents();
    if (onYield) {
        onYield();
    }
    Gate().RunHeld();
}

bool FakeDesktop::OpenInShell(const QString& target) {
    shellOpened << target;
    return true;
}

double FakeDesktop::MonotonicSeconds() {
    // The value before advancing is returned: with clock 0 and step 0.25 the readings are 0, 0.25,
    // 0.5 and so on.
    const double now = clock;
    clock += clockStep;
    return now;
}

std::vector<ShownBox> FakeDesktop::TakeBoxes() {
    std::vector<ShownBox> taken;
    // The swap leaves boxes_ empty, so taken boxes are not reported again by the destructor.
    taken.swap(boxes_);
    return taken;
}

QStringList FakeDesktop::TakeBoxTexts() {
    QStringList texts;
    for (const ShownBox& box : TakeBoxes()) {
        texts << box.text;
    }
    return texts;
}

void PrintTo(const ShownBox& box, std::ostream* os) {
    *os << "{text '" << box.text.toStdString() << "', title '" << box.title.toStdString()
        << "', icon " << static_cast<int>(box.icon) << ", buttons " << static_cast<int>(box.buttons)
        << "}";
}
