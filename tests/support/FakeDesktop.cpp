#include "tests/support/FakeDesktop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <ostream>

FakeDesktop::~FakeDesktop() {
    for (const ShownBox& box : boxes_) {
        ADD_FAILURE() << "unexpected message box: title '" << box.title.toStdString() << "', text '"
                      << box.text.toStdString() << "'";
    }
}

MsgAnswer FakeDesktop::MessageBox(const QString& text, const QString& title, MsgIcon icon,
                                  MsgButtons buttons) {
    ShownBox box{text, title, icon, buttons};
    boxes_.push_back(box);
    if (onBox) {
        onBox(box);
    }
    if (buttons == MsgButtons::Ok) {
        return MsgAnswer::Ok;
    }
    if (answers.empty()) {
        ADD_FAILURE() << "no scripted answer for the question '" << text.toStdString() << "'";
        return MsgAnswer::No;
    }
    MsgAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

QString FakeDesktop::InputBox(const QString& prompt, const QString& title,
                              const QString& defaultText) {
    inputPrompts << prompt;
    inputTitles << title;
    inputDefaults << defaultText;
    if (inputAnswers.empty()) {
        return QString();
    }
    QString answer = inputAnswers.front();
    inputAnswers.pop_front();
    return answer;
}

QStringList FakeDesktop::OpenFiles(const QString& title, const QString& filter) {
    openFilesTitles << title;
    openFilesFilters << filter;
    if (openFilesAnswers.empty()) {
        return {};
    }
    QStringList answer = openFilesAnswers.front();
    openFilesAnswers.pop_front();
    return answer;
}

QString FakeDesktop::BrowseForFolder(const QString& title) {
    folderTitles << title;
    if (folderAnswers.empty()) {
        return QString();
    }
    QString answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
}

void FakeDesktop::DoEvents() {
    ++yields;
    QCoreApplication::processEvents();
    if (onYield) {
        onYield();
    }
}

bool FakeDesktop::OpenInShell(const QString& target) {
    shellOpened << target;
    return true;
}

double FakeDesktop::MonotonicSeconds() {
    const double now = clock;
    clock += clockStep;
    return now;
}

std::vector<ShownBox> FakeDesktop::TakeBoxes() {
    std::vector<ShownBox> taken;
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
