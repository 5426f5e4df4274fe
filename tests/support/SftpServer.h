#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "tests/support/ServerEndpoint.h"

// A real SFTP server on 127.0.0.1 with an ephemeral port, started for a test and stopped by PID
// when this object goes: OpenSSH's sshd from Debian's openssh-server package, with a
// configuration of its own (sshd_config in WorkFolder()). It serves SFTP only (internal-sftp),
// logs in one user by password, places it in Root() ("." and "~" of the session) and has the
// RSA, ECDSA and Ed25519 host keys an installed openssh-server has, made at start.
//
// The package is never installed: the first start fetches it with `apt-get download` into
// <build folder>/sftp-server and unpacks it there (dpkg-deb -x); later starts and other test
// programs use that copy. sshd runs as root and needs, once made and then left in place:
//   - the system user "calvsftp" (the login user; its password is set at every start), made as
//     the vsftpd fixture makes "calvftp" (userdel calvsftp removes it);
//   - the system user "sshd" and the folder /run/sshd, which sshd itself requires for its
//     unprivileged half (made only when missing, as the openssh-server package would make them).
// No system ssh service is started or changed. A Windows test program asks the server broker
// (tests/support/broker) for the server, as FtpServer does, and sees its files through Wine's
// drive Z:.
class SftpServer : public ServerEndpoint {
  public:
    // Starts the server and waits (with a deadline) until it greets; nullptr when it cannot run
    // here (see UnavailableReason()) or, with a test failure, when it did not come up.
    static std::unique_ptr<SftpServer> Start();
    // Why Start() cannot run here (not root, the package cannot be fetched or ssh-keygen is
    // missing; on Windows: no server broker, or a client that cannot check the server's host key
    // type), or empty when it can. Tests skip with this text.
    static QString UnavailableReason();

    ~SftpServer();

    // The SHA-256 digest (32 bytes) of the host key the server presents now; in base64 without
    // padding it is the text OpenSSH shows after "SHA256:" (and curl's --hostpubsha256).
    QByteArray HostKeySha256() const;
    // sshd's log (LogLevel VERBOSE) since the first start, a line each.
    QStringList LogLines() const;
    // How many times a client sent a password so far, right or wrong (the log's "Accepted
    // password" and "Failed password" lines). A client that gave up before authenticating, such
    // as one that refused the host key, made none.
    int PasswordAttempts() const;
    // Stops the server (ending every session) and starts it again on the same port, with the
    // same root, user and password; with `newHostKey`, under a new host key, as a server that
    // changed since a client last saw it. Waits (with a deadline) for the port to be free and for
    // the server to greet; false, with a test failure, when it did not come up.
    bool Restart(bool newHostKey);
    // Hands every file under Root() that the test created to the login user, so that the server
    // may read and overwrite them.
    void GiveRootToServerUser() const;

  private:
    SftpServer() = default;
    bool Launch();
    qint64 pid_ = 0;
    // Windows: the connection to the server broker that started this server; the server lives
    // as long as the connection.
    quintptr broker_ = 0;
};
