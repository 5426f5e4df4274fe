/*
 * Drives the remote folder picker window against a shared FTP test server, and in some tests
 * against purpose-built Python servers, checking its layout, listing, navigation, failure boxes
 * and how many sessions it holds open. Open shows a picker without modality and waits for its
 * Opened signal, which comes once the opening login and listing have finished. PickWith instead
 * runs the modal flow through the remote-folder command, acting on the window from a callback and
 * guarded by a timer that closes any picker still visible. The fixture's RemotePickerState is
 * shared by every showing in a test, so path and result carry over between them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "remotepicker/Form2.h"
#include "remotepicker/SelectFTPFolder.h"
#include "shell/QtDesktop.h"
#include "shell/WindowPointer.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FtpServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSettings.h"

namespace {

const ShownBox kCouldNotConnectOpening{"Could not connect.", "Could not connect",
                                       MsgIcon::Exclamation, MsgButtons::Ok};

// Rows are sorted by default so that tests do not depend on the server's listing order; pass false
// to see that order.
QStringList Rows(const Form2& form, bool sorted = true) {
    QStringList rows;
    for (int i = 0; i < form.ListView1->topLevelItemCount(); ++i) {
        rows << form.ListView1->topLevelItem(i)->text(0);
    }
    if (sorted)
        rows.sort();
    return rows;
}

// Double-clicks the row with this text the way a user does: a click selects it, the second click
// of the pair reaches the list's surface.
void DoubleClickRow(Form2& form, const QString& text) {
    // Exactly one row must carry this text, otherwise the test stops before clicking anywhere.
    const QList<QTreeWidgetItem*> found = form.ListView1->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    const QPoint at = form.ListView1->visualItemRect(found.first()).center();
    QTest::mouseClick(form.ListView1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(form.ListView1->viewport(), Qt::LeftButton, {}, at);
}

class RemotePicker : public SharedServerTest {
  protected:
    // Builds the shared server tree once per suite: folders a, a/b, a/b/x, a/y and b, plus the
    // file c.xls in the root. Files never appear as rows, and readonly/ shows among the root rows
    // without being made here.
    static void SetUpTestSuite() {
        SharedServerTest::SetUpTestSuite();
        // Without a server there is no tree to build.
        if (server_ == nullptr)
            return;
        for (const char* folder : {"a/b/x", "a/y", "b"})
            QDir(server_->Root()).mkpath(folder);
        QFile file(server_->Root() + "/c.xls");
        file.open(QIODevice::WriteOnly);
    }
    void SetUp() override {
        SharedServerTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure())
            UseServer(*server_);
    }
    void UseServer(const FtpServer& server) {
        settings_.host = server.Host();
        settings_.port = server.PortText();
        settings_.user = server.User();
        settings_.password = server.Password();
    }
    FtpSessionFactory Sessions() {
        // Each wait a session makes adds one to waits_.
        return MakeFtpSessionFactory([this] { ++waits_; }, {3, 3, 3});
    }
    // Shows a picker without making it modal and waits for its opening steps.
    std::unique_ptr<Form2> Open() {
        auto form =
            std::make_unique<Form2>(desktop_, settings_, Sessions(), state_, QDir::tempPath());
        QSignalSpy opened(form.get(), &Form2::Opened);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // Opened may already have fired during show(), so the count is checked before waiting up
        // to ten seconds.
        EXPECT_TRUE(opened.count() > 0 || opened.wait(10000));
        return form;
    }
    // Runs the "..." button with the modal picker, acting on the open window with `act`.
    void PickWith(const std::function<void(Form2&)>& act) {
        // A window left open would block the test: close it after a generous delay.
        QTimer guard;
        guard.setSingleShot(true);
        // After twenty seconds any picker still visible fails the test and is closed, which ends
        // the modal loop so that PickRemoteFolder can return.
        QObject::connect(&guard, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* form = qobject_cast<Form2*>(w); form && form->isVisible()) {
                    ADD_FAILURE() << "the picker stayed open";
                    form->close();
                }
            }
        });
        guard.start(20000);
        // Kept as one local factory, which the picker lambda below captures by reference for the
        // whole modal call.
        const FtpSessionFactory sessions = Sessions();
        // The command calls this function to show the picker and decides from its outcome what
        // goes into settings_.remoteFolder, which the tests then read.
        command::PickRemoteFolder(desktop_, settings_, [&] {
            return SelectFTPFolder(desktop_, settings_, sessions, state_, act);
        });
    }

    FakeDesktop desktop_;
    TestSettings settings_;
    RemotePickerState state_;
    int waits_ = 0;
};

TEST_F(RemotePicker, OpensOnTheLoginFolderWithItsLayout) {
    auto form = Open();
    EXPECT_EQ(form->windowTitle(), "Select FTP Folder");
    // Sizes and positions are given through Twips and must match the window's layout exactly.
    EXPECT_EQ(form->size(), QSize(Twips(6015), Twips(4200)));
    EXPECT_EQ(form->ListView1->geometry(), QRect(Twips(120), Twips(600), Twips(5775), Twips(3015)));
    EXPECT_EQ(form->PushButton2->geometry(),
              QRect(Twips(3600), Twips(3720), Twips(1095), Twips(360)));
    EXPECT_EQ(form->PushButton1->text(), "Up");
    EXPECT_EQ(form->PushButton3->text(), "Cancel");
    EXPECT_EQ(form->ListView1->headerItem()->text(0), "Folders -- Double click");
    EXPECT_EQ(form->ListView1->columnWidth(0), Twips(4000));
    EXPECT_FALSE(form->ListView1->header()->stretchLastSection());

    // Every row ends in a slash; c.xls is a file and so is left out.
    EXPECT_EQ(Rows(*form), (QStringList{"a/", "b/", "readonly/"}));
    EXPECT_EQ(form->lblPath->text(), "Current Path: /");
    EXPECT_EQ(state_.path, "/");
    // The form keeps its login session open while shown; closing it must bring the server's
    // session count back to zero.
    EXPECT_TRUE(form->HasSession());
    EXPECT_EQ(server_->OpenSessions(), 1);
    EXPECT_EQ(form->Pointer().Pointer(), PointerKind::Default);
    form->close();
    EXPECT_TRUE(server_->WaitForOpenSessions(0));
}

TEST_F(RemotePicker, DoubleClickGoesDownAndUpGoesBack) {
    auto form = Open();
    DoubleClickRow(*form, "a/");
    EXPECT_EQ(form->lblPath->text(), "Current Path: /a/");
    // ListedFolder is what the last listing asked for, relative to where the session stood, while
    // the label and state_.path hold the full path.
    EXPECT_EQ(form->ListedFolder(), "a/");
    EXPECT_EQ(Rows(*form), (QStringList{"b/", "y/"}));
    DoubleClickRow(*form, "b/");
    EXPECT_EQ(form->lblPath->text(), "Current Path: /a/b/");
    EXPECT_EQ(Rows(*form), QStringList{"x/"});

    // Up goes back one folder at a time, and each step lists that folder again.
    form->PushButton1->click();
    EXPECT_EQ(state_.path, "/a/");
    EXPECT_EQ(form->ListedFolder(), "a/");
    EXPECT_EQ(Rows(*form), (QStringList{"b/", "y/"}));
    form->PushButton1->click();
    EXPECT_EQ(state_.path, "/");
    EXPECT_EQ(form->ListedFolder(), "");
    EXPECT_EQ(Rows(*form), (QStringList{"a/", "b/", "readonly/"}));
    form->PushButton1->click();  // already at the top: nothing happens
    EXPECT_EQ(form->lblPath->text(), "Current Path: /");
    EXPECT_EQ(Rows(*form), (QStringList{"a/", "b/", "readonly/"}));
    EXPECT_EQ(server_->OpenSessions(), 1) << "one session for the whole showing";
}

TEST_F(RemotePicker, ListingShowsTheBusyPointerWhileItWaits) {
    // This server logs in and then never answers: the listing waits until its time limit.
    SKIP_WITHOUT_TEST_SERVERS();
    auto server = FtpServer::StartPy("stallafterlogin");
    ASSERT_TRUE(server);
    UseServer(*server);
    std::vector<PointerKind> seen;
    Form2* form = nullptr;
    // Each wait records the window's pointer kind, so seen holds what the user saw while the
    // listing stalled.
    Form2 picker(
        desktop_, settings_,
        MakeFtpSessionFactory([&] { seen.push_back(form->Pointer().Pointer()); }, {2, 2, 2}),
        state_, QDir::tempPath());
    form = &picker;
    QSignalSpy opened(form, &Form2::Opened);
    form->show();
    ASSERT_TRUE(opened.wait(10000));
    ASSERT_FALSE(seen.empty());
    // The last wait saw the busy pointer, and once the opening ends the pointer is back to the
    // default.
    EXPECT_EQ(seen.back(), PointerKind::Busy);
    EXPECT_EQ(form->Pointer().Pointer(), PointerKind::Default);
    EXPECT_EQ(form->ListView1->topLevelItemCount(), 0);
    EXPECT_EQ(form->lblPath->text(), "Current Path: /");
    // The listing did not arrive: told as a failed login is, so that the empty list does not
    // read as a folder without subfolders.
    EXPECT_EQ(desktop_.TakeBoxes(), std::vector<ShownBox>{kCouldNotConnectOpening});
}

TEST_F(RemotePicker, MinimisedWhileTheListingWaitsKeepsItsSession) {
    SKIP_WITHOUT_TEST_SERVERS();
    auto server = FtpServer::StartPy("stallafterlogin");
    ASSERT_TRUE(server);
    UseServer(*server);
    // The program's own wait, which lets the window system's minimising through.
    Form2 form(desktop_, settings_,
               MakeFtpSessionFactory([this] { WindowWaitPass(desktop_); }, {2, 2, 2}), state_,
               QDir::tempPath());
    QSignalSpy opened(&form, &Form2::Opened);
    // Half a second in, while the listing is still stalled, the window is minimised from the event
    // loop.
    QTimer::singleShot(500, &form, [&form] { form.setWindowState(Qt::WindowMinimized); });
    form.show();
    ASSERT_TRUE(opened.wait(10000));
    EXPECT_TRUE(form.HasSession()) << "the session the listing waited on lives on";
    EXPECT_EQ(desktop_.TakeBoxes(), std::vector<ShownBox>{kCouldNotConnectOpening});
}

// A folder the server refuses to list (gone since the list showed it) shows empty, without a
// message.
TEST_F(RemotePicker, FolderGoneMeanwhileListsEmptyWithoutAMessage) {
    // The folder exists when the root is listed and is removed before it is double-clicked, so the
    // server refuses to list it.
    ASSERT_TRUE(QDir(server_->Root()).mkpath("gone"));
    auto form = Open();
    ASSERT_TRUE(QDir(server_->Root()).rmdir("gone"));
    DoubleClickRow(*form, "gone/");
    // The path still moves into the folder even though its listing failed.
    EXPECT_EQ(form->lblPath->text(), "Current Path: /gone/");
    EXPECT_EQ(Rows(*form), QStringList{});
    EXPECT_TRUE(desktop_.TakeBoxes().empty());
    form->close();
}

TEST_F(RemotePicker, OkCancelAndCloseBoxResultsAndSessions) {
    // The first Cancel of the run: no result yet, so the remote folder becomes "/".
    settings_.remoteFolder = "/old/";
    int sessionsWhileOpen = -1;
    PickWith([&](Form2& form) {
        sessionsWhileOpen = server_->OpenSessions();
        form.PushButton3->click();
    });
    // One session while the modal picker is up, and none once it has closed.
    EXPECT_EQ(sessionsWhileOpen, 1);
    EXPECT_EQ(settings_.remoteFolder, "/");
    EXPECT_TRUE(server_->WaitForOpenSessions(0));

    // OK at /a/.
    PickWith([&](Form2& form) {
        DoubleClickRow(form, "a/");
        form.PushButton2->click();
    });
    EXPECT_EQ(settings_.remoteFolder, "/a/");
    EXPECT_TRUE(server_->WaitForOpenSessions(0));

    // Cancel after going to /a/b/: the earlier choice stands; a new showing starts at "/".
    PickWith([&](Form2& form) {
        EXPECT_EQ(form.lblPath->text(), "Current Path: /");
        DoubleClickRow(form, "a/");
        DoubleClickRow(form, "b/");
        form.PushButton3->click();
    });
    EXPECT_EQ(settings_.remoteFolder, "/a/");
    // state_.path keeps where the cancelled showing ended, while the settings keep the last folder
    // chosen with OK.
    EXPECT_EQ(state_.path, "/a/b/");

    // The window's close box: same as Cancel, and the session ends too.
    PickWith([&](Form2& form) { form.close(); });
    EXPECT_EQ(settings_.remoteFolder, "/a/");
    EXPECT_TRUE(server_->WaitForOpenSessions(0));
    EXPECT_TRUE(desktop_.TakeBoxes().empty());
}

TEST_F(RemotePicker, FirstUseWithoutConnectionReturnsNothing) {
    // An empty host makes the opening login fail, so OK has no listed folder to hand back.
    settings_.host = "";
    PickWith([&](Form2& form) {
        EXPECT_EQ(desktop_.TakeBoxes(), std::vector<ShownBox>{kCouldNotConnectOpening});
        form.PushButton2->click();
    });
    // The result stays empty and the remote folder falls back to the root.
    EXPECT_EQ(state_.result, "");
    EXPECT_EQ(settings_.remoteFolder, "/");
}

TEST_F(RemotePicker, DoubleClickOnAnEmptyListIsReportedAndTheWindowStaysUsable) {
    settings_.port = "ftp";  // the opening fails and leaves the list empty
    auto form = Open();
    std::vector<ShownBox> boxes = desktop_.TakeBoxes();
    EXPECT_EQ(boxes.size(), 2u);  // what they say is checked with the other commands' failed logins

    // The double-click hits no row on the empty list; the handler's failure comes as one
    // Application Error box naming the handler, and the window can still be closed normally
    // afterwards.
    QTest::mouseDClick(form->ListView1->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    boxes = desktop_.TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Application Error");
    EXPECT_TRUE(
        boxes[0].text.contains("\r\nin Velmora11/7/2013.Form2.ListView1_DblClick at line 100\r\r"));
    form->close();
}

TEST_F(RemotePicker, ServerWithoutCurrentFolderListsTheLoginFolder) {
    SKIP_WITHOUT_TEST_SERVERS();
    // This server gives no current folder: the activation step reports one error box, yet the
    // picker still lists the login folder and shows / as its path.
    auto server = FtpServer::StartPy("nopwd");
    ASSERT_TRUE(server);
    QDir(server->Root()).mkpath("inner");
    UseServer(*server);
    auto form = Open();
    const std::vector<ShownBox> boxes = desktop_.TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("in Velmora11/7/2013.Form2.Form_Activate at line 110"));
    EXPECT_EQ(Rows(*form), (QStringList{"inner/", "readonly/"}));
    EXPECT_EQ(form->lblPath->text(), "Current Path: /");
}

TEST_F(RemotePicker, LoginFolderBelowTheServerRoot) {
    SKIP_WITHOUT_TEST_SERVERS();
    auto server = FtpServer::StartPy("homedir");
    ASSERT_TRUE(server);
    // The server puts the login folder at home/u; the folder elsewhere must never be listed.
    QDir(server->Root()).mkpath("home/u/reports/2013");
    QDir(server->Root()).mkpath("elsewhere");
    UseServer(*server);
    auto form = Open();
    // The first listing asks for the login folder's full server path, while the label shows / for
    // it.
    EXPECT_EQ(form->ListedFolder(), "/home/u/");
    EXPECT_EQ(Rows(*form), QStringList{"reports/"});
    EXPECT_EQ(form->lblPath->text(), "Current Path: /");
    DoubleClickRow(*form, "reports/");
    EXPECT_EQ(form->ListedFolder(), "reports/");
    EXPECT_EQ(Rows(*form), QStringList{"2013/"});
    form->PushButton1->click();
    // Up from reports lists the login folder again.
    EXPECT_EQ(Rows(*form), QStringList{"reports/"});
}

TEST_F(RemotePicker, RowsComeInServerOrderWithDotFolders) {
    SKIP_WITHOUT_TEST_SERVERS();
    auto server = FtpServer::StartPy("handlist");
    ASSERT_TRUE(server);
    UseServer(*server);
    auto form = Open();
    // Unsorted: rows keep the server's order, the dot entries are included, and a name with a
    // space stays one row.
    EXPECT_EQ(Rows(*form, false), (QStringList{"./", "../", "data/", "nogroup dir/", "dosdata/"}));
}

}  // namespace
