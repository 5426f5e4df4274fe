#include "ftp/TestConnection.h"
#include "locallist/LocalFileList.h"
#include "tests/transfer/TransferTestKit.h"
#include "transfer/Download.h"
#include "transfer/RefreshList.h"
#include "transfer/RemoteFileList.h"
#include "transfer/Upload.h"

namespace {

// A text that would delete the server's file if its line break reached the server.
const QString kSmuggled = QStringLiteral("\r\nDELE report.xls");

enum class Command { TestConnection, Refresh, Upload, Download };

// Every text that becomes part of a command, each holding a line break (or a NUL), through the
// command that sends it: the server must receive no command the user did not ask for, and each
// command tells its failure as it tells any other.
TEST(SmuggledCommands, LineBreaksInTextsNeverReachTheServer) {
    SKIP_WITHOUT_TEST_SERVERS();
    auto server = FtpServer::StartPy();
    ASSERT_TRUE(server);
    const QByteArray report = "the report";
    WriteFile(server->Root() + "/report.xls", report);
    QTemporaryDir local;
    // The file the uploads send: its name smuggles a command too, except on Windows, whose file
    // names cannot hold a line break.
#ifdef Q_OS_WIN
    const QString uploadFile = local.filePath("a.xls");
#else
    const QString uploadFile = local.filePath("a" + kSmuggled);
#endif
    WriteFile(uploadFile, "local bytes");

    struct Case {
        const char* what;
        Command command;
        std::function<void(TestSettings&)> edit;
        QStringList boxes;
        bool nothingSent;  // refused before any connection
    };
    const QString done = QStringLiteral("Done.");
    const QString couldNot = QStringLiteral("Could not connect.");
    const QString cantCreate = QStringLiteral("Cant create requested file on server");
    const Case cases[] = {
        {"password, test connection",
         Command::TestConnection,
         [&](TestSettings& s) { s.password += kSmuggled; },
         {couldNot},
         true},
        {"password cut by a NUL",
         Command::TestConnection,
         [&](TestSettings& s) { s.password += QChar(0) + QStringLiteral("x"); },
         {couldNot},
         true},
        {"user name, refresh",
         Command::Refresh,
         [&](TestSettings& s) { s.user += kSmuggled; },
         {couldNot},
         true},
        {"remote folder, refresh",
         Command::Refresh,
         [&](TestSettings& s) { s.remoteFolder = "/" + kSmuggled + "\r\n/"; },
         {done},
         false},
        {"remote folder, upload",
         Command::Upload,
         [&](TestSettings& s) { s.remoteFolder = "/" + kSmuggled + "\r\n/"; },
         {cantCreate},
         false},
#ifndef Q_OS_WIN
        {"local file name, upload", Command::Upload, [](TestSettings&) {}, {cantCreate}, false},
#endif
        {"listed name, download",
         Command::Download,
         [](TestSettings&) {},
         {"Error downloading file..x.xls" + kSmuggled, done},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype sentBefore = server->ReceivedCommands().size();
        FakeDesktop desktop;
        TestSettings settings = SettingsFor(*server);
        settings.localFolder = local.path() + "/";
        c.edit(settings);
        switch (c.command) {
            case Command::TestConnection:
                command::TestConnection(desktop, settings, QuickSessions());
                break;
            case Command::Refresh: {
                RemoteFileList remote;
                command::RefreshRemoteList(desktop, settings, remote, QuickSessions());
                break;
            }
            case Command::Upload: {
                LocalFileList list;
                list.AddFile(uploadFile);
                TestPointer pointer;
                command::UploadLocalFiles(desktop, settings, list, pointer, QuickSessions());
                break;
            }
            case Command::Download: {
                RemoteFileList remote;
                ModelView remoteView{remote.Model()};
                remote.Add("x.xls" + kSmuggled);
                Tick(remoteView, 1);
                command::DownloadTickedFiles(desktop, settings, remote, QuickSessions());
                break;
            }
        }
        EXPECT_EQ(desktop.TakeBoxTexts(), c.boxes);
        const QStringList sent = server->ReceivedCommands().mid(sentBefore);
        EXPECT_TRUE(sent.filter(QRegularExpression("^DELE")).isEmpty())
            << sent.join(" | ").toStdString();
        if (c.nothingSent) {
            EXPECT_EQ(sent, QStringList());
        }
        EXPECT_EQ(ReadFile(server->Root() + "/report.xls"), report);
    }
}

}  // namespace
