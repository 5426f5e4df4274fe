#include "tests/support/FtpServer.h"

#include <gtest/gtest.h>
#include <QtGlobal>
#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <string>
#include <vector>

namespace {

const char* const kPython = "/usr/bin/python3";
const char* const kVsftpd = "/usr/sbin/vsftpd";
const char* const kVsftpdUser = "calvftp";
const char* const kVsftpdPam = "/etc/pam.d/calvanta-test-ftp";
const char* const kOpenssl = "/usr/bin/openssl";
const int kReadyMs = 10000;

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

#ifndef Q_OS_WIN

namespace {

bool WriteAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Starts a program in a process group of its own (so that its children can be stopped with
// it), stdout and stderr into `logPath`. Returns its PID, or 0.
pid_t Spawn(const QStringList& command, const QString& logPath) {
    std::vector<std::string> args;
    for (const QString& a : command) {
        args.push_back(a.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int log = ::open(QFile::encodeName(logPath).constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || null < 0) {
        if (log >= 0)
            ::close(log);
        if (null >= 0)
            ::close(null);
        return 0;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // no server outlives a crashed test program
        ::dup2(null, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid > 0)
        ::setpgid(pid, pid);
    ::close(log);
    ::close(null);
    return pid < 0 ? 0 : pid;
}

// Whether the child has ended (and is reaped).
bool Ended(pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
}

// One running process as /proc tells it: its id, its parent and its command name.
struct Process {
    pid_t pid;
    pid_t parent;
    QByteArray name;
};

std::vector<Process> Processes() {
    std::vector<Process> all;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& e : entries) {
        bool ok = false;
        const pid_t p = e.toInt(&ok);
        if (!ok)
            continue;
        const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(p));
        const int open = stat.indexOf('(');
        const int close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1)
            all.push_back(
                {p, static_cast<pid_t>(fields[1].toInt()), stat.mid(open + 1, close - open - 1)});
    }
    return all;
}

// Every process below `pid` (children before the master ends, since they are handed to another
// parent afterwards).
std::vector<pid_t> Descendants(pid_t pid) {
    const std::vector<Process> all = Processes();
    std::vector<pid_t> found{pid};
    for (size_t i = 0; i < found.size(); ++i) {
        for (const Process& p : all) {
            if (p.parent == found[i])
                found.push_back(p.pid);
        }
    }
    found.erase(found.begin());
    return found;
}

// vsftpd's session processes are handed to the nearest subreaper when their parent goes; this
// test program is one (set in StartVsftpd), so it reaps those that have ended.
void ReapVsftpdOrphans() {
    for (const Process& p : Processes()) {
        if (p.name == "vsftpd" && p.parent == ::getpid()) {
            ::waitpid(p.pid, nullptr, WNOHANG);
        }
    }
}

// Stops the server: its children and its process group first, then the master itself, SIGTERM
// and after a grace period SIGKILL.
void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    const std::vector<pid_t> children = Descendants(pid);
    for (pid_t c : children)
        ::kill(c, SIGTERM);
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    QElapsedTimer timer;
    timer.start();
    while (!Ended(pid) && timer.elapsed() < 3000) {
        QThread::msleep(20);
    }
    for (pid_t c : children)
        ::kill(c, SIGKILL);
    ::kill(-pid, SIGKILL);
    if (!Ended(pid)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ReapVsftpdOrphans();
}

sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// A TCP socket connected to host:port (an IPv4 or IPv6 literal), or -1.
int ConnectTo(const QString& host, int port) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    sockaddr_in v4 = Loopback(port);
    const bool ipv6 = ::inet_pton(AF_INET6, host.toLatin1().constData(), &v6.sin6_addr) == 1;
    if (!ipv6 && ::inet_pton(AF_INET, host.toLatin1().constData(), &v4.sin_addr) != 1)
        return -1;
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok =
        fd >= 0 && (ipv6 ? ::connect(fd, reinterpret_cast<sockaddr*>(&v6), sizeof v6)
                         : ::connect(fd, reinterpret_cast<sockaddr*>(&v4), sizeof v4)) == 0;
    if (!ok && fd >= 0)
        ::close(fd);
    return ok ? fd : -1;
}

// Connects to host:port and, unless `greetingExpected` is false, waits for a line starting with
// "220". Gives up at the deadline.
bool Probe(const QString& host, int port, bool greetingExpected, const QElapsedTimer& since,
           int deadlineMs) {
    const int fd = ConnectTo(host, port);
    if (fd < 0)
        return false;
    bool ok = true;
    QByteArray got;
    while (greetingExpected && !got.contains('\n')) {
        const qint64 left = deadlineMs - since.elapsed();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            ok = false;
            break;
        }
        char buf[256];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            ok = false;
            break;
        }
        got.append(buf, n);
    }
    ::close(fd);
    return ok && (!greetingExpected || got.startsWith("220"));
}

bool PortFree(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr = Loopback(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A run of `count` free ports below the kernel's ephemeral range (so that no outgoing
// connection takes one meanwhile). 0 when none was found.
int FreePortRun(int count) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int base = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(12000));
        bool all = true;
        for (int p = base; p < base + count && all; ++p) {
            all = PortFree(p);
        }
        if (all)
            return base;
    }
    return 0;
}

bool RunQuiet(const QStringList& command, const QByteArray& input = QByteArray()) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    QTemporaryDir logDir;
    std::vector<std::string> args;
    for (const QString& a : command)
        args.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[0], 0);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[0]);
    if (!input.isEmpty()) {
        [[maybe_unused]] const ssize_t n = ::write(fds[1], input.constData(), input.size());
    }
    ::close(fds[1]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A self-signed certificate and its key for a TLS server, made in `folder` (cert.pem, key.pem).
bool MakeCertificate(const QString& folder) {
    return RunQuiet({kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                     "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                     "/CN=localhost", "-keyout", folder + "/key.pem", "-out",
                     folder + "/cert.pem"});
}

}  // namespace

struct FtpServerStarter {
    static std::unique_ptr<FtpServer> NewServer(const QString& user, const QString& password) {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/calvanta-ftp-XXXXXX"));
        if (!dir.isValid()) {
            ADD_FAILURE() << "cannot create the server's temporary folder";
            return nullptr;
        }
        dir.setAutoRemove(false);
        std::unique_ptr<FtpServer> server(new FtpServer);
        server->workDir_ = dir.path();
        server->root_ = dir.path() + QStringLiteral("/root");
        server->user_ = user;
        server->password_ = password;
        server->dataPorts_ = FreePortRun(FtpServer::kDataPortCount);
        QDir().mkpath(server->root_);
        if (server->dataPorts_ == 0) {
            ADD_FAILURE() << "no free ports for the server's data connections";
            return nullptr;
        }
        return server;
    }

    // Waits until the server announced its port (pyftpdlib) and greets on it.
    static bool WaitReady(FtpServer& s, const QString& portFile, bool greets) {
        QElapsedTimer timer;
        timer.start();
        while (s.port_ == 0) {
            const int port = ReadAll(portFile).trimmed().toInt();
            if (port > 0) {
                s.port_ = port;
            } else if (Ended(static_cast<pid_t>(s.pid_)) || timer.elapsed() > kReadyMs) {
                return false;
            } else {
                QThread::msleep(20);
            }
        }
        while (!Probe(s.host_, s.port_, greets, timer, kReadyMs)) {
            if (Ended(static_cast<pid_t>(s.pid_)) || timer.elapsed() > kReadyMs)
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    static std::unique_ptr<FtpServer> StartPy(const QString& variant, const QString& host) {
        auto server = NewServer(QStringLiteral("calvanta"), QStringLiteral("s3cret pass"));
        if (!server)
            return nullptr;
        server->host_ = host;
        const QString& work = server->workDir_;
        const QString portFile = work + QStringLiteral("/port");
        const QString log = work + QStringLiteral("/server.log");
        const auto [firstDataPort, lastDataPort] = server->DataPorts();
        QStringList command{
            kPython,           CALVANTA_TEST_SERVERS_DIR "/ftpserver.py",
            "--root",          server->root_,
            "--user",          server->user_,
            "--password",      server->password_,
            "--variant",       variant,
            "--portfile",      portFile,
            "--sessionfile",   work + "/sessions",
            "--logdir",        work,
            "--host",          host,
            "--passive-ports", QStringLiteral("%1-%2").arg(firstDataPort).arg(lastDataPort)};
        if (variant.startsWith(QLatin1String("tls"))) {
            if (!MakeCertificate(work)) {
                ADD_FAILURE() << "cannot make a certificate with " << kOpenssl;
                return nullptr;
            }
            command << "--certfile" << work + "/cert.pem"
                    << "--keyfile" << work + "/key.pem";
        }
        server->pid_ = Spawn(command, log);
        if (server->pid_ == 0 ||
            !WaitReady(*server, portFile, variant != QLatin1String("silent")) ||
            !server->WaitForOpenSessions(0)) {
            ADD_FAILURE() << "FTP test server (variant \"" << variant.toStdString()
                          << "\") did not come up:\n"
                          << ReadAll(log).toStdString();
            return nullptr;
        }
        return server;
    }

    static bool PrepareVsftpdUser(const QString& password) {
        if (::getpwnam(kVsftpdUser) == nullptr) {
            RunQuiet({QStringLiteral("/usr/sbin/useradd"), QStringLiteral("--system"),
                      QStringLiteral("--no-create-home"), QStringLiteral("--home-dir"),
                      QStringLiteral("/"), QStringLiteral("--shell"),
                      QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(kVsftpdUser)});
        }
        const passwd* pw = ::getpwnam(kVsftpdUser);
        if (pw == nullptr)
            return false;
        // vsftpd enters the home folder before the configured login folder: it must exist.
        if (::access(pw->pw_dir, X_OK) != 0) {
            RunQuiet({QStringLiteral("/usr/sbin/usermod"), QStringLiteral("--home"),
                      QStringLiteral("/"), QString::fromLatin1(kVsftpdUser)});
        }
        const QByteArray pam =
            "auth required pam_unix.so\naccount required pam_unix.so\n"
            "session required pam_permit.so\n";
        if (ReadAll(QString::fromLatin1(kVsftpdPam)) != pam &&
            !WriteAll(QString::fromLatin1(kVsftpdPam), pam)) {
            return false;
        }
        const QByteArray line = QByteArray(kVsftpdUser) + ':' + password.toUtf8() + '\n';
        // Several test programs may set the password at once; chpasswd then meets a lock.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (RunQuiet({QStringLiteral("/usr/sbin/chpasswd")}, line))
                return true;
            QThread::msleep(100);
        }
        return false;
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

QString FtpServer::Ipv6UnavailableReason() {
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
    if (::geteuid() != 0) {
        return QStringLiteral("vsftpd tests need root (it logs in a system user)");
    }
    if (::access(kVsftpd, X_OK) != 0) {
        return QStringLiteral("vsftpd is not installed");
    }
    return QString();
}

FtpServer::~FtpServer() {
    Stop(static_cast<pid_t>(pid_));
    for (const QString& extra : extraPids_) {
        Stop(static_cast<pid_t>(extra.toLongLong()));
    }
    if (!workDir_.isEmpty() && qEnvironmentVariableIsEmpty("CALVANTA_KEEP_SERVER_FILES")) {
        QDir(workDir_).removeRecursively();
    }
}

void FtpServer::GiveRootToServerUser() const {
    const passwd* pw = ::getpwnam(kVsftpdUser);
    if (pw == nullptr || user_ != QLatin1String(kVsftpdUser))
        return;
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    std::vector<QString> paths{root_};
    for (size_t i = 0; i < paths.size(); ++i) {
        ::lchown(QFile::encodeName(paths[i]).constData(), uid, gid);
        const QFileInfoList children =
            QDir(paths[i]).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo& c : children) {
            if (c.isDir() && !c.isSymLink()) {
                paths.push_back(c.filePath());
            } else {
                ::lchown(QFile::encodeName(c.filePath()).constData(), uid, gid);
            }
        }
    }
}

#else

namespace {

const SOCKET kNoSocket = INVALID_SOCKET;
// How long a request to the broker may take: starting a server waits up to kReadyMs itself.
const DWORD kBrokerMs = 60000;

// A connection to the server broker, or kNoSocket (none is running, or it does not answer).
SOCKET ConnectToBroker() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    const int port = qEnvironmentVariableIntValue("CALVANTA_TEST_SERVER_BROKER");
    if (!started || port <= 0)
        return kNoSocket;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == kNoSocket ||
        ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (s != kNoSocket)
            closesocket(s);
        return kNoSocket;
    }
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&kBrokerMs),
                 sizeof kBrokerMs);
    return s;
}

// Sends one request (each field percent-encoded) and returns the answer's fields, decoded; empty
// when the broker did not answer in time.
QList<QByteArray> Ask(SOCKET s, const QList<QByteArray>& request) {
    QList<QByteArray> encoded;
    for (const QByteArray& field : request)
        encoded << field.toPercentEncoding();
    const QByteArray line = encoded.join(' ') + '\n';
    if (::send(s, line.constData(), static_cast<int>(line.size()), 0) != line.size())
        return {};
    QByteArray answer;
    char c = 0;
    while (::recv(s, &c, 1, 0) == 1 && c != '\n')
        answer.append(c);
    if (c != '\n')
        return {};
    QList<QByteArray> fields = answer.split(' ');
    for (QByteArray& field : fields)
        field = QByteArray::fromPercentEncoding(field);
    return fields;
}

// A Linux path as this Windows program sees it under Wine.
QString WinePath(const QByteArray& linuxPath) {
    return QStringLiteral("Z:") + QString::fromUtf8(linuxPath);
}

// The broker's "reasons", asked once per test program (they do not change while it runs): why
// vsftpd cannot run there, why ::1 cannot be served. Empty when no broker answers.
const QList<QByteArray>& BrokerReasons() {
    static const QList<QByteArray> reasons = [] {
        const SOCKET s = ConnectToBroker();
        QList<QByteArray> answer;
        if (s != kNoSocket) {
            answer = Ask(s, {"reasons"});
            closesocket(s);
        }
        return answer.size() == 3 && answer[0] == "ok" ? answer : QList<QByteArray>();
    }();
    return reasons;
}

}  // namespace

struct FtpServerStarter {
    static std::unique_ptr<FtpServer> Start(const QList<QByteArray>& request) {
        if (!FtpServer::ServersUnavailableReason().isEmpty())
            return nullptr;
        const SOCKET s = ConnectToBroker();
        const QList<QByteArray> answer = s == kNoSocket ? QList<QByteArray>() : Ask(s, request);
        if (answer.size() != 7 || answer[0] != "ok") {
            if (s != kNoSocket)
                closesocket(s);
            if (answer.value(0) != "none") {
                ADD_FAILURE() << "the server broker did not start the server ("
                              << request.join(' ').toStdString() << "):\n"
                              << answer.value(1).toStdString();
            }
            return nullptr;
        }
        std::unique_ptr<FtpServer> server(new FtpServer);
        server->broker_ = static_cast<quintptr>(s);
        server->port_ = answer[1].toInt();
        server->dataPorts_ = answer[2].toInt();
        server->user_ = QString::fromUtf8(answer[3]);
        server->password_ = QString::fromUtf8(answer[4]);
        server->workDir_ = WinePath(answer[5]);
        server->root_ = WinePath(answer[6]);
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

QString FtpServer::VsftpdUnavailableReason() {
    const QString reason = ServersUnavailableReason();
    return reason.isEmpty() ? QString::fromUtf8(BrokerReasons().value(1)) : reason;
}

QString FtpServer::Ipv6UnavailableReason() {
    const QString reason = ServersUnavailableReason();
    return reason.isEmpty() ? QString::fromUtf8(BrokerReasons().value(2)) : reason;
}

FtpServer::~FtpServer() {
    const auto s = static_cast<SOCKET>(broker_);
    if (s != kNoSocket) {
        Ask(s, {"stop"});  // the broker answers once the server is gone
        closesocket(s);
    }
}

void FtpServer::GiveRootToServerUser() const {
    const auto s = static_cast<SOCKET>(broker_);
    if (s != kNoSocket)
        Ask(s, {"give"});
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
    if (BrokerReasons().isEmpty()) {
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
    const int n = ReadAll(workDir_ + QStringLiteral("/sessions")).trimmed().toInt(&ok);
    return ok ? n : -1;
}

QStringList FtpServer::ReceivedCommands() const {
    return QString::fromUtf8(ReadAll(workDir_ + QStringLiteral("/commands.log")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList FtpServer::StoredUploads() const {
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

bool FtpServer::WaitForOpenSessions(int count, int timeoutMs) const {
    QElapsedTimer timer;
    timer.start();
    while (OpenSessions() != count) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}
