/*
 * Runs every command that logs in against the shared test server under two faults, a wrong
 * password and a port text that is no number, and checks the boxes each one shows and that it
 * leaves its rows, files and settings as they were. Each Command pairs a run step, which puts its
 * rows or files in place and starts the command, with a check of what must stay unchanged. The
 * test builds a fresh Scene, writes the fault into its settings, runs the command, then compares
 * the boxes. Boxes are taken from the desktop after the run unless the command has already moved
 * them into Scene::shown. Every case also waits until the server holds no open session.
 */
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "ftp/TestConnection.h"
#include "locallist/LocalFileList.h"
#include "remotepicker/Form2.h"
#include "remotepicker/SelectFTPFolder.h"
#include "tests/transfer/TransferTestKit.h"
#include "transfer/Download.h"
#include "transfer/Upload.h"

// Every command that logs in, meeting a login that fails: the boxes it shows, and what it leaves
// untouched.
namespace {

// What a command works on; each case starts from a fresh one.
struct Scene {
    TestSettings settings;
    FakeDesktop desktop;
    TestPointer pointer;
    QTemporaryDir local;
    LocalFileList localList;
    RemoteFileList remoteList;
    ModelView remoteView{remoteList.Model()};
    RemotePickerState picker;
    QString serverRoot;
    std::vector<ShownBox> shown;  // the boxes of the failed login, taken when the command ends

    // Rows count from one, so the row just added is number RowCount(); it is ticked through the
    // view.
    void AddTickedRemoteRow(const QString& text) {
        remoteList.Add(text);
        Tick(remoteView, remoteList.RowCount());
    }
};

struct Command {
    const char* name;
    QString location;  // the handler its error report names
    int connectStep;   // where a port text that is no number is reported
    // The box a failed login ends with; only TestConnection expects the plain box without
    // CouldNotConnectBox().
    ShownBox notConnected;
    std::function<void(Scene&)> run;  // with its rows or files in place
    std::function<void(Scene&)> expectUntouched;
};

const ShownBox kPlainCouldNotConnect{"Could not connect.", AppTitle(), MsgIcon::None,
                                     MsgButtons::Ok};

const Command kCommands[] = {
    {"TestConnection", "Form1.PushButton9_Click", 106, kPlainCouldNotConnect,
     [](Scene& s) { command::TestConnection(s.desktop, s.settings, QuickSessions()); },
     [](Scene&) {}},
    {"Upload", "Form1.PushButton2_Click", 112, CouldNotConnectBox(),
     [](Scene& s) {
         WriteFile(s.local.filePath("up.xls"), SomeBytes(10));
         s.localList.AddFile(s.local.filePath("up.xls"));
         command::UploadLocalFiles(s.desktop, s.settings, s.localList, s.pointer, QuickSessions());
     },
     [](Scene& s) {
         // The local row stays with an empty status, no copy reaches the server root, and the
         // pointer is back to its default.
         EXPECT_EQ(s.localList.RowCount(), 1);
         EXPECT_EQ(s.localList.StatusAt(1), "");
         EXPECT_FALSE(ReadFile(s.serverRoot + "/up.xls"));
         EXPECT_EQ(s.pointer.kind, PointerKind::Default);
     }},
    {"RefreshList", "Form1.PushButton4_Click", 108, CouldNotConnectBox(),
     [](Scene& s) {
         s.AddTickedRemoteRow(QStringLiteral("kept.xls"));
         command::RefreshRemoteList(s.desktop, s.settings, s.remoteList, QuickSessions());
     },
     [](Scene& s) {
         ASSERT_EQ(s.remoteList.RowCount(), 1);
         EXPECT_EQ(s.remoteList.TextAt(1), "kept.xls");
         EXPECT_TRUE(s.remoteList.IsTicked(1));
     }},
    {"Download", "Form1.PushButton10_Click", 110, CouldNotConnectBox(),
     [](Scene& s) {
         s.settings.localFolder = s.local.path() + "/";
         WriteFile(s.serverRoot + "/down.xls", SomeBytes(3000));
         s.AddTickedRemoteRow(QStringLiteral("down.xls"));
         command::DownloadTickedFiles(s.desktop, s.settings, s.remoteList, QuickSessions());
     },
     [](Scene& s) {
         EXPECT_FALSE(ReadFile(s.local.filePath("down.xls")));
         EXPECT_EQ(s.remoteList.RowCount(), 1);
     }},
    // The picker opens empty; "Up" then wants a listing without a session, and OK keeps the path
    // the window got to.
    {"Picker", "Form2.Form_Activate", 106, CouldNotConnectBox(),
     [](Scene& s) {
         // The preset "/a/" is not what OK stores: the check afterwards expects "/".
         s.picker.path = QStringLiteral("/a/");
         command::PickRemoteFolder(s.desktop, s.settings, [&] {
             return SelectFTPFolder(
                 s.desktop, s.settings, QuickSessions(), s.picker, [&](Form2& form) {
                     // The login boxes are taken while the window is still open, so the box from
                     // the click below is checked on its own and not counted with them; the test
                     // then finds shown filled and takes nothing more.
                     s.shown = s.desktop.TakeBoxes();
                     EXPECT_EQ(form.ListView1->topLevelItemCount(), 0);
                     EXPECT_EQ(form.lblPath->text(), "");
                     EXPECT_FALSE(form.HasSession());
                     // This click must show exactly one box, whose text has no full stop, unlike
                     // the login box.
                     form.PushButton1->click();
                     EXPECT_EQ(s.desktop.TakeBoxes(),
                               (std::vector<ShownBox>{{"Could not connect", AppTitle(),
                                                       MsgIcon::None, MsgButtons::Ok}}));
                     form.PushButton2->click();
                 });
         });
     },
     [](Scene& s) { EXPECT_EQ(s.settings.remoteFolder, "/"); }},
};

enum class Fault { WrongPassword, PortOfLetters };

void PrintTo(const Command& command, std::ostream* out) {
    *out << command.name;
}
void PrintTo(Fault fault, std::ostream* out) {
    *out << (fault == Fault::WrongPassword ? "WrongPassword" : "PortOfLetters");
}

class FailedLogin : public SharedServerTest,
                    public ::testing::WithParamInterface<std::tuple<Command, Fault>> {};

TEST_P(FailedLogin, IsToldAndLeavesEverythingAsItWas) {
    const auto& [command, fault] = GetParam();
    Scene scene;
    scene.settings = SettingsFor(*server_);
    scene.serverRoot = server_->Root();
    // The wrong password is the text "wrong"; the port fault is the port text "ftp".
    if (fault == Fault::WrongPassword)
        scene.settings.password = QStringLiteral("wrong");
    else
        scene.settings.port = QStringLiteral("ftp");

    command.run(scene);
    // Still empty when the command left its boxes on the desktop.
    if (scene.shown.empty())
        scene.shown = scene.desktop.TakeBoxes();
    const std::vector<ShownBox>& boxes = scene.shown;
    if (fault == Fault::WrongPassword) {
        EXPECT_EQ(boxes, std::vector<ShownBox>{command.notConnected});
    } else {
        // The port text is reported at the login step, and the login then counts as failed.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].title, "Application Error");
        EXPECT_TRUE(boxes[0].text.startsWith(
            QStringLiteral("Type mismatch\r\nin Velmora11/7/2013.%1 at line %2\r\r")
                .arg(command.location)
                .arg(command.connectStep)))
            << boxes[0].text.toStdString();
        EXPECT_EQ(boxes[1], command.notConnected);
    }
    command.expectUntouched(scene);
    // Every session the command opened must be closed again, even though the login failed.
    EXPECT_TRUE(server_->WaitForOpenSessions(0));
}

INSTANTIATE_TEST_SUITE_P(Commands, FailedLogin,
                         ::testing::Combine(::testing::ValuesIn(kCommands),
                                            ::testing::Values(Fault::WrongPassword,
                                                              Fault::PortOfLetters)),
                         [](const auto& info) {
                             // Joins the command name and the fault, for example
                             // "UploadPortOfLetters".
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Fault::WrongPassword
                                         ? "WrongPassword"
                                         : "PortOfLetters");
                         });

}  // namespace
