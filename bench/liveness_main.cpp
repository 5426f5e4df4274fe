// How live the window stays while one command runs against a slow server: the real program object
// with its real window on an X display (Xvfb in bench/slowlink.sh), the real button clicked. While
// the command runs, the probe
// - notes every pass through the event loop (a 10 ms timer) and reports the longest gap between
//   two passes;
// - presses and releases the Shift key through the X server (XTEST) every 100 ms, as a user's
//   keyboard does, and reports the longest time from a press being sent to the window taking it
//   (a key never taken counts from its sending to the command's end);
// - for an upload, compares the row's percentage at each change with the bytes the server has
//   written (SERVER_ROOT/NAME) and reports the largest lead.
// Usage:
//   calvanta_liveness PORT SERVER_ROOT test
//   calvanta_liveness PORT SERVER_ROOT upload LOCAL_FILE
//   calvanta_liveness PORT SERVER_ROOT refresh
//   calvanta_liveness PORT SERVER_ROOT download NAME LOCAL_FOLDER
//   calvanta_liveness PORT SERVER_ROOT close-upload LOCAL_FILE
//   calvanta_liveness PORT SERVER_ROOT close-download NAME LOCAL_FOLDER
// The close- modes close the main window the way a window manager does (WM_DELETE_WINDOW) two
// seconds into the transfer, print "closed_at_ms=T" (the system clock) and expect the program to
// end at once (bench/slowlink.sh times the end).
// The user is "calvanta" with the password "secret" (the tests' server script). Prints
// "seconds=S max_pass_gap_ms=G max_key_ms=K keys=N lead_kib=L".

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "app/Calvanta.h"
#include "shell/QtDesktop.h"

namespace {

// The real desktop with the modal dialogs answered; the end of the command is the box it shows.
class ProbeDesktop : public QtDesktop {
  public:
    MsgAnswer MessageBox(const QString& text, const QString&, MsgIcon,
                         MsgButtons buttons) override {
        shown << text;
        return buttons == MsgButtons::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
    }
    QString InputBox(const QString&, const QString&, const QString& d) override { return d; }
    QStringList OpenFiles(const QString&, const QString&) override { return {}; }
    QString BrowseForFolder(const QString&) override { return {}; }
    bool OpenInShell(const QString&) override { return true; }
    QStringList shown;
};

// Sends Shift presses through the X server and times how long the window takes to see them.
class KeyProbe : public QObject {
  public:
    explicit KeyProbe(xcb_connection_t* connection) : connection_(connection) {
        clock_.start();
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
    }
    void Send() {
        constexpr xcb_keycode_t kShiftL = 50;
        sent_.push_back(clock_.elapsed());
        xcb_test_fake_input(connection_, XCB_KEY_PRESS, kShiftL, XCB_CURRENT_TIME, root_, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_KEY_RELEASE, kShiftL, XCB_CURRENT_TIME, root_, 0, 0,
                            0);
        xcb_flush(connection_);
    }
    // Keys still on their way count until now.
    void Finish() {
        for (qint64 at : sent_)
            worst_ = std::max(worst_, clock_.elapsed() - at);
        sent_.clear();
    }
    qint64 worst_ = 0;
    int taken_ = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift && !sent_.empty()) {
            worst_ = std::max(worst_, clock_.elapsed() - sent_.front());
            sent_.pop_front();
            ++taken_;
        }
        return false;
    }

  private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    QElapsedTimer clock_;
    std::deque<qint64> sent_;
};

// Asks the window to close as a window manager does: the WM_DELETE_WINDOW message.
void CloseAsWindowManager(xcb_connection_t* connection, xcb_window_t window) {
    const auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name),
            nullptr);
        const xcb_atom_t found =
            reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(reply);
        return found;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: calvanta_liveness PORT SERVER_ROOT test | upload FILE | refresh | "
                 "download NAME LOCAL_FOLDER\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return Usage();
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) {
        std::fprintf(stderr, "needs an X display (QT_QPA_PLATFORM=xcb)\n");
        return 2;
    }
    QTemporaryDir config;
    SettingsStore settings(config.path() + QStringLiteral("/Marrowick.ini"));
    settings.SaveSetting(QStringLiteral("ShowAgain"), QStringLiteral("1"));
    ProbeDesktop desktop;
    Calvanta program(desktop, std::move(settings), QDir::tempPath(),
                     MakeFtpSessionFactory([&desktop] { WindowWaitPass(desktop); }));
    desktop.SetMainWindow(&program.MainWindow());
    program.Start();
    Form1& form = program.MainWindow();
    form.txtHostName->setText(QStringLiteral("127.0.0.1"));
    form.txtPort->setText(args[1]);
    form.txtUserName->setText(QStringLiteral("calvanta"));
    form.txtPassword->setText(QStringLiteral("secret"));
    form.txtRemoteFolder->setText(QStringLiteral("/"));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    form.activateWindow();
    form.txtUserName->setFocus();

    QPushButton* pressed = nullptr;
    QString uploaded;
    QString mode = args[3];
    const bool closing = mode.startsWith(QLatin1String("close-"));
    if (closing)
        mode = mode.mid(6);
    if (mode == QLatin1String("test")) {
        pressed = form.PushButton9;
    } else if (mode == QLatin1String("upload") && args.size() == 5) {
        program.LocalFiles().AddFile(args[4]);
        uploaded = QDir(args[2]).filePath(QFileInfo(args[4]).fileName());
        pressed = form.PushButton2;
    } else if (mode == QLatin1String("refresh")) {
        pressed = form.PushButton4;
    } else if (mode == QLatin1String("download") && args.size() == 6) {
        form.txtLocalFolder->setText(args[5]);
        form.PushButton4->click();
        QAbstractItemModel* rows = form.ListView2->model();
        const QModelIndexList found =
            rows->match(rows->index(0, 0), Qt::DisplayRole, args[4], 1, Qt::MatchExactly);
        if (found.size() != 1) {
            std::fprintf(stderr, "%s is not listed\n", qPrintable(args[4]));
            return 1;
        }
        rows->setData(found.front(), Qt::Checked, Qt::CheckStateRole);
        desktop.shown.clear();
        pressed = form.PushButton10;
    } else {
        return Usage();
    }

    KeyProbe keys(x11->connection());
    app.installEventFilter(&keys);
    QElapsedTimer sincePass;
    qint64 worstGap = 0;
    QTimer passes;
    QObject::connect(&passes, &QTimer::timeout,
                     [&] { worstGap = std::max(worstGap, sincePass.restart()); });
    QTimer typing;
    QObject::connect(&typing, &QTimer::timeout, [&] { keys.Send(); });
    qint64 lead = 0;
    if (!uploaded.isEmpty()) {
        const qint64 size = QFileInfo(args[4]).size();
        QObject::connect(form.ListView1->model(), &QAbstractItemModel::dataChanged, [&] {
            const qint64 percent = program.LocalFiles().StatusAt(1).mid(10).chopped(1).toLongLong();
            lead = std::max(lead, percent * size / 100 - QFileInfo(uploaded).size());
        });
    }
    if (closing) {
        QTimer::singleShot(2000, &form, [&form, x11] {
            std::printf("closed_at_ms=%lld\n",
                        static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stdout);
            CloseAsWindowManager(x11->connection(), static_cast<xcb_window_t>(form.winId()));
        });
    }
    QElapsedTimer took;
    took.start();
    sincePass.start();
    passes.start(10);
    typing.start(100);
    pressed->click();
    passes.stop();
    typing.stop();
    const qint64 seconds = took.elapsed();
    keys.Finish();
    const int sent = keys.taken_;
    std::printf(
        "seconds=%.2f max_pass_gap_ms=%lld max_key_ms=%lld keys=%d lead_kib=%lld "
        "boxes=%s\n",
        static_cast<double>(seconds) / 1000.0, static_cast<long long>(worstGap),
        static_cast<long long>(keys.worst_), sent, static_cast<long long>(lead / 1024),
        qPrintable(desktop.shown.join(QLatin1Char('|'))));
    return 0;
}
