/*
 * Runs the connection-test command against a shared FTP test server and checks the message boxes
 * it shows on a fake desktop. SetUp copies the server's host, port, user and password into the
 * settings and fixes both folders, so each test starts from working settings. Run calls the
 * command with a session factory and then takes every box shown. A working login must show one
 * plain box while exactly one session is open and leave none open afterwards; an empty host, an
 * unresolvable host and a wrong port must all show the same failure text.
 */
#include <gtest/gtest.h>

#include "ftp/TestConnection.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FtpServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSettings.h"

namespace {

ShownBox Plain(const char* text) {
    return {QString::fromLatin1(text), AppTitle(), MsgIcon::None, MsgButtons::Ok};
}

class ConnectionTestCommand : public SharedServerTest {
  protected:
    void SetUp() override {
        SharedServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        settings_.host = server_->Host();
        settings_.port = server_->PortText();
        settings_.user = server_->User();
        settings_.password = server_->Password();
        settings_.remoteFolder = "/data/";
        settings_.localFolder = "/tmp/x/";
    }
    std::vector<ShownBox> Run() {
        command::TestConnection(desktop_, settings_, MakeFtpSessionFactory({}, {3, 3, 3}));
        return desktop_.TakeBoxes();
    }
    FakeDesktop desktop_;
    TestSettings settings_;
};

TEST_F(ConnectionTestCommand, ValidSettingsLogInAndLeaveNoSessionOpen) {
    int sessionsWhileShown = -1;
    desktop_.onBox = [&](const ShownBox&) { sessionsWhileShown = server_->OpenSessions(); };
    EXPECT_EQ(Run(), std::vector<ShownBox>{Plain("Connection OK.")});
    EXPECT_EQ(sessionsWhileShown, 1);
    EXPECT_TRUE(server_->WaitForOpenSessions(0));
    // Nothing of the settings changed.
    EXPECT_EQ(settings_.remoteFolder, "/data/");
    EXPECT_EQ(settings_.localFolder, "/tmp/x/");
}

TEST_F(ConnectionTestCommand, EveryFailedLoginIsCouldNotConnect) {
    const std::vector<std::pair<QString, QString>> cases{
        {"host", ""}, {"host", "calvanta-test.invalid"}, {"port", "1"}};
    for (const auto& [field, value] : cases) {
        // SetUp runs again for each case, so the previous case's broken host or port is restored
        // before the next field is changed.
        SetUp();
        if (field == "host")
            settings_.host = value;
        if (field == "port")
            settings_.port = value;
        EXPECT_EQ(Run(), std::vector<ShownBox>{Plain("Could not connect.")}) << value.toStdString();
    }
    EXPECT_TRUE(server_->WaitForOpenSessions(0));
}

}  // namespace
