#include <QPushButton>
#include <QTreeWidget>

#include "ftp/TestConnection.h"
#include "locallist/LocalFileList.h"
#include "remotepicker/Form2.h"
#include "remotepicker/SelectFTPFolder.h"
#include "tests/support/LoopbackCapture.h"
#include "tests/transfer/TransferTestKit.h"
#include "transfer/Download.h"
#include "transfer/Upload.h"

namespace {

// A server the commands meet, and whether an onlooker of the wire may read the session.
struct Server {
    const char* name;
    std::function<std::unique_ptr<FtpServer>()> start;
    QString (*unavailable)();  // why it cannot run here (empty when it can), or none
    bool loginHidden;          // the user name and password do not cross the wire readably
    bool filesHidden;          // nor do the files
};

// Seen under Wine, in vsftpd's own log: Wine's Schannel does not resume the control connection's
// TLS session on a data connection, which vsftpd requires; allowed not to, a listing still stalls,
// since vsftpd waits for the client to answer its TLS closing message before it ends the data
// connection, and Wine's Schannel never does.
QString VsftpdTlsUnavailableReason() {
    if (FtpServer::UnderWine())
        return QStringLiteral(
            "Wine's Schannel neither resumes the TLS session on vsftpd's data connections nor "
            "answers vsftpd's TLS closing message, so its listings stall");
    return FtpServer::VsftpdUnavailableReason();
}

const Server kServers[] = {
    {"Plain", [] { return FtpServer::StartPy(); }, nullptr, false, false},
    // Offers only LIST, no MLSD.
    {"Vsftpd", [] { return FtpServer::StartVsftpd(); }, &FtpServer::VsftpdUnavailableReason, false,
     false},
    {"PyftpdlibTls", [] { return FtpServer::StartPy("tls"); }, nullptr, true, true},
    {"VsftpdTls", [] { return FtpServer::StartVsftpd(true); }, &VsftpdTlsUnavailableReason, true,
     true},
    // The data connections' TLS fails (pyftpdlib's TLS handler as shipped fails curl's early
    // handshake so): the files go in clear, the login stays encrypted.
    {"StockPyftpdlibTls", [] { return FtpServer::StartPy("tls-stock"); }, nullptr, true, false},
    {"BrokenDataTls", [] { return FtpServer::StartPy("tlsbreak:data"); }, nullptr, true, false},
    {"PlainOnIpv6", [] { return FtpServer::StartPy({}, "::1"); }, &FtpServer::Ipv6UnavailableReason,
     false, false},
};

void PrintTo(const Server& server, std::ostream* out) {
    *out << server.name;
}

class EveryServer : public ::testing::TestWithParam<Server> {};

// The connection test, the folder picker, an upload, a refresh and a download show the same boxes
// and move the same bytes against every server (a folder named like a spreadsheet is listed and
// cannot be fetched, an empty file and a name with a blank cross whole); the wire holds the user
// name, the password and the files exactly when the session could not encrypt them.
TEST_P(EveryServer, CommandsBehaveAlikeAndOnlyPlainSessionsShowOnTheWire) {
    const Server& kind = GetParam();
    if (kind.unavailable != nullptr && !kind.unavailable().isEmpty())
        GTEST_SKIP() << kind.unavailable().toStdString();
    auto server = kind.start();
    ASSERT_TRUE(server);
    const QByteArray old = SomeBytes(5000), big = SomeBytes(300000), small = SomeBytes(1500);
    WriteFile(server->Root() + "/reports/old.xls", old);
    WriteFile(server->Root() + "/reports/notes.txt", "not listed");
    QDir().mkpath(server->Root() + "/reports/folder.xls");
    server->GiveRootToServerUser();
    const QString noCapture = LoopbackCapture::UnavailableReason();
    std::optional<LoopbackCapture> wire;
    if (noCapture.isEmpty())
        wire.emplace(server->Port(), server->DataPorts().first, server->DataPorts().second);
    FakeDesktop desktop;
    TestSettings settings = SettingsFor(*server);
    QTemporaryDir up, down;
    settings.localFolder = down.path();

    command::TestConnection(desktop, settings, QuickSessions());
    EXPECT_EQ(desktop.TakeBoxTexts(), QStringList{"Connection OK."});

    RemotePickerState picker;
    command::PickRemoteFolder(desktop, settings, [&] {
        return SelectFTPFolder(desktop, settings, QuickSessions(), picker, [](Form2& form) {
            const auto rows = form.ListView1->findItems("reports/", Qt::MatchExactly);
            if (rows.size() == 1) {
                form.ListView1->setCurrentItem(rows[0]);
                form.ListView1_DblClick();
            }
            form.PushButton2->click();
        });
    });
    EXPECT_EQ(settings.remoteFolder, "/reports/");

    LocalFileList local;
    const std::pair<const char*, QByteArray> uploads[] = {
        {"big.xls", big}, {"a b.xlsx", small}, {"e.xls", QByteArray()}};
    for (const auto& [name, bytes] : uploads) {
        WriteFile(up.filePath(name), bytes);
        local.AddFile(up.filePath(name));
    }
    TestPointer pointer;
    command::UploadLocalFiles(desktop, settings, local, pointer, QuickSessions());
    RemoteFileList remote;
    ModelView remoteView{remote.Model()};
    EXPECT_EQ(RefreshAndTickAll(desktop, settings, remote, remoteView),
              (QStringList{"reports/a b.xlsx", "reports/big.xls", "reports/e.xls",
                           "reports/folder.xls", "reports/old.xls"}));
    command::DownloadTickedFiles(desktop, settings, remote, QuickSessions());
    EXPECT_EQ(desktop.TakeBoxes(),
              (std::vector<ShownBox>{
                  DoneBox(),
                  DoneBox(),
                  {QStringLiteral("Error downloading file..reports/folder.xls"),
                   QStringLiteral("Error Downloading File"), MsgIcon::Exclamation, MsgButtons::Ok},
                  DoneBox()}));
    for (const auto& [name, bytes] :
         {std::pair{"big.xls", big}, std::pair{"a b.xlsx", small}, std::pair{"e.xls", QByteArray()},
          std::pair{"old.xls", old}}) {
        EXPECT_EQ(ReadFile(server->Root() + "/reports/" + name), bytes) << name;
        EXPECT_EQ(ReadFile(down.filePath(QStringLiteral("reports/") + name)), bytes) << name;
    }
    // Each of the five sessions asked for TLS (pyftpdlib servers tell what they heard).
    const QStringList heard = server->ReceivedCommands();
    if (!heard.isEmpty()) {
        EXPECT_GE(heard.filter(QRegularExpression("^AUTH ")).size(), 5);
    }

    if (!wire)
        GTEST_SKIP() << "the wire was not recorded: " << noCapture.toStdString();
    wire->Stop();
    EXPECT_EQ(wire->Drops(), 0u);
    EXPECT_GT(wire->Bytes(), 2 * big.size());
    for (const QByteArray& secret : {server->User().toUtf8(), server->Password().toUtf8()})
        EXPECT_EQ(wire->Holds(secret), !kind.loginHidden) << secret.toStdString();
    for (const QByteArray& bytes : {big.left(64), big.right(64), small.left(64), old.left(64)})
        EXPECT_EQ(wire->Holds(bytes), !kind.filesHidden) << bytes.left(16).toHex().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, EveryServer, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
