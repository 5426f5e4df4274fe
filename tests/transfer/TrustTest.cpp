#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>

#include "base/KnownServers.h"
#include "base/SettingsBackend.h"
#include "base/SettingsStore.h"
#include "ftp/ServerIdentity.h"
#include "ftp/TestConnection.h"
#include "locallist/LocalFileList.h"
#include "remotepicker/Form2.h"
#include "remotepicker/SelectFTPFolder.h"
#include "tests/support/SftpServer.h"
#include "tests/transfer/TransferTestKit.h"
#include "transfer/Download.h"
#include "transfer/Upload.h"

// Who answers: the program remembers each TLS or SSH server it reached (in a real settings file)
// and, when the server is no longer what it was, asks before the password is sent.
namespace {

// Seen under Wine: its Schannel vouches for any certificate, a self-signed one included, so a TLS
// server is remembered as one the system vouches for, and a new certificate passes as well.
// Whether Windows itself asks is a check of docs/windows.md's list.
bool SystemVouchesForAnyCertificate() {
    return FtpServer::UnderWine();
}

class Trust : public ::testing::Test {
  protected:
    void SetUp() override { SKIP_WITHOUT_TEST_SERVERS(); }

    FtpSessionFactory Sessions() {
        return [this] {
            auto session = std::make_unique<FtpSession>(FtpTimeouts{5, 5, 5});
            session->SetKnownServers(&known);
            return session;
        };
    }
    // "Test Connection" with `answer` for a question; the texts of the boxes it showed (a
    // question as "?" and its text checked here).
    QStringList TestConnection(const TestSettings& settings, MsgAnswer answer = MsgAnswer::No) {
        desktop.answers = {answer};
        command::TestConnection(desktop, settings, Sessions());
        QStringList shown;
        for (const ShownBox& box : desktop.TakeBoxes()) {
            if (box.buttons == MsgButtons::Ok) {
                shown << box.text;
                continue;
            }
            EXPECT_EQ(box.buttons, MsgButtons::YesNoDefaultNo);
            EXPECT_EQ(box.icon, MsgIcon::Exclamation);
            EXPECT_EQ(box.title, "Calvanta");
            EXPECT_TRUE(box.text.contains(settings.host)) << box.text.toStdString();
            question = box.text;
            shown << "?";
        }
        desktop.answers.clear();
        return shown;
    }

    FakeDesktop desktop;
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("Marrowick.ini")};
    std::unique_ptr<SettingsBackend> section = store.Section("Known Servers");
    KnownServers known{
        [this](const QString& key) { return section->Text(key).value_or(""); },
        [this](const QString& key, const QString& text) { return section->Store(key, text); }};
    QString question;
};

const QStringList kOk{"Connection OK."};
const QStringList kRefused{"Could not connect."};

// A TLS server reached before, restarted as it is, with a new certificate, or without TLS: the
// same one logs in silently; otherwise the user is asked before the password goes, No sends
// nothing, Yes goes on and remembers the new state.
TEST_F(Trust, ChangedTlsServerIsAskedAboutBeforeThePassword) {
    if (SystemVouchesForAnyCertificate())
        GTEST_SKIP() << "Wine's Schannel vouches for a self-signed certificate";
    const struct {
        const char* what;
        const char* restartAs;
        bool newCertificate;
        MsgAnswer answer;
        QStringList shown;
        bool passwordSent;
    } cases[] = {
        {"same certificate", "tls", false, MsgAnswer::No, kOk, true},
        {"new certificate, No", "tls", true, MsgAnswer::No, {"?", "Could not connect."}, false},
        {"new certificate, Yes", "tls", true, MsgAnswer::Yes, {"?", "Connection OK."}, true},
        {"TLS gone, No", "", false, MsgAnswer::No, {"?", "Could not connect."}, false},
        {"TLS gone, Yes", "", false, MsgAnswer::Yes, {"?", "Connection OK."}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = FtpServer::StartPy("tls");
        ASSERT_TRUE(server);
        const TestSettings settings = SettingsFor(*server);
        ASSERT_EQ(TestConnection(settings), kOk) << "met for the first time: trusted";
        ASSERT_TRUE(server->Restart(c.restartAs, c.newCertificate));
        const qsizetype before = server->ReceivedCommands().size();
        EXPECT_EQ(TestConnection(settings, c.answer), c.shown);
        const QStringList heard = server->ReceivedCommands().mid(before);
        EXPECT_EQ(!heard.filter(QRegularExpression("^PASS ")).isEmpty(), c.passwordSent)
            << heard.join(" | ").toStdString();
        if (c.newCertificate) {
            EXPECT_TRUE(question.contains(FingerprintText(server->CertificateSha256())))
                << question.toStdString();
        }
        // What Yes let in is what is remembered: the next login asks nothing.
        if (c.answer == MsgAnswer::Yes) {
            EXPECT_EQ(TestConnection(settings), kOk);
        }
    }
}

// A server that accepts AUTH and then breaks the handshake gets no login at all (before, the
// session went on in plain FTP, password and all); a new server's own certificate is trusted on
// its first use and remembered by its key.
TEST_F(Trust, BrokenHandshakeGetsNoPasswordAndFirstUseIsRemembered) {
    if (SystemVouchesForAnyCertificate())
        GTEST_SKIP() << "Wine's Schannel vouches for a self-signed certificate";
    auto broken = FtpServer::StartPy("tlsbreak:control");
    ASSERT_TRUE(broken);
    EXPECT_EQ(TestConnection(SettingsFor(*broken)), kRefused);
    EXPECT_TRUE(broken->ReceivedCommands().filter(QRegularExpression("^(USER|PASS) ")).isEmpty())
        << broken->ReceivedCommands().join(" | ").toStdString();

    auto server = FtpServer::StartPy("tls");
    ASSERT_TRUE(server);
    EXPECT_EQ(TestConnection(SettingsFor(*server)), kOk);
    const auto remembered = known.Find("ftp", server->Host(), server->Port());
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->sha256, server->CertificateSha256());
    EXPECT_FALSE(remembered->keyPin.isEmpty());
}

// An SFTP server is reached by "sftp://" before its name; its host key is remembered, and a new
// one is asked about before the password is tried (No: no attempt at all).
TEST_F(Trust, SftpHostKeyIsRememberedAndAChangeIsAskedAbout) {
    if (!SftpServer::UnavailableReason().isEmpty())
        GTEST_SKIP() << SftpServer::UnavailableReason().toStdString();
    auto server = SftpServer::Start();
    ASSERT_TRUE(server);
    TestSettings settings;
    settings.host = "sftp://" + server->Host();
    settings.port = server->PortText();
    settings.user = server->User();
    settings.password = server->Password();
    EXPECT_EQ(TestConnection(settings), kOk);
    EXPECT_EQ(server->PasswordAttempts(), 1);
    ASSERT_TRUE(server->Restart(true));
    EXPECT_EQ(TestConnection(settings, MsgAnswer::No), QStringList({"?", "Could not connect."}));
    EXPECT_TRUE(question.contains("SHA256:" +
                                  server->HostKeySha256().toBase64(QByteArray::OmitTrailingEquals)))
        << question.toStdString();
    EXPECT_EQ(server->PasswordAttempts(), 1) << "No: the password was not tried";
    EXPECT_EQ(TestConnection(settings, MsgAnswer::Yes), QStringList({"?", "Connection OK."}));
    EXPECT_EQ(TestConnection(settings), kOk);
    EXPECT_EQ(server->PasswordAttempts(), 3);
}

// Every command works over SFTP as over FTP: the upload, "Refresh List" with the spreadsheet
// filter, the download through its partial file, and the picker's folders, byte for byte.
TEST_F(Trust, CommandsWorkOverSftpAsOverFtp) {
    if (!SftpServer::UnavailableReason().isEmpty())
        GTEST_SKIP() << SftpServer::UnavailableReason().toStdString();
    auto server = SftpServer::Start();
    ASSERT_TRUE(server);
    const QByteArray old = SomeBytes(5000), big = SomeBytes(300000);
    WriteFile(server->Root() + "/reports/old.xls", old);
    WriteFile(server->Root() + "/reports/notes.txt", "not listed");
    server->GiveRootToServerUser();
    TestSettings settings;
    settings.host = "sftp://" + server->Host();
    settings.port = server->PortText();
    settings.user = server->User();
    settings.password = server->Password();
    QTemporaryDir up, down;
    settings.localFolder = down.path();

    RemotePickerState picker;
    command::PickRemoteFolder(desktop, settings, [&] {
        return SelectFTPFolder(desktop, settings, Sessions(), picker, [](Form2& form) {
            const auto rows = form.ListView1->findItems("reports/", Qt::MatchExactly);
            EXPECT_EQ(form.ListView1->topLevelItemCount(), 1) << "folders only, no . or ..";
            if (rows.size() == 1) {
                form.ListView1->setCurrentItem(rows[0]);
                form.ListView1_DblClick();
            }
            form.PushButton2->click();
        });
    });
    EXPECT_EQ(settings.remoteFolder, "/reports/");

    LocalFileList local;
    WriteFile(up.filePath("big.xls"), big);
    local.AddFile(up.filePath("big.xls"));
    TestPointer pointer;
    command::UploadLocalFiles(desktop, settings, local, pointer, Sessions());
    EXPECT_EQ(local.StatusAt(1), "uploading 100%");
    RemoteFileList remote;
    ModelView remoteView{remote.Model()};
    command::RefreshRemoteList(desktop, settings, remote, Sessions());
    QStringList rows;
    for (int row = 1; row <= remote.RowCount(); ++row) {
        rows << remote.TextAt(row);
        Tick(remoteView, row);
    }
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"reports/big.xls", "reports/old.xls"}));
    command::DownloadTickedFiles(desktop, settings, remote, Sessions());
    EXPECT_EQ(desktop.TakeBoxTexts(), QStringList(3, "Done."));
    EXPECT_EQ(ReadFile(server->Root() + "/reports/big.xls"), big);
    EXPECT_EQ(ReadFile(down.filePath("reports/big.xls")), big);
    EXPECT_EQ(ReadFile(down.filePath("reports/old.xls")), old);
}

}  // namespace
