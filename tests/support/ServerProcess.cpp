/*
 * Provides the plumbing that the test server fixtures share to run a server program. On Windows,
 * the fixtures talk to a broker over a loopback TCP connection. Each request and each answer is
 * one line of percent-encoded, space-separated fields, and BrokerReasons asks its question once
 * and caches the answer. Elsewhere, server programs are forked into their own process group and
 * stopped together with the descendants found through /proc. Free loopback ports are found,
 * servers are probed for a greeting line, and helper tools such as openssl, useradd and chpasswd
 * run with their output discarded. ServerEndpoint fills its port, login and folders either from a
 * broker answer or from a new temporary folder.
 */
#include "tests/support/ServerProcess.h"

#include "tests/support/ServerEndpoint.h"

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
#include <QTemporaryDir>
#include <QThread>
#include <string>
#include <vector>

namespace serverprocess {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // An unreadable file and an empty file both give an empty array, so callers cannot tell them
    // apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    // A short write counts as failure; by then the file is already truncated, so it is left
    // partial or empty.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

}  // namespace serverprocess

#ifdef Q_OS_WIN

namespace serverprocess {

namespace {
// How long a request to the broker may take: starting a server waits up to 10 s itself.
const DWORD kBrokerMs = 60000;
}  // namespace

quintptr ConnectToBroker() {
    // Winsock starts once, on the first call, and the lambda's result is cached; a failed start is
    // not retried, and every later call returns 0.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, and the
    // check below reads that as no broker.
    const int port = qEnvironmentVariableIntValue("CALVANTA_TEST_SERVER_BROKER");
    if (!started || port <= 0)
        return 0;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Either failure closes any socket that was made and returns 0, so a caller never holds a
    // half-made connection.
    if (s == INVALID_SOCKET ||
        ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (s != INVALID_SOCKET)
            closesocket(s);
        return 0;
    }
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&kBrokerMs),
                 sizeof kBrokerMs);
    // A socket is never 0 (INVALID_SOCKET is ~0), so 0 is free to mean "none".
    return static_cast<quintptr>(s);
}

QList<QByteArray> AskBroker(quintptr connection, const QList<QByteArray>& request) {
    if (connection == 0)
        return {};
    const auto s = static_cast<SOCKET>(connection);
    QList<QByteArray> encoded;
    for (const QByteArray& field : request)
        encoded << field.toPercentEncoding();
    // Percent-encoding removes spaces and newlines from each field, so one space can separate
    // fields and one newline can end the request; {"restart","-","1"} goes out as "restart - 1\n".
    const QByteArray line = encoded.join(' ') + '\n';
    if (::send(s, line.constData(), static_cast<int>(line.size()), 0) != line.size())
        return {};
    QByteArray answer;
    char c = 0;
    // One byte at a time, so nothing past the newline is taken from the socket and the next
    // request on this connection reads only its own answer. A receive timeout or a closed
    // connection ends the loop without a newline.
    while (::recv(s, &c, 1, 0) == 1 && c != '\n')
        answer.append(c);
    // If recv fails before any byte arrives, c stays 0, so this check also catches that case.
    if (c != '\n')
        return {};
    QList<QByteArray> fields = answer.split(' ');
    for (QByteArray& field : fields)
        field = QByteArray::fromPercentEncoding(field);
    return fields;
}

void CloseBroker(quintptr connection) {
    if (connection != 0)
        closesocket(static_cast<SOCKET>(connection));
}

const QList<QByteArray>& BrokerReasons() {
    static const QList<QByteArray> reasons = [] {
        // The connection is opened for this one question and closed right after it.
        const quintptr broker = ConnectToBroker();
        const QList<QByteArray> answer = AskBroker(broker, {"reasons"});
        CloseBroker(broker);
        // Only a four-field answer starting with "ok" is kept: "ok" and then three reasons.
        // Anything else caches an empty list, which callers read as no broker.
        return answer.size() == 4 && answer[0] == "ok" ? answer : QList<QByteArray>();
    }();
    return reasons;
}

}  // namespace serverprocess

void ServerEndpoint::TakeBrokerAnswer(const QList<QByteArray>& answer, int port, int login) {
    // `port` and `login` index the broker's answer: the port field, then user, password, work
    // folder and root at login..login+3. SftpServer passes 1 and 2, so its six fields read as ok,
    // port, user, password, work folder, root.
    port_ = answer[port].toInt();
    user_ = QString::fromUtf8(answer[login]);
    password_ = QString::fromUtf8(answer[login + 1]);
    // Wine shows the Linux file system as drive Z:.
    workDir_ = QStringLiteral("Z:") + QString::fromUtf8(answer[login + 2]);
    root_ = QStringLiteral("Z:") + QString::fromUtf8(answer[login + 3]);
}

#else

namespace {

// The path is absolute because RunQuiet uses execv, which does not search PATH.
const char* const kOpenssl = "/usr/bin/openssl";

using serverprocess::Ended;
using serverprocess::ReadAll;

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
        // A process that ends between the listing and this read gives an empty stat, which the
        // parenthesis check skips.
        const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(p));
        // The command name may contain spaces or ')', so it is taken between the first '(' and the
        // last ')'. For "123 (vsftpd) S 1 ...", the text after ") " splits into "S", "1", …, so
        // fields[1] is the parent, 1.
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
    // found grows while it is scanned, so grandchildren are reached after their parents, all from
    // one /proc snapshot. The seed pid only matches its own children and is erased afterwards.
    for (size_t i = 0; i < found.size(); ++i) {
        for (const Process& p : all) {
            if (p.parent == found[i])
                found.push_back(p.pid);
        }
    }
    found.erase(found.begin());
    return found;
}

// The session processes of vsftpd and sshd are handed to the nearest subreaper when their parent
// goes; this test program is one (set in StartVsftpd), so it reaps those that have ended. Only
// those: any other child may belong to a QProcess, which reaps its own.
void ReapServerOrphans() {
    for (const Process& p : Processes()) {
        if ((p.name == "vsftpd" || p.name == "sshd") && p.parent == ::getpid()) {
            ::waitpid(p.pid, nullptr, WNOHANG);
        }
    }
}

sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// The socket address of host:port (an IPv4 or IPv6 literal); false when `host` is neither.
bool ToAddress(const QString& host, int port, sockaddr_storage& address, socklen_t& length) {
    address = {};
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    const QByteArray text = host.toLatin1();
    // IPv6 is tried first. Otherwise the storage becomes an IPv4 loopback address with the port,
    // and inet_pton overwrites only the address part; an unparsable host still leaves that filled
    // but returns false.
    if (::inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v6;
        return true;
    }
    *v4 = Loopback(port);
    length = sizeof *v4;
    return ::inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1;
}

}  // namespace

namespace serverprocess {

pid_t Spawn(const QStringList& command, const QString& logPath) {
    std::vector<std::string> args;
    for (const QString& a : command) {
        args.push_back(a.toStdString());
    }
    // argv points into args, so args must outlive it. Both are built before fork, so the child
    // does not allocate before execv.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // O_CLOEXEC keeps these descriptors out of other children. In the child, dup2 onto 0, 1 and 2
    // makes copies without that flag, so the server keeps them across execv.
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
    // setpgid runs in both parent and child, so the group exists whichever side runs first, and
    // Stop's kill(-pid) finds it.
    if (pid > 0)
        ::setpgid(pid, pid);
    ::close(log);
    ::close(null);
    // A failed fork also gives 0. A failed execv shows only as the child ending with status 127.
    return pid < 0 ? 0 : pid;
}

bool Ended(pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // r == 0 means the child is still running. ECHILD means the pid is no longer this program's
    // child, which also counts as ended.
    return r == pid || (r < 0 && errno == ECHILD);
}

void Stop(pid_t pid) {
    // This return also matters for pid 0, since kill(-0) would signal this program's own process
    // group.
    if (pid <= 0)
        return;
    const std::vector<pid_t> children = Descendants(pid);
    for (pid_t c : children)
        ::kill(c, SIGTERM);
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    QElapsedTimer timer;
    timer.start();
    // The master gets up to 3 s, polled every 20 ms, to end after SIGTERM. SIGKILL then goes to
    // the listed descendants and the group in any case, but to the master only if it is still
    // running, and a blocking waitpid reaps it.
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
    ReapServerOrphans();
}

// A TCP socket connected to host:port (an IPv4 or IPv6 literal), or -1.
int ConnectTo(const QString& host, int port) {
    sockaddr_storage address;
    socklen_t length = 0;
    if (!ToAddress(host, port, address, length))
        return -1;
    // The address family comes from ToAddress, so IPv4 and IPv6 literals share this path.
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    if (!ok && fd >= 0)
        ::close(fd);
    return ok ? fd : -1;
}

bool WaitListenable(const QString& host, int port, int deadlineMs) {
    sockaddr_storage address;
    socklen_t length = 0;
    if (!ToAddress(host, port, address, length))
        return false;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Each try binds a fresh socket and closes it at once, so this only tests whether a bind
        // would work. The deadline is checked after a failed try, so even deadlineMs 0 makes one
        // attempt.
        const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        // With SO_REUSEADDR, as the servers listen: the closed sessions of the server that held
        // the port may linger in TIME_WAIT, which does not keep a new listener out.
        const bool ok =
            fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
            ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 1) == 0;
        if (fd >= 0)
            ::close(fd);
        if (ok)
            return true;
        if (timer.elapsed() > deadlineMs)
            return false;
        QThread::msleep(20);
    }
}

bool Probe(const QString& host, int port, bool greetingExpected, const QElapsedTimer& since,
           int deadlineMs, const QByteArray& greeting) {
    const int fd = ConnectTo(host, port);
    if (fd < 0)
        return false;
    bool ok = true;
    QByteArray got;
    while (greetingExpected && !got.contains('\n')) {
        // `since` is the caller's timer for its whole wait, so poll gets only what is left of that
        // deadline; with deadlineMs 10000 and 9990 ms elapsed, it waits at most 10 ms.
        const qint64 left = deadlineMs - since.elapsed();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            ok = false;
            break;
        }
        char buf[256];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // n == 0 means the server closed the connection before sending a whole line.
        if (n <= 0) {
            ok = false;
            break;
        }
        got.append(buf, n);
    }
    ::close(fd);
    // When no greeting is expected, a successful connect alone is success. Otherwise everything
    // received is matched from its start.
    return ok && (!greetingExpected || got.startsWith(greeting));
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

int FreePortRun(int count) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        // base lies in [20000, 32000) over up to 200 random tries, and each try stops at the first
        // taken port. With count 2 and base 24517, ports 24517 and 24518 are checked.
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

bool RunQuiet(const QStringList& command, const QByteArray& input) {
    int fds[2];
    // O_CLOEXEC leaves only the child's stdin copy of the read end open across execv.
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
    // Closing the write end right after gives the program end-of-file on stdin. Input larger than
    // the pipe buffer blocks here until the child reads.
    if (!input.isEmpty()) {
        [[maybe_unused]] const ssize_t n = ::write(fds[1], input.constData(), input.size());
    }
    ::close(fds[1]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return false;
    // Only a normal exit with status 0 counts; death by a signal or a failed execv (127) gives
    // false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool MakeCertificate(const QString& folder) {
    // -nodes writes the key unencrypted, so a server loads it without a passphrase. The
    // certificate is valid for two days with subject CN=localhost.
    return RunQuiet({kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                     "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                     "/CN=localhost", "-keyout", folder + "/key.pem", "-out",
                     folder + "/cert.pem"});
}

bool PrepareSystemUser(const char* name, const QString& home, const QString& password) {
    const QString user = QString::fromLatin1(name);
    if (::getpwnam(name) == nullptr) {
        RunQuiet({QStringLiteral("/usr/sbin/useradd"), QStringLiteral("--system"),
                  QStringLiteral("--no-create-home"), QStringLiteral("--home-dir"), home,
                  QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), user});
    }
    // useradd's result is not checked; this lookup decides, which also covers the user being
    // created by another test program meanwhile.
    const passwd* pw = ::getpwnam(name);
    if (pw == nullptr)
        return false;
    // The home is changed only when the existing one cannot be entered, such as one that does not
    // exist.
    if (::access(pw->pw_dir, X_OK) != 0)
        RunQuiet({QStringLiteral("/usr/sbin/usermod"), QStringLiteral("--home"), home, user});
    if (password.isEmpty())
        return true;
    // chpasswd reads "user:password" lines on stdin.
    const QByteArray line = user.toLatin1() + ':' + password.toUtf8() + '\n';
    // Several test programs may set the password at once; chpasswd then meets a lock.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Up to 20 tries, 100 ms apart, about 2 s in all.
        if (RunQuiet({QStringLiteral("/usr/sbin/chpasswd")}, line))
            return true;
        QThread::msleep(100);
    }
    return false;
}

void GiveToUser(const QString& folder, const char* name) {
    const passwd* pw = ::getpwnam(name);
    if (pw == nullptr)
        return;
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    std::vector<QString> paths{folder};
    // paths grows during the loop, a breadth-first walk that includes hidden entries. lchown
    // changes a symlink itself, and symlinked folders are not entered, so nothing outside `folder`
    // changes owner; lchown failures are ignored.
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

}  // namespace serverprocess

bool ServerEndpoint::MakeFolders(const QString& prefix, const QString& user,
                                 const QString& password) {
    // QTemporaryDir replaces XXXXXX with random characters, so prefix "calvanta-sftp" gives a
    // folder such as calvanta-sftp-k3Zq9a under the temp path.
    QTemporaryDir dir(QDir::tempPath() + QLatin1Char('/') + prefix + QStringLiteral("-XXXXXX"));
    if (!dir.isValid()) {
        ADD_FAILURE() << "cannot create the server's temporary folder";
        return false;
    }
    dir.setAutoRemove(false);  // the fixture removes it when the server goes
    workDir_ = dir.path();
    root_ = workDir_ + QStringLiteral("/root");
    user_ = user;
    password_ = password;
    // If mkpath fails, workDir_ stays set and the folder stays on disk.
    return QDir().mkpath(root_);
}

#endif
