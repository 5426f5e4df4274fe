#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

#include "tests/support/ServerEndpoint.h"

// A real FTP server on 127.0.0.1 with an ephemeral port, started for a test and stopped by PID
// when this object goes. Start() waits for the server's greeting (with a deadline) and fails the
// test when the server does not come up. Passive data connections use a run of 20 ports
// (DataPorts()) below the kernel's ephemeral range. TLS servers get a self-signed certificate
// made for them (with the openssl command) in their own folder. Restart() stands a server that
// changed since a client's last session (new certificate, TLS gone) on the same port. The SFTP
// server (OpenSSH's sshd) has a class of the same shape: SftpServer (tests/support/SftpServer.h).
class FtpServer : public ServerEndpoint {
  public:
    // pyftpdlib (run by /usr/bin/python3 from tests/support/servers/ftpserver.py). `variant`
    // selects a behaviour:
    //   ""              ordinary server, MLSD offered; folder "readonly/" refuses uploads (550)
    //   "cutdata:N"     the data connection of an upload or download is cut after N bytes
    //   "stalldata:N"   the data connection of a listing or download sends N bytes, then nothing
    //                   more, and stays open
    //   "refusedata"    EPSV and PASV name a port on which nothing listens: every data
    //                   connection is refused
    //   "fail451"       an upload receives all its data, then the final reply is 451
    //   "silent"        accepts TCP connections and never greets
    //   "stallreply"    greets, refuses AUTH, answers USER and PASS, then never answers again
    //                   (so a login, which also asks PWD, fails on the reply time limit)
    //   "stallafterlogin" greets, refuses AUTH, answers USER, PASS, PWD and FEAT, then never
    //                   answers again (a login succeeds; the next listing or transfer hits the
    //                   time limit)
    //   "handlist"      no MLSD; LIST returns hand-written Unix and DOS lines (see the script)
    //   "lsignored"     greets as proftpd does, but LIST drops ls options ("-a") unread and
    //                   leaves out names beginning with a dot; MLSD as usual
    //   "homedir"       the login folder is /home/u, which is Root() + "/home/u"
    //   "rawnames"      names pass as the file system's bytes, also bytes that are not UTF-8
    //                   (a Latin-1 "M\xe4rz.xls" is listed and fetched by those bytes)
    //   "winnames"      the root holds, from the start, files whose names a Windows disk cannot
    //                   take as they stand ("CON.xls", "book.xls ", "a?b.xls", "dots./in.xls", ...)
    //                   and a few it can ("book.xls", "COM10.xls"), each holding its own path's
    //                   UTF-8 bytes (WINDOWS_NAMES in the script): a test program under Wine
    //                   could not write them through drive Z:
    //   "nopwd"         PWD is refused: the server names no current folder
    //   "idle:S"        a control connection idle for S seconds is ended with a 421 reply
    //   "endless"       no MLSD; LIST streams listing lines without end
    //   "slow"          data connections read and write 256 KiB a second with a small receive
    //                   window, as over a slow link (pyftpdlib's throttled data handler)
    //   "trickle"       no MLSD; LIST sends 20 lines every 0.2 s, 300 times; RETR 64 bytes every
    //                   0.2 s, 300 times
    //   "tls"           pyftpdlib's TLS handler: explicit TLS (AUTH TLS or SSL, PBSZ, PROT P) on
    //                   the control and data connections; plain FTP for a client that does not
    //                   ask for TLS. Needs python3-openssl. Its data connections let the
    //                   client's TLS handshake start before the transfer command (pyftpdlib's
    //                   own would close such a connection; curl starts the handshake at once).
    //   "tls-stock"     pyftpdlib's TLS handlers exactly as Debian ships them (TLS_FTPHandler,
    //                   TLS_DTPHandler), with the same certificate and logs as "tls". A data
    //                   connection under PROT P whose client begins the TLS handshake before the
    //                   transfer command is closed by the server: curl's listings and downloads
    //                   fail that way (exit code 13 or 35), while TLS on the control connection
    //                   alone (PROT C) works.
    //   "tlsbreak:control" as "tls", but after accepting AUTH (234) it answers the client's TLS
    //                   handshake with a line of text and ends the connection; a plain login
    //                   works
    //   "tlsbreak:data" as "tls", but the TLS handshake of every data connection under PROT P
    //                   fails (the server closes it and answers 522); plain transfers work
    //   "tlsbreak:data-required" as "tlsbreak:data", but a login without TLS is refused (550),
    //                   so that plain FTP gets nothing through either
    // Every variant except "silent" answers AUTH: pyftpdlib's plain handler and the raw
    // variants refuse it (500), the TLS variants accept it.
    // `host` is the address the server listens on: "127.0.0.1" or "::1" (see
    // Ipv6UnavailableReason()).
    // The server's files are removed at the end unless CALVANTA_KEEP_SERVER_FILES is set (its
    // log is server.log beside the root folder).
    static std::unique_ptr<FtpServer> StartPy(const QString& variant = QString(),
                                              const QString& host = QStringLiteral("127.0.0.1"));
    // vsftpd: LIST only, no MLSD. Needs root (it runs with a system user); when it cannot be
    // started the test is skipped with a message. With `tls`, ssl_enable=YES and vsftpd's
    // defaults for it: AUTH TLS or SSL, logins and data connections must be encrypted, and each
    // data connection must resume the control connection's TLS session (require_ssl_reuse).
    //
    // Changes to the machine, made at the first start and left in place for later runs (every
    // other file of the fixture lives in the server's own temporary folder):
    //   - the system user `calvftp` (useradd --system, no home folder, shell /usr/sbin/nologin),
    //     whose password each start sets with chpasswd; vsftpd logs the tests in as this user;
    //   - the PAM service file /etc/pam.d/calvanta-test-ftp (pam_unix for auth and account),
    //     which vsftpd's pam_service_name names.
    // To remove both: `userdel calvftp && rm /etc/pam.d/calvanta-test-ftp` (as root).
    static std::unique_ptr<FtpServer> StartVsftpd(bool tls = false);
    // Stops this pyftpdlib server (ending every session) and starts it again as `variant` on the
    // same host, port, data ports, root, user and password, as a server that changed since a
    // client last saw it. A TLS variant keeps the certificate it had unless `newCertificate`
    // (a variant without TLS, such as "", makes it a server that no longer offers TLS). Files
    // under Root() and the logs behind ReceivedCommands() and StoredUploads() are kept. Waits
    // (with a deadline) for the port to be free and for the new server to greet; false, with a
    // test failure, when it did not come up. Not for vsftpd.
    bool Restart(const QString& variant, bool newCertificate = false);
    // The SHA-256 digest (32 bytes) of the certificate a TLS server presents now, as a client
    // computes its fingerprint; empty for a server that has none.
    QByteArray CertificateSha256() const;
    // Why StartVsftpd() cannot run here (not root, vsftpd missing), or empty when it can. Tests
    // skip with this text when StartVsftpd() returns nullptr.
    static QString VsftpdUnavailableReason();
    // Why no server can listen on ::1 here (the machine has no IPv6 loopback), or empty.
    static QString Ipv6UnavailableReason();
    // Why no test server can be started on this platform at all, or empty when they can. Tests
    // that need one begin with SKIP_WITHOUT_TEST_SERVERS(). A Windows test program cannot start
    // the servers itself (they are Linux programs); under Wine it asks a server broker
    // (tests/support/broker, started by scripts/windows/test.sh) listening on 127.0.0.1 at the
    // port named by CALVANTA_TEST_SERVER_BROKER, and the servers' files are seen through Wine's
    // drive Z:.
    static QString ServersUnavailableReason();
    // Whether this is a Windows test program running under Wine (not on Windows itself).
    static bool UnderWine();

    ~FtpServer();

    // The first and last port of the passive data connections.
    std::pair<int, int> DataPorts() const { return {dataPorts_, dataPorts_ + kDataPortCount - 1}; }

    // The number of control connections the server holds open right now (pyftpdlib variants
    // only; -1 for vsftpd). The fixture's own readiness probe is gone by the time Start returns.
    int OpenSessions() const;
    // Every command line the server received so far, in order (pyftpdlib variants only; a line
    // that arrived with a CR or LF inside shows as two lines, as the server read it).
    QStringList ReceivedCommands() const;
    // The uploads the server stored so far: "complete NAME" or "incomplete NAME" (an aborted
    // upload), NAME relative to Root().
    QStringList StoredUploads() const;
    // Waits (at most timeoutMs) until OpenSessions() equals `count`; true when it did.
    bool WaitForOpenSessions(int count, int timeoutMs = 5000) const;
    // vsftpd logs in as a system user: hands every file under Root() that the test created to
    // that user, so that the server may read and overwrite them. No-op for pyftpdlib.
    void GiveRootToServerUser() const;

  private:
    FtpServer() = default;
    friend struct FtpServerStarter;
    static constexpr int kDataPortCount = 20;
    qint64 pid_ = 0;
    int dataPorts_ = 0;
    QStringList extraPids_;
    // Windows: the connection to the server broker that started this server for the test
    // program (see ServersUnavailableReason); the server lives as long as the connection.
    quintptr broker_ = 0;
};

// Skips the running test where no test server can be started (ServersUnavailableReason).
#define SKIP_WITHOUT_TEST_SERVERS()                                              \
    do {                                                                         \
        if (!FtpServer::ServersUnavailableReason().isEmpty())                    \
            GTEST_SKIP() << FtpServer::ServersUnavailableReason().toStdString(); \
    } while (false)

// A test suite that shares one ordinary pyftpdlib server (server_), started before its first test
// and stopped after its last; each test is skipped where no server can run.
class SharedServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = FtpServer::StartPy().release(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        SKIP_WITHOUT_TEST_SERVERS();
        ASSERT_TRUE(server_);
    }
    static inline FtpServer* server_ = nullptr;
};
