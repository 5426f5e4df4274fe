// Times one transfer command of the program against an FTP server on 127.0.0.1, with the real
// desktop's yields (its message boxes answered at once) and real, shown lists.
// Usage:
//   calvanta_transfer_bench PORT USER PASSWORD upload LOCAL_FILE REMOTE_FOLDER
//   calvanta_transfer_bench PORT USER PASSWORD download REMOTE_NAME LOCAL_FOLDER
//   calvanta_transfer_bench PORT USER PASSWORD refresh REMOTE_FOLDER
//   calvanta_transfer_bench PORT USER PASSWORD test
// Prints one line: "seconds=S cpu_seconds=C rows=R maxrss_kib=K" (CPU time of the whole process
// over the command). Exits 1 unless the command ended with "Done." ("Connection OK." for the
// connection test) and nothing else was shown. With CALVANTA_BENCH_NO_YIELD set, the command's
// yields to the event loop do nothing: that shows what the yields themselves cost.

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <cstdio>

#include "base/KnownServers.h"
#include "base/SettingsBackend.h"
#include "base/SettingsStore.h"
#include "bench/ProcessCost.h"
#include "ftp/FtpSession.h"
#include "ftp/TestConnection.h"
#include "locallist/LocalFileList.h"
#include "shell/QtDesktop.h"
#include "tests/support/TestSettings.h"
#include "transfer/Download.h"
#include "transfer/RefreshList.h"
#include "transfer/RemoteFileList.h"
#include "transfer/Upload.h"

namespace {

// The real desktop whose message boxes are answered OK at once; what they said is kept.
class AnsweringDesktop : public QtDesktop {
  public:
    MsgAnswer MessageBox(const QString& text, const QString&, MsgIcon, MsgButtons) override {
        shown << text;
        return MsgAnswer::Ok;
    }
    void DoEvents() override {
        if (!noYield)
            QtDesktop::DoEvents();
    }
    bool noYield = qEnvironmentVariableIsSet("CALVANTA_BENCH_NO_YIELD");
    QStringList shown;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: calvanta_transfer_bench PORT USER PASSWORD "
                 "upload FILE FOLDER | download NAME FOLDER | refresh FOLDER | test\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        return Usage();
    }
    TestSettings settings;
    // CALVANTA_BENCH_HOST names another form of the host ("sftp://127.0.0.1").
    settings.host = qEnvironmentVariable("CALVANTA_BENCH_HOST", QStringLiteral("127.0.0.1"));
    settings.port = args[1];
    settings.user = args[2];
    settings.password = args[3];
    const QString mode = args[4];

    AnsweringDesktop desktop;
    TestPointer pointer;
    // CALVANTA_BENCH_KNOWN names a settings file whose remembered servers the sessions check and
    // keep, as the program's do (without it, every server is met as new and nothing is kept).
    const QString knownFile = qEnvironmentVariable("CALVANTA_BENCH_KNOWN");
    SettingsStore store(knownFile);
    const std::unique_ptr<SettingsBackend> section = store.Section(QStringLiteral("Known Servers"));
    KnownServers known(
        [&](const QString& key) { return section->Text(key).value_or(QString()); },
        [&](const QString& key, const QString& text) { return section->Store(key, text); });
    const FtpSessionFactory make = MakeFtpSessionFactory([&desktop] { WindowWaitPass(desktop); });
    // The running program has libcurl loaded once its window is painted; so has this one before
    // the clock starts.
    PrepareFtpSessions();
    const FtpSessionFactory sessions = [&]() {
        std::unique_ptr<FtpSession> session = make();
        if (!knownFile.isEmpty())
            session->SetKnownServers(&known);
        return session;
    };
    LocalFileList localList;
    RemoteFileList remoteList;
    QTreeView view;  // the local list
    view.setModel(&localList.Model());
    QTreeView remoteView;
    remoteView.setModel(&remoteList.Model());
    for (QTreeView* shown : {&view, &remoteView}) {
        shown->resize(490, 200);
        shown->show();
    }
    // The window is on screen and painted before the user clicks: its first paint (fonts, layout)
    // is not part of the command's time.
    QApplication::processEvents();

    QElapsedTimer timer;
    int rows = 0;
    const double cpuBefore = CpuSeconds();
    if (mode == QLatin1String("upload") && args.size() == 7) {
        LocalFileList& list = localList;
        list.AddFile(args[5]);
        settings.remoteFolder = args[6];
        timer.start();
        command::UploadLocalFiles(desktop, settings, list, pointer, sessions);
        rows = list.RowCount();
    } else if (mode == QLatin1String("download") && args.size() == 7) {
        RemoteFileList& list = remoteList;
        list.Add(args[5]);
        remoteView.model()->setData(remoteView.model()->index(0, 0), Qt::Checked,
                                    Qt::CheckStateRole);
        settings.localFolder = args[6];
        timer.start();
        command::DownloadTickedFiles(desktop, settings, list, sessions);
        rows = list.RowCount();
    } else if (mode == QLatin1String("refresh") && args.size() == 6) {
        RemoteFileList& list = remoteList;
        settings.remoteFolder = args[5];
        timer.start();
        command::RefreshRemoteList(desktop, settings, list, sessions);
        rows = list.RowCount();
    } else if (mode == QLatin1String("test") && args.size() == 5) {
        timer.start();
        command::TestConnection(desktop, settings, sessions);
    } else {
        return Usage();
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    std::printf("seconds=%.4f cpu_seconds=%.4f rows=%d maxrss_kib=%ld\n", seconds,
                CpuSeconds() - cpuBefore, rows, MaxRssKib());
    const QString expected =
        mode == QLatin1String("test") ? QStringLiteral("Connection OK.") : QStringLiteral("Done.");
    if (desktop.shown != QStringList{expected}) {
        std::fprintf(stderr, "unexpected messages: %s\n",
                     qPrintable(desktop.shown.join(QStringLiteral(" | "))));
        return 1;
    }
    return 0;
}
