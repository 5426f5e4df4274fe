#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fstream>
#include <iostream>
#include <numeric>

#include "base/LocalPaths.h"
#include "base/ProgramEnd.h"
#include "ftp/FtpSession.h"
#include "tests/support/FtpServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"

namespace {

const FtpTimeouts kShort{3, 3, 3};

std::unique_ptr<FtpSession> LoggedIn(const FtpServer& server, FtpTimeouts timeouts = kShort) {
    auto session = std::make_unique<FtpSession>(timeouts);
    EXPECT_TRUE(session->Open());
    EXPECT_TRUE(
        session->Connect(server.Host(), server.PortText(), server.User(), server.Password()));
    return session;
}

// An upload's source over bytes in memory.
FtpSession::UploadSource SourceOf(const QByteArray& bytes) {
    return [bytes, at = qsizetype{0}](char* into, qint64 size) mutable {
        const qsizetype n = std::min<qsizetype>(size, bytes.size() - at);
        std::copy_n(bytes.constData() + at, n, into);
        at += n;
        return qint64{n};
    };
}

QStringList Names(const std::optional<std::vector<FtpEntry>>& entries) {
    QStringList out;
    if (entries) {
        for (const FtpEntry& e : *entries)
            out << e.name + (e.isDirectory ? "/" : "");
    }
    out.sort();
    return out;
}

QStringList FolderContents(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

int UnusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
#ifdef _WIN32
    ::closesocket(fd);
#else
    ::close(fd);
#endif
    return ntohs(addr.sin_port);
}

class FtpSessionTest : public SharedServerTest {
  protected:
    QTemporaryDir local_;
};

TEST_F(FtpSessionTest, LoginOutcomes) {
    FtpSession session(kShort);
    EXPECT_FALSE(
        session.Connect(server_->Host(), server_->PortText(), server_->User(), server_->Password()))
        << "no login before Open";
    EXPECT_EQ(session.LastFailure().kind, FtpFailureKind::NotSent);
    ASSERT_TRUE(session.Open());
    EXPECT_FALSE(session.Connect(server_->Host(), server_->PortText(), server_->User(), "wrong"));
    EXPECT_FALSE(session.IsConnected());
    EXPECT_EQ(session.LastFailure().kind, FtpFailureKind::Refused);
    EXPECT_EQ(session.LastFailure().replyCode, 530);
    EXPECT_TRUE(session.LastFailure().reply.startsWith("530 "));
    EXPECT_FALSE(session.LastFailure().detail.isEmpty()) << "curl's own text";
    EXPECT_FALSE(session.Connect("127.0.0.1", QString::number(UnusedPort()), server_->User(),
                                 server_->Password()));
    EXPECT_EQ(session.LastFailure().kind, FtpFailureKind::NoConnection);
    EXPECT_FALSE(session.Connect("calvanta-test.invalid", server_->PortText(), server_->User(),
                                 server_->Password()));
    EXPECT_EQ(session.LastFailure().kind, FtpFailureKind::NoConnection);
    EXPECT_FALSE(session.Connect("", server_->PortText(), server_->User(), server_->Password()));
    EXPECT_FALSE(
        session.Connect("127.0.0.1/x", server_->PortText(), server_->User(), server_->Password()));
    EXPECT_EQ(session.LastFailure().kind, FtpFailureKind::NotSent);
    EXPECT_TRUE(session.Connect(server_->Host(), server_->PortText(), server_->User(),
                                server_->Password()));
    EXPECT_TRUE(session.IsConnected());
    EXPECT_EQ(session.LastFailure().kind, FtpFailureKind::None);
    EXPECT_EQ(session.CurrentDirectory(), "/");
    session.Close();
    EXPECT_FALSE(session.IsOpen());
    EXPECT_FALSE(session.IsConnected());
    session.Close();  // twice is harmless
}

TEST_F(FtpSessionTest, OneControlConnectionForTheWholeSession) {
    {
        auto session = LoggedIn(*server_);
        EXPECT_TRUE(session->List("", "*.*"));
        EXPECT_TRUE(session->List("readonly/", "*.*"));
        EXPECT_EQ(server_->OpenSessions(), 1);
        session->Close();
        EXPECT_TRUE(server_->WaitForOpenSessions(0));
    }
    {
        auto session = LoggedIn(*server_);
        EXPECT_TRUE(server_->WaitForOpenSessions(1));
    }  // the destructor closes it too
    EXPECT_TRUE(server_->WaitForOpenSessions(0));
}

TEST_F(FtpSessionTest, ListsNamesThatNeedEscaping) {
    const QString dir = server_->Root() + "/list";
#ifdef Q_OS_WIN
    const QString sure = "100% sure.xls";  // Windows cannot write a "?" into the server's folder
#else
    const QString sure = "100% sure?.xls";
#endif
    const QStringList files{"a#b.xls", sure, QStringLiteral("Übersicht 2013.xlsx"), "plain.txt"};
    for (const QString& f : files)
        WriteFile(dir + "/" + f, "x");
    QDir().mkpath(dir + "/sub folder #1");
    WriteFile(dir + "/sub folder #1/inner.xls", "x");
    auto session = LoggedIn(*server_);
    EXPECT_EQ(Names(session->List("list/", "*.*")),
              (QStringList{sure, "a#b.xls", "plain.txt", "sub folder #1/",
                           QStringLiteral("Übersicht 2013.xlsx")}));
    EXPECT_EQ(Names(session->List("list/", "*.XLS")), (QStringList{sure, "a#b.xls"}));
    EXPECT_EQ(Names(session->List("list/sub folder #1/", "*.*")), QStringList{"inner.xls"});
    EXPECT_EQ(Names(session->List("/list/sub folder #1/", "*.*")), QStringList{"inner.xls"});
    EXPECT_TRUE(session->List("list/sub folder #1/", "none*.*")->empty());
    EXPECT_FALSE(session->List("no such folder/", "*.*"));
    EXPECT_EQ(session->LastFailure().kind, FtpFailureKind::Refused);
    EXPECT_EQ(session->LastFailure().replyCode, 550);
    // The session is still usable after a failed listing.
    EXPECT_EQ(Names(session->List("list/sub folder #1/", "*.*")), QStringList{"inner.xls"});
}

TEST_F(FtpSessionTest, GetFileReplacesTheTargetOnlyWhenTheFileArrived) {
    const QByteArray content = SomeBytes(300 * 1024 + 7);
    WriteFile(server_->Root() + "/get/new data #1.xls", content);
    WriteFile(server_->Root() + "/get/empty.xls", QByteArray());
    const QString target = local_.filePath("target.xls");
    WriteFile(target, "old content");
    auto session = LoggedIn(*server_);

    EXPECT_FALSE(session->GetFile("get/missing.xls", target));
    EXPECT_EQ(session->LastFailure().kind, FtpFailureKind::Refused);
    EXPECT_EQ(ReadFile(target), "old content");
    EXPECT_EQ(FolderContents(local_.path()), QStringList{"target.xls"});

    EXPECT_TRUE(session->GetFile("get/new data #1.xls", target));
    EXPECT_EQ(ReadFile(target), content);

    EXPECT_TRUE(session->GetFile("get/empty.xls", local_.filePath("empty.xls")));
    EXPECT_EQ(ReadFile(local_.filePath("empty.xls")), QByteArray());
    EXPECT_EQ(FolderContents(local_.path()), (QStringList{"empty.xls", "target.xls"}));

    EXPECT_FALSE(session->GetFile("get/empty.xls", local_.filePath("no folder/x.xls")));
    EXPECT_EQ(session->LastFailure().kind, FtpFailureKind::LocalFile);

#ifndef Q_OS_WIN  // Windows files have no permission bits for others to lose
    // A private file stays private when a download replaces it.
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_TRUE(session->GetFile("get/empty.xls", target));
    EXPECT_EQ(QFileInfo(target).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
#endif

    // The longest names the local folder takes download too: the partial file's name does not
    // grow with them.
    const QString longest = QString(251, QLatin1Char('n')) + ".xls";
    WriteFile(server_->Root() + "/get/" + longest, "long");
    EXPECT_TRUE(session->GetFile("get/" + longest, local_.filePath(longest)));
    EXPECT_EQ(ReadFile(local_.filePath(longest)), "long");
}

TEST_F(FtpSessionTest, PushedUploadArrivesByteForByte) {
    const QByteArray content = SomeBytes(200 * 1024 + 333);
    auto session = LoggedIn(*server_);
    ASSERT_TRUE(session->OpenForWrite(QStringLiteral("Übersicht #2.xls"), SourceOf(content)));
    for (qsizetype at = 0; at < content.size(); at += 1024) {
        ASSERT_TRUE(session->Write(std::min<qsizetype>(1024, content.size() - at)));
    }
    EXPECT_TRUE(session->CloseWrite());
    EXPECT_EQ(ReadFile(server_->Root() + QStringLiteral("/Übersicht #2.xls")), content);

    // An empty file, and a second upload on the same session replacing the first.
    ASSERT_TRUE(session->OpenForWrite(QStringLiteral("Übersicht #2.xls"), SourceOf({})));
    EXPECT_TRUE(session->CloseWrite());
    EXPECT_EQ(ReadFile(server_->Root() + QStringLiteral("/Übersicht #2.xls")), QByteArray());
    EXPECT_FALSE(session->CloseWrite()) << "nothing open";
    EXPECT_FALSE(session->Write(1)) << "nothing open";
    EXPECT_FALSE(session->OpenForWrite(QStringLiteral("x.xls"), nullptr)) << "no source";

    // Writes of every size, across the bounds of curl's send buffer, in order; what the source
    // holds past the last write goes with the close.
    const qint64 writes[] = {1024, 3000, 700, 70000, 150000, 65536, 2048, 1, 0, 4096};
    const QByteArray whole =
        SomeBytes(8 * std::accumulate(std::begin(writes), std::end(writes), qint64{0}) + 5000);
    ASSERT_TRUE(session->OpenForWrite(QStringLiteral("room.xls"), SourceOf(whole)));
    for (int round = 0; round < 8; ++round) {
        for (const qint64 size : writes)
            ASSERT_TRUE(session->Write(size));
    }
    EXPECT_TRUE(session->CloseWrite());
    EXPECT_EQ(ReadFile(server_->Root() + QStringLiteral("/room.xls")), whole);

    // A source that cannot give the bytes written (it fails, or it ends first) fails the write
    // and the close, and the server does not keep the part as the file; the next upload opens.
    const struct {
        FtpSession::UploadSource source;
        qint64 written;
    } shortSources[] = {{[](char*, qint64) { return qint64{-1}; }, 1024},
                        {SourceOf({}), 1024},
                        {SourceOf("abc"), 4}};
    for (const auto& failing : shortSources) {
        ASSERT_TRUE(session->OpenForWrite(QStringLiteral("short.xls"), failing.source));
        EXPECT_FALSE(session->Write(failing.written));
        EXPECT_EQ(session->LastFailure().kind, FtpFailureKind::LocalFile);
        EXPECT_FALSE(session->CloseWrite());
        EXPECT_EQ(session->LastFailure().kind, FtpFailureKind::LocalFile);
    }
    EXPECT_EQ(server_->StoredUploads().filter(QStringLiteral("short.xls")),
              QStringList(3, QStringLiteral("incomplete short.xls")));
}

TEST_F(FtpSessionTest, RefusedUploadCannotBeOpened) {
    auto session = LoggedIn(*server_);
    EXPECT_FALSE(session->OpenForWrite("readonly/x.xls", SourceOf("x")));
    EXPECT_EQ(session->LastFailure().kind, FtpFailureKind::Refused);
    EXPECT_FALSE(QFile::exists(server_->Root() + "/readonly/x.xls"));
    EXPECT_FALSE(session->OpenForWrite("no such folder/x.xls", SourceOf("x")));
    // The session goes on working.
    ASSERT_TRUE(session->OpenForWrite("after.xls", SourceOf("abc")));
    EXPECT_TRUE(session->Write(3));
    EXPECT_TRUE(session->CloseWrite());
    EXPECT_EQ(ReadFile(server_->Root() + "/after.xls"), "abc");
}

TEST(FtpSessionFaults, CutDataConnectionFailsTheTransfer) {
    SKIP_WITHOUT_TEST_SERVERS();
    auto server = FtpServer::StartPy("cutdata:100000");
    ASSERT_TRUE(server);
    QTemporaryDir local;
    WriteFile(server->Root() + "/big.xls", SomeBytes(1024 * 1024));
    const QString target = local.filePath("big.xls");
    WriteFile(target, "kept");
    auto session = LoggedIn(*server);
    EXPECT_FALSE(session->GetFile("big.xls", target));
    // The file's size was announced: its data connection ended before the last byte.
    EXPECT_EQ(session->LastFailure().kind, FtpFailureKind::ConnectionLost);
    EXPECT_EQ(ReadFile(target), "kept");
    EXPECT_EQ(FolderContents(local.path()), QStringList{"big.xls"});

    ASSERT_TRUE(session->OpenForWrite("up.xls", SourceOf(QByteArray(16 * 1024 * 1024, 'x'))));
    int failedAt = -1;
    for (int i = 0; i < 16 * 1024 && failedAt < 0; ++i) {
        if (!session->Write(1024))
            failedAt = i;
    }
    EXPECT_GE(failedAt, 0) << "no write failed in 16 MiB";
    EXPECT_FALSE(session->CloseWrite());
}

TEST(FtpSessionFaults, FailureReplyAfterTheDataFailsTheClose) {
    SKIP_WITHOUT_TEST_SERVERS();
    auto server = FtpServer::StartPy("fail451");
    ASSERT_TRUE(server);
    auto session = LoggedIn(*server);
    ASSERT_TRUE(session->OpenForWrite("up.xls", SourceOf(QByteArray(100 * 1024, 'x'))));
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(session->Write(1024));
    EXPECT_FALSE(session->CloseWrite());
}

TEST(FtpSessionFaults, UnresponsiveServersEndWithinTheTimeLimits) {
    SKIP_WITHOUT_TEST_SERVERS();
    int hookCalls = 0;
    for (const char* variant : {"silent", "stallreply"}) {
        auto server = FtpServer::StartPy(variant);
        ASSERT_TRUE(server);
        FtpSession session({2, 2, 2});
        session.SetWaitHook([&] { ++hookCalls; });
        ASSERT_TRUE(session.Open());
        EXPECT_FALSE(
            session.Connect(server->Host(), server->PortText(), server->User(), server->Password()))
            << variant;
        EXPECT_EQ(session.LastFailure().kind, FtpFailureKind::TimedOut) << variant;
    }
    EXPECT_GT(hookCalls, 20) << "the wait hook runs about every 50 ms";

    auto server = FtpServer::StartPy("stallafterlogin");
    ASSERT_TRUE(server);
    QTemporaryDir local;
    auto session = LoggedIn(*server, {2, 2, 2});
    EXPECT_FALSE(session->List("", "*.*"));
    EXPECT_EQ(session->LastFailure().kind, FtpFailureKind::TimedOut);
    EXPECT_FALSE(session->GetFile("a.xls", local.filePath("a.xls")));
    EXPECT_EQ(session->LastFailure().kind, FtpFailureKind::TimedOut);
    EXPECT_TRUE(FolderContents(local.path()).isEmpty());

    // Closing a logged-in session whose server no longer answers (not even QUIT).
    auto idle = LoggedIn(*server, {2, 2, 2});
    idle->Close();
    EXPECT_FALSE(idle->IsOpen());

    // A listing whose lines come steadily (7 KB a second, for a minute) ends at its own limit; a
    // download whose bytes come at 320 a second is stalled, and leaves nothing behind.
    auto trickle = FtpServer::StartPy("trickle");
    ASSERT_TRUE(trickle);
    auto listing = LoggedIn(*trickle, {2, 2, 2, 3});
    EXPECT_FALSE(listing->List("", "*.*"));
    EXPECT_EQ(listing->LastFailure().kind, FtpFailureKind::TimedOut);
    WriteFile(trickle->Root() + "/a.xls", QByteArray(300 * 64, 'x'));
    auto download = LoggedIn(*trickle, {2, 2, 2, 3});
    EXPECT_FALSE(download->GetFile("a.xls", local.filePath("a.xls")));
    EXPECT_EQ(download->LastFailure().kind, FtpFailureKind::TimedOut);
    EXPECT_TRUE(FolderContents(local.path()).isEmpty());
}

// The program can end in the middle of a download (the main window closed): the clean-up that
// runs then removes the partial file, and nothing is left beside the target.
TEST(FtpSessionFaults, ProgramEndDuringADownloadLeavesNoPartialFile) {
    SKIP_WITHOUT_TEST_SERVERS();
    auto server = FtpServer::StartPy("stallafterlogin");
    ASSERT_TRUE(server);
    QTemporaryDir local;
    auto session = LoggedIn(*server, {2, 2, 2});
    QStringList seenWhileWaiting;
    session->SetWaitHook([&] {
        if (seenWhileWaiting.isEmpty()) {
            seenWhileWaiting = FolderContents(local.path());
            RunCleanupActions();
        }
    });
    EXPECT_FALSE(session->GetFile("a.xls", local.filePath("a.xls")));
    ASSERT_EQ(seenWhileWaiting.size(), 1) << "the download writes into one temporary file";
    EXPECT_TRUE(seenWhileWaiting[0].endsWith(".part"));
    EXPECT_TRUE(FolderContents(local.path()).isEmpty());
}

TEST(FtpSessionFaults, ConnectionTheServerEndedWhileIdleIsTakenUpAgain) {
    // The server ends a control connection idle for a moment (pyftpdlib checks about once a
    // second) with a 421 reply.
    SKIP_WITHOUT_TEST_SERVERS();
    auto server = FtpServer::StartPy("idle:0.5");
    ASSERT_TRUE(server);
    WriteFile(server->Root() + "/a.xls", "abc");
    auto session = LoggedIn(*server);
    ASSERT_TRUE(server->WaitForOpenSessions(0, 8000)) << "the server did not end the connection";
    EXPECT_EQ(Names(session->List("", "*.*")), (QStringList{"a.xls", "readonly/"}));
    ASSERT_TRUE(server->WaitForOpenSessions(0, 8000));
    ASSERT_TRUE(session->OpenForWrite("b.xls", SourceOf("xyz")));
    EXPECT_TRUE(session->Write(3));
    EXPECT_TRUE(session->CloseWrite());
    EXPECT_EQ(ReadFile(server->Root() + "/b.xls"), "xyz");
}

TEST(FtpSessionServers, HandWrittenListWithoutMlsd) {
    SKIP_WITHOUT_TEST_SERVERS();
    auto server = FtpServer::StartPy("handlist");
    ASSERT_TRUE(server);
    auto session = LoggedIn(*server);
    EXPECT_EQ(Names(session->List("", "*.*")),
              (QStringList{"../", "./", "data/", "dosdata/", "link.xls", "linkdir", "no group.xlsx",
                           "nogroup dir/", "plain.xls", "report 2014.xls", "two  spaces.xls"}));
    EXPECT_EQ(Names(session->List("data/", "*.xls")),
              (QStringList{"link.xls", "plain.xls", "report 2014.xls", "two  spaces.xls"}));
}

// The peak resident memory of this process since `Reset`, in MiB.
struct PeakMemory {
    static void Reset() {
        QFile clear("/proc/self/clear_refs");
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
    static double Status(const char* field) {
        QFile status("/proc/self/status");
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(field))
                return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024;
        }
        return 0;
    }
};

// AddressSanitizer keeps freed memory aside (up to 256 MiB by default) to catch its use after the
// free: the lines read and dropped while the listing arrives stay counted in the peak there.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kFreedMemoryKeptMiB = 256;
#else
constexpr double kFreedMemoryKeptMiB = 0;
#endif

// Paths reach the server as they are: "../" is the login folder's parent, for a listing and for
// an upload (curl drops such segments unless told not to).
TEST(FtpSessionServers, ParentOfTheLoginFolderIsReached) {
    SKIP_WITHOUT_TEST_SERVERS();
    auto server = FtpServer::StartPy("homedir");
    ASSERT_TRUE(server);
    WriteFile(server->Root() + "/home/u/mine.xls", "m");
    WriteFile(server->Root() + "/home/theirs.xls", "t");
    auto session = LoggedIn(*server);
    EXPECT_EQ(Names(session->List("../", "*.xls")), QStringList{"theirs.xls"});
    ASSERT_TRUE(session->OpenForWrite("../up.xls", SourceOf("abc")));
    ASSERT_TRUE(session->Write(3));
    EXPECT_TRUE(session->CloseWrite());
    EXPECT_EQ(ReadFile(server->Root() + "/home/up.xls"), "abc");
}

TEST(FtpSessionServers, EndlessListingFailsWithinBoundedMemory) {
    SKIP_WITHOUT_TEST_SERVERS();
    auto server = FtpServer::StartPy("endless");
    ASSERT_TRUE(server);
    auto session = LoggedIn(*server, {3, 10, 10});
    PeakMemory::Reset();
    const double before = PeakMemory::Status("VmRSS:");
    EXPECT_FALSE(session->List("", "*.*"));
    EXPECT_EQ(session->LastFailure().kind, FtpFailureKind::TooLarge);
    EXPECT_LT(PeakMemory::Status("VmHWM:") - before, 300.0 + kFreedMemoryKeptMiB);
    // The session goes on: the next request logs in again.
    EXPECT_TRUE(session->OpenForWrite("after.xls", SourceOf({})));
    EXPECT_TRUE(session->CloseWrite());
}

TEST(FtpSessionServers, Vsftpd) {
    auto server = FtpServer::StartVsftpd();
    if (!server)
        GTEST_SKIP() << FtpServer::VsftpdUnavailableReason().toStdString();
    const QByteArray content = SomeBytes(150 * 1024);
    WriteFile(server->Root() + "/sub dir/a b.xls", content);
    WriteFile(server->Root() + "/sub dir/.d.xls", "x");
    WriteFile(server->Root() + QStringLiteral("/Übersicht 2013.xlsx"), "x");
    WriteFile(server->Root() + "/-la/inside.xls", "x");
    QStringList rootNames{"-la/", "sub dir/", QStringLiteral("Übersicht 2013.xlsx")};
#ifndef Q_OS_WIN
    // A folder and a file named in Latin-1, by a server that does not name in UTF-8.
    const QByteArray march = QFile::encodeName(server->Root()) + "/M\xe4rz";
    ASSERT_EQ(::mkdir(march.constData(), 0777), 0);
    ::chmod(march.constData(), 0777);
    std::ofstream(march + "/Bericht \xe4.xls", std::ios::binary) << content.toStdString();
    rootNames << QStringLiteral("M\xdce4rz/");
    rootNames.sort();
#endif
    server->GiveRootToServerUser();
    QTemporaryDir local;
    auto session = LoggedIn(*server);
    EXPECT_EQ(session->CurrentDirectory(), "/");
    EXPECT_EQ(Names(session->List("", "*.*")), rootNames);
    // A folder that is not there lists empty, and is no reason to stop naming dot-named files.
    EXPECT_EQ(Names(session->List("not there/", "*.*")), QStringList{});
    EXPECT_EQ(Names(session->List("sub dir/", "*.*")), (QStringList{".d.xls", "a b.xls"}));
    // vsftpd reads a LIST argument that starts with "-" as ls options.
    EXPECT_EQ(Names(session->List("-la/", "*.*")), QStringList{"inside.xls"});
    EXPECT_TRUE(session->GetFile("sub dir/a b.xls", local.filePath("a.xls")));
    EXPECT_EQ(ReadFile(local.filePath("a.xls")), content);
    ASSERT_TRUE(session->OpenForWrite("sub dir/copy #1.xls", SourceOf(content)));
    for (qsizetype at = 0; at < content.size(); at += 1024) {
        ASSERT_TRUE(session->Write(1024));
    }
    EXPECT_TRUE(session->CloseWrite());
    EXPECT_EQ(ReadFile(server->Root() + "/sub dir/copy #1.xls"), content);
#ifndef Q_OS_WIN
    // The folder opens, and the file comes by its name (its local name has the bytes as Latin-1
    // characters). An upload builds its address the same way.
    const QString name = QStringLiteral("Bericht \xdce4.xls");
    EXPECT_EQ(Names(session->List(QStringLiteral("M\xdce4rz/"), "*.*")), QStringList{name});
    EXPECT_TRUE(session->GetFile(QStringLiteral("M\xdce4rz/") + name,
                                 *DownloadTarget(local.path(), name, u'/')));
    EXPECT_EQ(ReadFile(local.filePath(QStringLiteral("Bericht \u00e4.xls"))), content);
#endif
}

}  // namespace

namespace {

// A login asks for TLS by its standard name first and asks nothing the command may not use: the
// features (FEAT, for MLSD) are asked once, before the first listing, and a login that lists
// nothing never asks them.
TEST(FtpSessionWire, LoginAsksOnlyWhatTheCommandUses) {
    SKIP_WITHOUT_TEST_SERVERS();
    for (const char* variant : {"", "tls"}) {
        SCOPED_TRACE(variant);
        auto server = FtpServer::StartPy(variant);
        ASSERT_TRUE(server);
        auto session = LoggedIn(*server);
        const QStringList login = server->ReceivedCommands();
        const QStringList auths = login.filter(QRegularExpression("^AUTH "));
        ASSERT_FALSE(auths.isEmpty());
        EXPECT_EQ(auths.front(), "AUTH TLS") << login.join(" | ").toStdString();
        EXPECT_EQ(auths.size(), variant == std::string("tls") ? 1 : 2) << "TLS accepted at once";
        EXPECT_TRUE(login.filter(QRegularExpression("^FEAT")).isEmpty())
            << login.join(" | ").toStdString();
        EXPECT_TRUE(session->List("", "*.*"));
        EXPECT_TRUE(session->List("", "*.*"));
        const QStringList heard = server->ReceivedCommands();
        EXPECT_EQ(heard.filter(QRegularExpression("^FEAT")).size(), 1);
        // MLSD offered and asked by both listings (a third when a data connection's TLS failed
        // and the listing went again with clear data, as Wine's Schannel does now and then).
        EXPECT_GE(heard.filter(QRegularExpression("^MLSD")).size(), 2);
    }
}

// Only a TLS that fails sends a session on in plain FTP: a refused login or a refused first
// transfer over TLS is never tried again in clear (the server hears one login, over TLS).
TEST(FtpSessionTls, RefusalsOverTlsAreNotRetriedInPlain) {
    auto server = FtpServer::StartPy("tls");
    ASSERT_TRUE(server);
    struct Case {
        const char* what;
        std::function<bool(FtpSession&)> run;  // true when each step went as expected
    };
    const QString local = QDir::tempPath() + "/calvanta-never-written.xls";
    const Case cases[] = {
        {"wrong password",
         [&](FtpSession& s) {
             return !s.Connect(server->Host(), server->PortText(), server->User(), "wrong") &&
                    s.LastFailure().kind == FtpFailureKind::Refused;
         }},
        {"missing file first",
         [&](FtpSession& s) {
             return s.Connect(server->Host(), server->PortText(), server->User(),
                              server->Password()) &&
                    !s.GetFile("missing.xls", local) && s.List("", EveryName()).has_value();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (FtpServer::UnderWine() && c.what == std::string("missing file first")) {
            // Seen under Wine: after a download the server refused, the next data connection's
            // TLS fails (curl: receive error after 125), which the session rightly takes for
            // broken data TLS. Linux with OpenSSL lists over TLS as expected.
            std::cout << "[ SKIPPED  ] " << c.what
                      << ": Wine's Schannel fails the TLS of the data connection that follows a "
                         "refused one\n";
            continue;
        }
        const qsizetype before = server->ReceivedCommands().size();
        FtpSession session(kShort);
        ASSERT_TRUE(session.Open());
        EXPECT_TRUE(c.run(session));
        session.Close();
        const QStringList heard = server->ReceivedCommands().mid(before);
        EXPECT_EQ(heard.filter(QRegularExpression("^AUTH ")).size(), 1)
            << heard.join(" | ").toStdString();
        EXPECT_EQ(heard.filter(QRegularExpression("^PASS ")).size(), 1);
    }
}

}  // namespace
