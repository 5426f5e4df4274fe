#include "shell/QtDesktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTime>
#include <QUrl>

#include <chrono>

#include "platform/Platform.h"

namespace {

QMessageBox::Icon ToQtIcon(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Exclamation:
            return QMessageBox::Warning;
        case MsgIcon::Question:
            return QMessageBox::Question;
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::Critical:
            return QMessageBox::Critical;
        case MsgIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

QString LineBreaksForDisplay(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

QString QtFileFilter(const QString& filter) {
    if (!filter.contains(u'|')) {
        return filter;
    }
    // Pieces alternate description and pattern; Qt reads the patterns from the description.
    const QStringList pieces = filter.split(u'|');
    QStringList entries;
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
        const QString& description = pieces[i];
        const QString patterns = QString(pieces[i + 1]).replace(u';', u' ');
        entries << (description.contains(u'(') ? description : description + " (" + patterns + ")");
    }
    return entries.join(QStringLiteral(";;"));
}

QtDesktop::QtDesktop() {
    clock_.start();
}

MsgAnswer QtDesktop::MessageBox(const QString& text, const QString& title, MsgIcon icon,
                                MsgButtons buttons) {
    const bool question = buttons != MsgButtons::Ok;
    QMessageBox box(ToQtIcon(icon), title, LineBreaksForDisplay(text),
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, mainWindow_);
    if (buttons == MsgButtons::YesNoDefaultNo)
        box.setDefaultButton(QMessageBox::No);
    const int answer = box.exec();
    if (buttons == MsgButtons::Ok) {
        return MsgAnswer::Ok;
    }
    return answer == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
}

QString QtDesktop::InputBox(const QString& prompt, const QString& title,
                            const QString& defaultText) {
    bool ok = false;
    const QString text = QInputDialog::getText(mainWindow_, title, LineBreaksForDisplay(prompt),
                                               QLineEdit::Normal, defaultText, &ok);
    return ok ? text : QString();
}

QStringList QtDesktop::OpenFiles(const QString& title, const QString& filter) {
    QStringList paths =
        QFileDialog::getOpenFileNames(mainWindow_, title, QString(), QtFileFilter(filter));
    for (QString& path : paths) {
        path = QDir::toNativeSeparators(path);  // C:\data\a.xls on Windows, as users know them
    }
    return paths;
}

QString QtDesktop::BrowseForFolder(const QString& title) {
    QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!QFileInfo(start).isDir()) {
        start = QDir::homePath();
    }
    const QString folder = QFileDialog::getExistingDirectory(mainWindow_, title, start);
    return folder.isEmpty() ? QString() : QDir::toNativeSeparators(folder);
}

void QtDesktop::DoEvents() {
    // A transfer yields at every kilobyte, a million times a GiB: a clock read at each of them
    // cost about 3% of a 1 GiB upload, so the clock is read at every 64th yield only (a command
    // held for this yield point goes at once).
    if (yieldIntervalMs_ > 0 && sinceLastPass_.isValid() && Gate().HeldCount() == 0 &&
        ((++yieldsUnlooked_ & 63) != 0 || sinceLastPass_.elapsed() < yieldIntervalMs_)) {
        return;
    }
    DoEventsNow();
}

void QtDesktop::DoEventsNow() {
    QCoreApplication::processEvents();
    sinceLastPass_.start();
    Gate().RunHeld();
}

bool QtDesktop::OpenInShell(const QString& target) {
    const QUrl url =
        QFileInfo::exists(target) ? QUrl::fromLocalFile(target) : QUrl(target, QUrl::StrictMode);
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool QtDesktop::SpreadsheetAppInstalled() {
    return platform::SpreadsheetAppInstalled();
}

int QtDesktop::SecondsSinceMidnight() {
    return QTime::currentTime().msecsSinceStartOfDay() / 1000;
}

double QtDesktop::MonotonicSeconds() {
    return static_cast<double>(clock_.nsecsElapsed()) / 1e9;
}

void WindowWaitPass(Desktop& desktop) {
    // Every event, the user's too: input left waiting in the window system's queue was handed
    // over only with the next event that arrived from it, so a click or a close made during a
    // wait could be lost, or be taken by a message box shown later.
    desktop.Gate().WaitPass([] { QCoreApplication::processEvents(); });
}
