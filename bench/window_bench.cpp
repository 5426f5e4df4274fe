// Times one command as the user sees it: the real program object with its real main window on an
// X display (Xvfb in bench/run.sh), the real button clicked, and the clock running from the
// release of the mouse button until the program shows "Done.". The desktop is the real one except
// that it answers the message boxes, the file dialog, the folder browser and the input box itself,
// and notes the moment "Done." is shown; nothing waits by sleeping. Usage:
//   calvanta_window_bench PORT USER PASSWORD upload LOCAL_FILE REMOTE_FOLDER
//   calvanta_window_bench PORT USER PASSWORD download REMOTE_FOLDER NAME LOCAL_FOLDER
//   calvanta_window_bench PORT USER PASSWORD refresh REMOTE_FOLDER
//   calvanta_window_bench - - - scan FOLDER
// upload: "Add Excel Files" picks the file, then "Start Uploading Excel Files" is timed.
// download: "Refresh List" fills the remote list, NAME's row is ticked, then "Start Downloading
// Selected Excel Files" is timed. refresh: "Refresh List" is timed. scan: "Add All Excel Files In
// Folder" with extension xl* on FOLDER is timed until its handler returns (it shows no box).
// Prints "seconds=S cpu_seconds=C rows=R maxrss_kib=K press_seconds=P" (P: from the press to the
// release, outside S); CPU time is the whole process's (every thread) over the same stretch as S.
// Exits 1 unless the timed press ended with "Done." alone (scan: no box at all).
// With CALVANTA_BENCH_BARE set, an upload or download is prepared the same way, but instead of the
// press the bare libcurl transfer of bench/BareTransfer.h runs in this process, its window up
// (a download into LOCAL_FOLDER under NAME's last part): what the program's process costs a
// transfer that does none of the program's work. Prints the same line (rows=1, press_seconds=0).

#include <curl/curl.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <cstdio>

#include "app/Calvanta.h"
#include "bench/BareTransfer.h"
#include "bench/ProcessCost.h"
#include "shell/QtDesktop.h"

namespace {

// The real desktop, with the modal dialogs answered by the benchmark. "Done." stops the clock.
class BenchDesktop : public QtDesktop {
  public:
    MsgAnswer MessageBox(const QString& text, const QString&, MsgIcon,
                         MsgButtons buttons) override {
        if (text == QLatin1String("Done.") && doneNs < 0) {
            doneNs = clock.nsecsElapsed();
            doneCpu = CpuSeconds();
        }
        shown << text;
        return buttons == MsgButtons::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
    }
    QString InputBox(const QString&, const QString&, const QString& defaultText) override {
        return defaultText;
    }
    QStringList OpenFiles(const QString&, const QString&) override { return files; }
    QString BrowseForFolder(const QString&) override { return folder; }
    // A benchmark never opens a browser.
    bool OpenInShell(const QString&) override { return true; }

    QElapsedTimer clock;
    qint64 doneNs = -1;
    double doneCpu = 0;
    QStringList shown;
    QStringList files;
    QString folder;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: calvanta_window_bench PORT USER PASSWORD upload FILE FOLDER | "
                 "download FOLDER NAME LOCAL_FOLDER | refresh FOLDER | scan FOLDER\n");
    return 2;
}

void Press(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// Starts the clock when the mouse button is released over the timed button: a user's wait for
// "Done." begins when the click ends. The test click presses and releases at once, so without
// this the drawing of the button pressed down (0.6 ms under Xvfb, measured) would fall into the
// time, although a user's finger is still on the mouse while it happens.
class ReleaseClock : public QObject {
  public:
    explicit ReleaseClock(BenchDesktop& desktop) : desktop_(desktop) {}
    double cpuAtRelease = 0;
    qint64 pressNs = -1;  // from the press to the release, reported beside the figure

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && pressNs < 0) {
            pressNs = desktop_.clock.nsecsElapsed();
            desktop_.clock.start();
            cpuAtRelease = CpuSeconds();
        }
        return false;
    }

  private:
    BenchDesktop& desktop_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) {
        return Usage();
    }
    const QString mode = args[4];
    QTemporaryDir config;
    SettingsStore settings(config.path() + QStringLiteral("/Marrowick.ini"));
    // The start-up picture would cover the window; a user who measures has switched it off.
    settings.SaveSetting(QStringLiteral("ShowAgain"), QStringLiteral("1"));

    BenchDesktop desktop;
    // The samples, pointer and icon are copied beside the program by the build.
    const QString programFolder =
        QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).absolutePath();
    Calvanta program(desktop, std::move(settings), programFolder,
                     MakeFtpSessionFactory([&desktop] { WindowWaitPass(desktop); }));
    desktop.SetMainWindow(&program.MainWindow());
    program.Start();
    Form1& form = program.MainWindow();
    if (!QTest::qWaitForWindowExposed(&form, 10000)) {
        std::fprintf(stderr, "the main window was not shown\n");
        return 1;
    }
    QApplication::processEvents();
    form.txtHostName->setText(QStringLiteral("127.0.0.1"));
    form.txtPort->setText(args[1]);
    form.txtUserName->setText(args[2]);
    form.txtPassword->setText(args[3]);
    QApplication::processEvents();
    desktop.shown.clear();

    QPushButton* timed = nullptr;
    int (*rows)(Calvanta&) = nullptr;
    if (mode == QLatin1String("upload") && args.size() == 7) {
        form.txtRemoteFolder->setText(args[6]);
        desktop.files = QStringList{args[5]};
        Press(form.PushButton1);
        if (program.LocalFiles().RowCount() != 1) {
            std::fprintf(stderr, "the file was not added\n");
            return 1;
        }
        timed = form.PushButton2;
        rows = [](Calvanta& p) { return p.LocalFiles().RowCount(); };
    } else if (mode == QLatin1String("download") && args.size() == 8) {
        form.txtRemoteFolder->setText(args[5]);
        form.txtLocalFolder->setText(args[7]);
        Press(form.PushButton4);
        QAbstractItemModel* shown = form.ListView2->model();
        const QModelIndexList found =
            shown->match(shown->index(0, 0), Qt::DisplayRole, args[6], -1, Qt::MatchEndsWith);
        if (found.size() != 1 || desktop.shown != QStringList{QStringLiteral("Done.")}) {
            std::fprintf(stderr, "the remote list does not show %s once\n", qPrintable(args[6]));
            return 1;
        }
        shown->setData(found.front(), Qt::Checked, Qt::CheckStateRole);
        // The list's session has just ended, and proftpd greets the next session only about
        // 0.4 s after one ended (bench/run.sh waits the same before every side): that pause is
        // waited out before the clock starts.
        QTest::qWait(500);
        desktop.shown.clear();
        desktop.doneNs = -1;
        timed = form.PushButton10;
        rows = [](Calvanta& p) { return p.RemoteFiles().RowCount(); };
    } else if (mode == QLatin1String("refresh") && args.size() == 6) {
        form.txtRemoteFolder->setText(args[5]);
        timed = form.PushButton4;
        rows = [](Calvanta& p) { return p.RemoteFiles().RowCount(); };
    } else if (mode == QLatin1String("scan") && args.size() == 6) {
        desktop.folder = args[5];
        timed = form.PushButton5;
        rows = [](Calvanta& p) { return p.LocalFiles().RowCount(); };
    } else {
        return Usage();
    }
    // Whatever the preparation left to paint is painted before the press.
    QApplication::processEvents();
    const bool upload = mode == QLatin1String("upload");
    if (qEnvironmentVariableIsSet("CALVANTA_BENCH_BARE") &&
        (upload || mode == QLatin1String("download"))) {
        const QString base = QStringLiteral("ftp://127.0.0.1:") + args[1];
        const QString url = upload ? base + args[6] + QFileInfo(args[5]).fileName()
                                   : base + QStringLiteral("/") + args[6];
        const QString local =
            upload ? args[5] : QDir(args[7]).filePath(QFileInfo(args[6]).fileName());
        curl_global_init(CURL_GLOBAL_DEFAULT);
        const BareFigures bare =
            BareTransfer(upload ? "upload" : "download", url.toStdString(), args[2].toStdString(),
                         args[3].toStdString(), local.toStdString());
        if (!bare.ok) {
            std::fprintf(stderr, "%s\n", bare.error.c_str());
            return 1;
        }
        std::printf("seconds=%.4f cpu_seconds=%.4f rows=1 maxrss_kib=%ld press_seconds=0\n",
                    bare.seconds, bare.cpuSeconds, MaxRssKib());
        return 0;
    }

    ReleaseClock release(desktop);
    timed->installEventFilter(&release);
    desktop.clock.start();
    Press(timed);
    const double cpuBefore = release.cpuAtRelease;
    if (mode == QLatin1String("scan")) {
        desktop.doneNs = desktop.clock.nsecsElapsed();
        desktop.doneCpu = CpuSeconds();
    }
    const QStringList expected =
        mode == QLatin1String("scan") ? QStringList{} : QStringList{QStringLiteral("Done.")};
    if (release.pressNs < 0 || desktop.doneNs < 0 || desktop.shown != expected) {
        std::fprintf(stderr, "unexpected messages: %s\n",
                     qPrintable(desktop.shown.join(QStringLiteral(" | "))));
        return 1;
    }
    if (upload && program.LocalFiles().StatusAt(1) != QLatin1String("uploading 100%")) {
        std::fprintf(stderr, "the row does not show 100%%\n");
        return 1;
    }
    std::printf("seconds=%.4f cpu_seconds=%.4f rows=%d maxrss_kib=%ld press_seconds=%.4f\n",
                static_cast<double>(desktop.doneNs) / 1e9, desktop.doneCpu - cpuBefore,
                rows(program), MaxRssKib(), static_cast<double>(release.pressNs) / 1e9);
    return 0;
}
