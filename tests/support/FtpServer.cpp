/*
 * Starts, queries and stops FTP servers for tests. On non-Windows builds, FtpServerStarter makes
 * the work and root folders and reserves a run of free data ports. It then spawns either the
 * Python script with a named variant, or vsftpd with a generated configuration and a system user,
 * and polls until the server greets on its control port. On Windows builds the same calls become
 * requests to a server broker whose connection is kept in broker_. Status queries read files the
 * server writes into the work folder, and the destructor stops the server processes.
 */
#include "tests/support/FtpServer.h"

#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>
#include <QtGlobal>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

using serverprocess::ReadAll;

namespace {

const char* const kPython = "/usr/bin/python3";
const char* const kVsftpd = "/usr/sbin/vsftpd";
const char* const kVsftpdUser = "calvftp";
const char* const kVsftpdPam = "/etc/pam.d/calvanta-test-ftp";
const char* const kOpenssl = "/usr/bin/openssl";
// Milliseconds allowed for each startup wait, shared by the port-file and greeting phases.
const int kReadyMs = 10000;

}  // namespace

#ifndef Q_OS_WIN

using namespace serverprocess;

struct FtpServerStarter {
    // Returns null when the folders cannot be made, or, with a test failure, when no run of free
    // ports is found.
    static std::unique_ptr<FtpServer> NewServer(const QString& user, const QString& password) {
        std::unique_ptr<FtpServer> server(new FtpServer);
        if (!server->MakeFolders(QStringLiteral("calvanta-ftp"), user, password))
            return nullptr;
        // dataPorts_ holds the first port of a run of kDataPortCount; DataPorts() gives its first
        // and last port.
        server->dataPorts_ = FreePortRun(FtpServer::kDataPortCount);
        if (server->dataPorts_ == 0) {
            ADD_FAILURE() << "no free ports for the server's data connections";
            return nullptr;
        }
        return server;
    }

    // Waits until the server announced its port (pyftpdlib) and greets on it.
    static bool WaitReady(FtpServer& s, const QString& portFile, bool greets) {
        // One timer covers both phases, so waiting for the port file and for the greeting together
        // stay within kReadyMs.
        QElapsedTimer timer;
        timer.start();
        while (s.port_ == 0) {
            // A missing or half-written port file reads as 0, so the loop retries every 20 ms
            // until it gets a positive port, the process ends or time runs out.
            const int port = ReadAll(portFile).trimmed().toInt();
            if (port > 0) {
                s.port_ = port;
            } else if (Ended(static_cast<pid_t>(s.pid_)) || timer.elapsed() > kReadyMs) {
                return false;
            } else {
                QThread::msleep(20);
            }
        }
        // With greets false, Probe is told not to expect a greeting; the "silent" variant starts
        // this way.
        while (!Probe(s.host_, s.port_, greets, timer, kReadyMs)) {
            if (Ended(static_cast<pid_t>(s.pid_)) || timer.elapsed() > kReadyMs)
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    // Runs ftpserver.py for `s` and waits until it greets: on `port`, or on an ephemeral port
    // when it is 0. A TLS variant gets a new certificate when asked or when it has none yet.
    static bool LaunchPy(FtpServer& s, const QString& variant, int port, bool newCertificate) {
        const QString& work = s.workDir_;
        const QString portFile = work + QStringLiteral("/port");
        const QString log = work + QStringLiteral("/server.log");
        // The old port file is removed and port_ zeroed so that a restart cannot pick up the
        // previous run's port.
        QFile::remove(portFile);
        s.port_ = 0;
        const auto [firstDataPort, lastDataPort] = s.DataPorts();
        QStringList command{
            kPython,           CALVANTA_TEST_SERVERS_DIR "/ftpserver.py",
            "--root",          s.root_,
            "--user",          s.user_,
            "--password",      s.password_,
            "--variant",       variant,
            "--portfile",      portFile,
            "--sessionfile",   work + "/sessions",
            "--logdir",        work,
            "--host",          s.host_,
            "--port",          QString::number(port),
            "--passive-ports", QStringLiteral("%1-%2").arg(firstDataPort).arg(lastDataPort)};
        if (variant.startsWith(QLatin1String("tls"))) {
            // An existing certificate is reused unless a new one is asked for, so a restart can
            // keep the same CertificateSha256.
            if ((newCertificate || !QFile::exists(work + "/cert.pem")) && !MakeCertificate(work)) {
                ADD_FAILURE() << "cannot make a certificate with " << kOpenssl;
                return false;
            }
            command << "--certfile" << work + "/cert.pem"
                    << "--keyfile" << work + "/key.pem";
        }
        s.pid_ = Spawn(command, log);
        // Startup also counts as failed when the open sessions do not settle at zero, or when a
        // fixed port was asked for and the server took another. The failure message includes the
        // server log.
        if (s.pid_ == 0 || !WaitReady(s, portFile, variant != QLatin1String("silent")) ||
            !s.WaitForOpenSessions(0) || (port != 0 && s.port_ != port)) {
            ADD_FAILURE() << "FTP test server (variant \"" << variant.toStdString()
                          << "\") did not come up:\n"
                          << ReadAll(log).toStdString();
            return false;
        }
        return true;
    }

    static std::unique_ptr<FtpServer> StartPy(const QString& variant, const QString& host) {
        auto server = NewServer(QStringLiteral("calvanta"), QStringLiteral("s3cret pass"));
        if (!server)
            return nullptr;
        server->host_ = host;
        // Port 0 lets the server pick an ephemeral port; the first start always makes a new
        // certificate.
        if (!LaunchPy(*server, variant, 0, true))
            return nullptr;
        return server;
    }

    static bool Restart(FtpServer& s, const QString& variant, bool newCertificate) {
        // The vsftpd server is recognised by its system user name.
        if (s.user_ == QLatin1String(kVsftpdUser)) {
            ADD_FAILURE() << "only a pyftpdlib test server can be restarted";
            return false;
        }
        // The old port is kept, and the relaunch waits until that port can be bound again before
        // asking for it. LaunchPy fails if the server comes up on a different port.
        const int port = s.port_;
        Stop(static_cast<pid_t>(s.pid_));
        s.pid_ = 0;
        if (!WaitListenable(s.host_, port, kReadyMs)) {
            ADD_FAILURE() << "port " << port << " stayed taken after the FTP test server stopped";
            return false;
        }
        return LaunchPy(s, variant, port, newCertificate);
    }

    static bool PrepareVsftpdUser(const QString& password) {
        // vsftpd enters the home folder before the configured login folder: it must exist.
        if (!PrepareSystemUser(kVsftpdUser, QStringLiteral("/"), password))
            return false;
        const QByteArray pam =
            "auth required pam_unix.so\naccount required pam_unix.so\n"
            "session required pam_permit.so\n";
        // The PAM file is rewritten only when its contents differ from the expected text.
        return ReadAll(QString::fromLatin1(kVsftpdPam)) == pam ||
               WriteAll(QString::fromLatin1(kVsftpdPam), pam);
    }

    static std::unique_ptr<FtpServer> StartVsftpd(bool tls) {
        if (!FtpServer::VsftpdUnavailableReason().isEmpty())
            return nullptr;
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        auto server = NewServer(QString::fromLatin1(kVsftpdUser), QStringLiteral("s3cretpass"));
        if (!server)
            return nullptr;
        if (!PrepareVsftpdUser(server->password_)) {
            ADD_FAILURE() << "cannot prepare the system user " << kVsftpdUser << " for vsftpd";
            return nullptr;
        }
        // The server's user must reach the login folder; the folder for chroot's use stays empty.
        ::chmod(QFile::encodeName(server->workDir_).constData(), 0755);
        const QString empty = server->workDir_ + QStringLiteral("/empty");
        QDir().mkpath(empty);
        server->GiveRootToServerUser();
        const int pasv = server->dataPorts_;
        const int pasvLast = server->DataPorts().second;
        int port = 0;
        // Up to 50 tries for a control port outside the reserved data-port run; both 0 and a port
        // inside the run keep the loop going.
        for (int attempt = 0; attempt < 50 && (port == 0 || (port >= pasv && port <= pasvLast));
             ++attempt) {
            port = FreePortRun(1);
        }
        if (port == 0) {
            ADD_FAILURE() << "no free port for vsftpd";
            return nullptr;
        }
        QString tlsText;
        if (tls) {
            if (!MakeCertificate(server->workDir_)) {
                ADD_FAILURE() << "cannot make a certificate with " << kOpenssl;
                return nullptr;
            }
            // vsftpd's own cipher list is one that OpenSSL 3 no longer offers.
            tlsText = QStringLiteral(
                          "ssl_enable=YES\nrsa_cert_file=%1/cert.pem\n"
                          "rsa_private_key_file=%1/key.pem\nssl_ciphers=HIGH\n")
                          .arg(server->workDir_);
        }
        const QString config = server->workDir_ + QStringLiteral("/vsftpd.conf");
        const QString text = QStringLiteral(
                                 "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
                                 "listen_port=%1\nbackground=NO\nanonymous_enable=NO\n"
                                 "local_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
                                 "chroot_local_user=YES\nallow_writeable_chroot=YES\n"
                                 "local_root=%2\npasv_enable=YES\npasv_min_port=%3\n"
                                 "pasv_max_port=%4\npasv_address=127.0.0.1\n"
                                 "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                                 "secure_chroot_dir=%5\npam_service_name=%6\n"
                                 "xferlog_enable=YES\nvsftpd_log_file=%7\n"
                                 "connect_from_port_20=NO\n"
                                 // Its own greeting, which names it.
                                 "max_clients=0\nmax_per_ip=0\nutf8_filesystem=YES\n")
                                 .arg(port)
                                 .arg(server->root_)
                                 .arg(pasv)
                                 .arg(pasvLast)
                                 .arg(empty)
                                 .arg(QFileInfo(QString::fromLatin1(kVsftpdPam)).fileName())
                                 .arg(server->workDir_ + QStringLiteral("/vsftpd.log"));
        WriteAll(config, (text + tlsText).toUtf8());
        const QString log = server->workDir_ + QStringLiteral("/server.log");
        server->pid_ = Spawn({QString::fromLatin1(kVsftpd), config}, log);
        server->port_ = port;
        QElapsedTimer timer;
        timer.start();
        bool ready = false;
        // A pid of 0 means the spawn failed: the loop is skipped and ready stays false.
        while (server->pid_ != 0 && !Ended(static_cast<pid_t>(server->pid_)) &&
               timer.elapsed() < kReadyMs) {
            if ((ready = Probe(server->host_, port, true, timer, kReadyMs)))
                break;
            QThread::msleep(20);
        }
        if (!ready) {
            ADD_FAILURE() << "vsftpd did not come up:\n" << ReadAll(log).toStdString();
            return nullptr;
        }
        return server;
    }
};

std::unique_ptr<FtpServer> FtpServer::StartPy(const QString& variant, const QString& host) {
    return FtpServerStarter::StartPy(variant, host);
}

std::unique_ptr<FtpServer> FtpServer::StartVsftpd(bool tls) {
    return FtpServerStarter::StartVsftpd(tls);
}

bool FtpServer::Restart(const QString& variant, bool newCertificate) {
    return FtpServerStarter::Restart(*this, variant, newCertificate);
}

QString FtpServer::Ipv6UnavailableReason() {
    // Binding a stream socket to ::1 on port 0 is enough to tell whether IPv6 loopback works; the
    // socket is closed either way.
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok ? QString() : QStringLiteral("this machine has no IPv6 loopback (::1)");
}

QString FtpServer::VsftpdUnavailableReason() {
    // vsftpd logs in a system user, so these tests need an effective user id of 0.
    if (::geteuid() != 0) {
        return QStringLiteral("vsftpd tests need root (it logs in a system user)");
    }
    if (::access(kVsftpd, X_OK) != 0) {
        return QStringLiteral("vsftpd is not installed");
    }
    return QString();
}

FtpServer::~FtpServer() {
    // The extra pids are stored as text and parsed back to numbers here.
    Stop(static_cast<pid_t>(pid_));
    for (const QString& extra : extraPids_) {
        Stop(static_cast<pid_t>(extra.toLongLong()));
    }
    // A non-empty CALVANTA_KEEP_SERVER_FILES keeps the work folder for inspection after the test.
    if (!workDir_.isEmpty() && qEnvironmentVariableIsEmpty("CALVANTA_KEEP_SERVER_FILES")) {
        QDir(workDir_).removeRecursively();
    }
}

void FtpServer::GiveRootToServerUser() const {
    // Only the vsftpd server's root is handed to its system user; pyftpdlib servers keep it
    // unchanged.
    if (user_ == QLatin1String(kVsftpdUser))
        GiveToUser(root_, kVsftpdUser);
}

#else

using namespace serverprocess;

struct FtpServerStarter {
    static std::unique_ptr<FtpServer> Start(const QList<QByteArray>& request) {
        if (!FtpServer::ServersUnavailableReason().isEmpty())
            return nullptr;
        const quintptr broker = ConnectToBroker();
        const QList<QByteArray> answer = AskBroker(broker, request);
        // A good broker reply is "ok" followed by six fields, of which answer[2] is the first data
        // port.
        if (answer.size() != 7 || answer[0] != "ok") {
            CloseBroker(broker);
            // A "none" reply returns null without a test failure; any other bad reply fails the
            // test and shows the broker's text.
            if (answer.value(0) != "none") {
                ADD_FAILURE() << "the server broker did not start the server ("
                              << request.join(' ').toStdString() << "):\n"
                              << answer.value(1).toStdString();
            }
            return nullptr;
        }
        std::unique_ptr<FtpServer> server(new FtpServer);
        server->broker_ = broker;
        server->TakeBrokerAnswer(answer, 1, 3);
        server->dataPorts_ = answer[2].toInt();
        return server;
    }
};

std::unique_ptr<FtpServer> FtpServer::StartPy(const QString& variant, const QString& host) {
    auto server = FtpServerStarter::Start({"py", variant.toUtf8(), host.toUtf8()});
    if (server)
        server->host_ = host;
    return server;
}

std::unique_ptr<FtpServer> FtpServer::StartVsftpd(bool tls) {
    return FtpServerStarter::Start({"vsftpd", tls ? "1" : "0"});
}

bool FtpServer::Restart(const QString& variant, bool newCertificate) {
    const QList<QByteArray> answer =
        AskBroker(broker_, {"restart", variant.toUtf8(), newCertificate ? "1" : "0"});
    if (answer.value(0) != "ok") {
        ADD_FAILURE() << "the server broker did not restart the server:\n"
                      << answer.value(1).toStdString();
        return false;
    }
    return true;
}

QString FtpServer::VsftpdUnavailableReason() {
    const QString reason = ServersUnavailableReason();
    // BrokerReasons holds the vsftpd reason at index 1 and the IPv6 reason at index 2; the general
    // reason takes precedence.
    return reason.isEmpty() ? QString::fromUtf8(BrokerReasons().value(1)) : reason;
}

QString FtpServer::Ipv6UnavailableReason() {
    const QString reason = ServersUnavailableReason();
    return reason.isEmpty() ? QString::fromUtf8(BrokerReasons().value(2)) : reason;
}

FtpServer::~FtpServer() {
    AskBroker(broker_, {"stop"});  // the broker answers once the server is gone
    CloseBroker(broker_);
}

void FtpServer::GiveRootToServerUser() const {
    AskBroker(broker_, {"give"});
}

#endif

bool FtpServer::UnderWine() {
#ifdef Q_OS_WIN
    // Wine's ntdll exports its version; Windows' does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

QString FtpServer::ServersUnavailableReason() {
#ifdef Q_OS_WIN
    // On Windows the servers are reachable only when the broker has answered with its reasons.
    if (serverprocess::BrokerReasons().isEmpty()) {
        return QStringLiteral(
            "the test FTP servers are Linux programs (python3 with pyftpdlib, vsftpd); a test "
            "program built for Windows reaches them only through the server broker that "
            "scripts/windows/test.sh starts, and none answers at CALVANTA_TEST_SERVER_BROKER");
    }
    return QString();
#else
    return QString();
#endif
}

int FtpServer::OpenSessions() const {
    bool ok = false;
    // Gives -1 when the sessions file is missing or not a number, so the result is never confused
    // with zero open sessions.
    const int n = ReadAll(workDir_ + QStringLiteral("/sessions")).trimmed().toInt(&ok);
    return ok ? n : -1;
}

QStringList FtpServer::ReceivedCommands() const {
    return QString::fromUtf8(ReadAll(workDir_ + QStringLiteral("/commands.log")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList FtpServer::StoredUploads() const {
    // Lines from transfers.log are merged with uploads parsed from vsftpd's log. For example, an
    // OK UPLOAD line for "/a.xls" becomes "complete a.xls", and a FAIL line becomes "incomplete
    // a.xls".
    QStringList stored = QString::fromUtf8(ReadAll(workDir_ + QStringLiteral("/transfers.log")))
                             .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // vsftpd's own log: '... OK UPLOAD: Client "127.0.0.1", "/a.xls", 10 bytes, ...', or
    // FAIL UPLOAD for a transfer it did not complete.
    static const QRegularExpression upload(
        QStringLiteral("(OK|FAIL) UPLOAD: Client \"[^\"]*\", \"/([^\"]*)\""));
    const QString log = QString::fromUtf8(ReadAll(workDir_ + QStringLiteral("/vsftpd.log")));
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = upload.match(line);
        if (m.hasMatch()) {
            stored << (m.captured(1) == QLatin1String("OK") ? QStringLiteral("complete ")
                                                            : QStringLiteral("incomplete ")) +
                          m.captured(2);
        }
    }
    return stored;
}

QByteArray FtpServer::CertificateSha256() const {
    const QByteArray pem = ReadAll(workDir_ + QStringLiteral("/cert.pem"));
    const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    // Only the first certificate in the file is hashed, and the result is empty when either marker
    // is missing or the markers are out of order.
    const qsizetype from = pem.indexOf(begin);
    const qsizetype to = pem.indexOf("-----END CERTIFICATE-----");
    if (from < 0 || to < from)
        return QByteArray();
    // The base64 text between the markers decodes to the DER bytes that are hashed.
    const QByteArray der =
        QByteArray::fromBase64(pem.mid(from + begin.size(), to - from - begin.size()));
    return QCryptographicHash::hash(der, QCryptographicHash::Sha256);
}

bool FtpServer::WaitForOpenSessions(int count, int timeoutMs) const {
    QElapsedTimer timer;
    timer.start();
    // Polls every 20 ms. A missing sessions file reads as -1, which never equals a count of zero
    // or more, so the wait runs until the timeout.
    while (OpenSessions() != count) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}
