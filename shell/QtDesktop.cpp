#include "shell/QtDesktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTime>
#include <QUrl>

#include <ctime>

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

const QStringList& SpreadsheetPrograms() {
    static const QStringList programs = {
        QStringLiteral("libreoffice"),    QStringLiteral("localc"),
        QStringLiteral("soffice"),        QStringLiteral("gnumeric"),
        QStringLiteral("calligrasheets"), QStringLiteral("onlyoffice-desktopeditors"),
    };
    return programs;
}

bool DeclaresSpreadsheetType(const QString& desktopFile) {
    QFile file(desktopFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QStringLiteral("MimeType="))) {
            continue;
        }
        const QStringList types = line.mid(9).split(u';', Qt::SkipEmptyParts);
        for (const QString& type : types) {
            if (type == QStringLiteral("application/vnd.ms-excel") ||
                type.startsWith(QStringLiteral("application/vnd.openxmlformats-officedocument."
                                               "spreadsheetml")) ||
                type == QStringLiteral("application/vnd.oasis.opendocument.spreadsheet")) {
                return true;
            }
        }
    }
    return false;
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

bool SpreadsheetAppFound(const QStringList& pathFolders, const QStringList& applicationFolders) {
    for (const QString& program : SpreadsheetPrograms()) {
        if (!QStandardPaths::findExecutable(program, pathFolders).isEmpty()) {
            return true;
        }
    }
    for (const QString& folder : applicationFolders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (DeclaresSpreadsheetType(it.next())) {
                return true;
            }
        }
    }
    return false;
}

QtDesktop::QtDesktop() {
    clock_.start();
}

MsgAnswer QtDesktop::MessageBox(const QString& text, const QString& title, MsgIcon icon,
                                MsgButtons buttons) {
    QMessageBox box(
        ToQtIcon(icon), title, LineBreaksForDisplay(text),
        buttons == MsgButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
        mainWindow_);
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
    return QFileDialog::getOpenFileNames(mainWindow_, title, QString(), QtFileFilter(filter));
}

QString QtDesktop::BrowseForFolder(const QString& title) {
    QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!QFileInfo(start).isDir()) {
        start = QDir::homePath();
    }
    const QString folder = QFileDialog::getExistingDirectory(mainWindow_, title, start);
    return folder.isEmpty() ? QString() : QDir::toNativeSeparators(folder);
}

qint64 CoarseMilliseconds() {
#ifdef CLOCK_MONOTONIC_COARSE
    // A yield point can come every microsecond; this clock is read without a system call and
    // costs a fraction of the precise one, at a resolution of a few milliseconds.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
#else
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
#endif
}

void QtDesktop::DoEvents() {
    const qint64 now = CoarseMilliseconds();
    if (lastYieldMs_ >= 0 && now - lastYieldMs_ < yieldIntervalMs_) {
        return;
    }
    QCoreApplication::processEvents();
    lastYieldMs_ = CoarseMilliseconds();
}

bool QtDesktop::OpenInShell(const QString& target) {
    const QUrl url =
        QFileInfo::exists(target) ? QUrl::fromLocalFile(target) : QUrl(target, QUrl::StrictMode);
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool QtDesktop::SpreadsheetAppInstalled() {
    const QStringList path =
        QString::fromLocal8Bit(qgetenv("PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts);
    return SpreadsheetAppFound(
        path, QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));
}

int QtDesktop::SecondsSinceMidnight() {
    return QTime::currentTime().msecsSinceStartOfDay() / 1000;
}

double QtDesktop::MonotonicSeconds() {
    return static_cast<double>(clock_.nsecsElapsed()) / 1e9;
}

void QtDesktop::RepaintOnly() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
