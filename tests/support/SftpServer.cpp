#include "tests/support/SftpServer.h"

#include <gtest/gtest.h>
#include <QtGlobal>
#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "tests/support/FtpServer.h"
#include "tests/support/ServerProcess.h"

using serverprocess::ReadAll;

namespace {
// The host keys an installed openssh-server has (its set-up runs ssh-keygen -A), by type
// (ssh-keygen -t), each in host_key_TYPE. libssh2 asks for ECDSA before the others, on Linux
// (OpenSSL) as on Windows (WinCNG), so that is the key a login checks.
const char* const kHostKeyTypes[] = {"rsa", "ecdsa", "ed25519"};
const char* const kCheckedHostKeyType = "ecdsa";
}  // namespace

QByteArray SftpServer::HostKeySha256() const {
    // "ecdsa-sha2-nistp256 AAAA... comment": the digest is taken over the decoded key blob.
    const QList<QByteArray> fields =
        ReadAll(workDir_ + QStringLiteral("/host_key_") + QString::fromLatin1(kCheckedHostKeyType) +
                QStringLiteral(".pub"))
            .split(' ');
    if (fields.size() < 2)
        return QByteArray();
    return QCryptographicHash::hash(QByteArray::fromBase64(fields[1]), QCryptographicHash::Sha256);
}

QStringList SftpServer::LogLines() const {
    return QString::fromUtf8(ReadAll(workDir_ + QStringLiteral("/sshd.log")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int SftpServer::PasswordAttempts() const {
    int attempts = 0;
    for (const QString& line : LogLines()) {
        if (line.contains(QLatin1String("Accepted password for ")) ||
            line.contains(QLatin1String("Failed password for "))) {
            ++attempts;
        }
    }
    return attempts;
}

#ifndef Q_OS_WIN

using namespace serverprocess;

namespace {

const char* const kSftpUser = "calvsftp";
// The user and the empty folder that sshd requires for the unprivileged half of each session.
const char* const kPrivsepUser = "sshd";
const char* const kPrivsepFolder = "/run/sshd";
const char* const kKeygen = "/usr/bin/ssh-keygen";
const int kReadyMs = 10000;
// Fetching the package may take a while on a slow mirror; a stuck one ends the wait.
const int kFetchMs = 120000;

QString CacheFolder() {
    return QStringLiteral(CALVANTA_BINARY_DIR "/sftp-server");
}

QString Sshd() {
    return CacheFolder() + QStringLiteral("/unpacked/usr/sbin/sshd");
}

// Runs a program in `folder` with a time limit; empty when it succeeded, else why not.
QString RunIn(const QString& folder, const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(kFetchMs);
    if (!finished) {
        process.kill();
        process.waitForFinished(3000);
    }
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return QString();
    return program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
           (finished ? QStringLiteral(" failed: ") : QStringLiteral(" did not finish: ")) +
           QString::fromLocal8Bit(process.readAll()).trimmed() + process.errorString();
}

// Fetches Debian's openssh-server package into the build folder and unpacks it there, unless
// that was done before. Empty when sshd is there, else why not.
QString FetchSshd() {
    const QString cache = CacheFolder();
    if (!QDir().mkpath(cache))
        return QStringLiteral("cannot create ") + cache;
    // Test programs that start at once fetch it once: the first holds the lock, the others then
    // find it unpacked.
    const int lock = ::open(QFile::encodeName(cache + QStringLiteral("/.lock")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    QElapsedTimer timer;
    timer.start();
    while (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0 && timer.elapsed() < 2 * kFetchMs)
        QThread::msleep(100);
    QString failure;
    if (!QFile::exists(Sshd())) {
        failure = RunIn(cache, QStringLiteral("/usr/bin/apt-get"),
                        {QStringLiteral("download"), QStringLiteral("openssh-server")});
        const QStringList packages = QDir(cache).entryList({QStringLiteral("openssh-server_*.deb")},
                                                           QDir::Files, QDir::Time);
        if (failure.isEmpty() && packages.isEmpty())
            failure = QStringLiteral("apt-get download left no openssh-server package");
        const QString unpacking = QStringLiteral("unpacking");
        if (failure.isEmpty()) {
            QDir(cache + QLatin1Char('/') + unpacking).removeRecursively();
            failure = RunIn(cache, QStringLiteral("/usr/bin/dpkg-deb"),
                            {QStringLiteral("-x"), packages.first(), unpacking});
        }
        // Renamed whole, so that an interrupted unpacking is never taken for a finished one.
        if (failure.isEmpty() && !QDir(cache).rename(unpacking, QStringLiteral("unpacked")))
            failure = QStringLiteral("cannot rename ") + unpacking + QStringLiteral(" in ") + cache;
    }
    if (lock >= 0)
        ::close(lock);  // and with it the lock
    return failure;
}

// New host keys of every type in `folder` (host_key_TYPE, host_key_TYPE.pub), replacing those
// there.
bool MakeHostKeys(const QString& folder) {
    for (const char* type : kHostKeyTypes) {
        const QString key = folder + QStringLiteral("/host_key_") + QString::fromLatin1(type);
        // ssh-keygen would ask before overwriting.
        QFile::remove(key);
        QFile::remove(key + QStringLiteral(".pub"));
        if (!RunQuiet({QString::fromLatin1(kKeygen), QStringLiteral("-q"), QStringLiteral("-t"),
                       QString::fromLatin1(type), QStringLiteral("-N"), QString(),
                       QStringLiteral("-C"), QString(), QStringLiteral("-f"), key})) {
            return false;
        }
    }
    return true;
}

}  // namespace

QString SftpServer::UnavailableReason() {
    if (::geteuid() != 0)
        return QStringLiteral("SFTP tests need root (sshd runs as root and logs in a system user)");
    if (::access(kKeygen, X_OK) != 0)
        return QStringLiteral("ssh-keygen is not installed (openssh-client)");
    static const QString fetched = FetchSshd();
    return fetched.isEmpty() ? QString() : QStringLiteral("no sshd for the tests: ") + fetched;
}

std::unique_ptr<SftpServer> SftpServer::Start() {
    if (!UnavailableReason().isEmpty())
        return nullptr;
    std::unique_ptr<SftpServer> server(new SftpServer);
    if (!server->MakeFolders(QStringLiteral("calvanta-sftp"), QString::fromLatin1(kSftpUser),
                             QStringLiteral("s3cret pass"))) {
        return nullptr;
    }
    // The login user must reach its root; the configuration and the key stay root's own.
    ::chmod(QFile::encodeName(server->workDir_).constData(), 0755);
    QDir().mkpath(QString::fromLatin1(kPrivsepFolder));
    ::chmod(kPrivsepFolder, 0755);
    if (!PrepareSystemUser(kPrivsepUser, QString::fromLatin1(kPrivsepFolder), QString()) ||
        !PrepareSystemUser(kSftpUser, QStringLiteral("/"), server->password_)) {
        ADD_FAILURE() << "cannot prepare the system users " << kSftpUser << " and " << kPrivsepUser
                      << " for sshd";
        return nullptr;
    }
    server->GiveRootToServerUser();
    server->port_ = FreePortRun(1);
    if (server->port_ == 0 || !MakeHostKeys(server->workDir_)) {
        ADD_FAILURE() << "no free port or no host keys (" << kKeygen << ") for sshd";
        return nullptr;
    }
    // Password logins only, so that the log tells each attempt; the session is SFTP and nothing
    // else, placed in Root() (internal-sftp takes that folder as it stands: quoted, it finds no
    // such folder and starts in the home folder "/").
    const QString config = QStringLiteral(
                               "ListenAddress 127.0.0.1:%1\n"
                               "HostKey %2/host_key_rsa\n"
                               "HostKey %2/host_key_ecdsa\n"
                               "HostKey %2/host_key_ed25519\n"
                               "PidFile %2/sshd.pid\n"
                               "LogLevel VERBOSE\n"
                               "UsePAM no\n"
                               "PasswordAuthentication yes\n"
                               "PermitEmptyPasswords no\n"
                               "KbdInteractiveAuthentication no\n"
                               "PubkeyAuthentication no\n"
                               "AuthorizedKeysFile none\n"
                               "PermitRootLogin no\n"
                               "AllowUsers %3\n"
                               "AllowTcpForwarding no\n"
                               "AllowAgentForwarding no\n"
                               "X11Forwarding no\n"
                               "PermitTTY no\n"
                               "Subsystem sftp internal-sftp\n"
                               "ForceCommand internal-sftp -d %4\n")
                               .arg(server->port_)
                               .arg(server->workDir_, server->user_, server->root_);
    if (!WriteAll(server->workDir_ + QStringLiteral("/sshd_config"), config.toUtf8()) ||
        !server->Launch()) {
        return nullptr;
    }
    return server;
}

bool SftpServer::Launch() {
    const QString out = workDir_ + QStringLiteral("/sshd.out");
    const QStringList command{Sshd(),
                              QStringLiteral("-D"),
                              QStringLiteral("-f"),
                              workDir_ + QStringLiteral("/sshd_config"),
                              QStringLiteral("-E"),
                              workDir_ + QStringLiteral("/sshd.log")};
    QElapsedTimer timer;
    timer.start();
    // sshd ends at once when it cannot listen, as on a port that the server it replaces still
    // held a moment ago: it is started again until the deadline.
    while (timer.elapsed() < kReadyMs) {
        pid_ = Spawn(command, out);
        while (pid_ != 0 && !Ended(static_cast<pid_t>(pid_)) && timer.elapsed() < kReadyMs) {
            if (Probe(Host(), port_, true, timer, kReadyMs, QByteArrayLiteral("SSH-")))
                return true;
            QThread::msleep(20);
        }
        QThread::msleep(50);
    }
    ADD_FAILURE() << "sshd did not come up:\n"
                  << ReadAll(out).toStdString() << ReadAll(workDir_ + "/sshd.log").toStdString();
    return false;
}

bool SftpServer::Restart(bool newHostKey) {
    Stop(static_cast<pid_t>(pid_));
    pid_ = 0;
    if (!WaitListenable(Host(), port_, kReadyMs)) {
        ADD_FAILURE() << "port " << port_ << " stayed taken after sshd stopped";
        return false;
    }
    if (newHostKey && !MakeHostKeys(workDir_)) {
        ADD_FAILURE() << "cannot make host keys with " << kKeygen;
        return false;
    }
    return Launch();
}

SftpServer::~SftpServer() {
    Stop(static_cast<pid_t>(pid_));
    if (!workDir_.isEmpty() && qEnvironmentVariableIsEmpty("CALVANTA_KEEP_SERVER_FILES"))
        QDir(workDir_).removeRecursively();
}

void SftpServer::GiveRootToServerUser() const {
    GiveToUser(root_, kSftpUser);
}

#else

using namespace serverprocess;

QString SftpServer::UnavailableReason() {
    if (BrokerReasons().isEmpty()) {
        return QStringLiteral(
            "the SFTP test server is OpenSSH's sshd on Linux; a test program built for Windows "
            "reaches it only through the server broker that scripts/windows/test.sh starts, and "
            "none answers at CALVANTA_TEST_SERVER_BROKER");
    }
    const QString broker = QString::fromUtf8(BrokerReasons().value(3));
    if (!broker.isEmpty())
        return broker;
    // libssh2 with Windows' own cryptography (WinCNG) agrees on a session key through bcrypt's
    // Diffie-Hellman (or raw RSA) and ECDH; Wine 8's bcrypt has neither, so every key exchange
    // fails there.
    if (FtpServer::UnderWine()) {
        return QStringLiteral(
            "Wine's bcrypt has no Diffie-Hellman or ECDH key agreement, which libssh2 with "
            "Windows' own cryptography (WinCNG) needs for every SSH login");
    }
    return QString();
}

std::unique_ptr<SftpServer> SftpServer::Start() {
    if (!UnavailableReason().isEmpty())
        return nullptr;
    const quintptr broker = ConnectToBroker();
    const QList<QByteArray> answer = AskBroker(broker, {"sftp"});
    if (answer.size() != 6 || answer[0] != "ok") {
        CloseBroker(broker);
        ADD_FAILURE() << "the server broker did not start sshd:\n" << answer.value(1).toStdString();
        return nullptr;
    }
    std::unique_ptr<SftpServer> server(new SftpServer);
    server->broker_ = broker;
    server->TakeBrokerAnswer(answer, 1, 2);
    return server;
}

bool SftpServer::Restart(bool newHostKey) {
    const QList<QByteArray> answer = AskBroker(broker_, {"restart", "-", newHostKey ? "1" : "0"});
    if (answer.value(0) != "ok") {
        ADD_FAILURE() << "the server broker did not restart sshd:\n"
                      << answer.value(1).toStdString();
        return false;
    }
    return true;
}

SftpServer::~SftpServer() {
    AskBroker(broker_, {"stop"});  // the broker answers once the server is gone
    CloseBroker(broker_);
}

void SftpServer::GiveRootToServerUser() const {
    AskBroker(broker_, {"give"});
}

#endif
