#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// A real FTP server on 127.0.0.1 with an ephemeral port, started for a test and stopped by PID
// when this object goes. Start() waits for the server's greeting (with a deadline) and fails the
// test when the server does not come up.
class FtpServer {
  public:
    // pyftpdlib (run by /usr/bin/python3 from tests/support/servers/ftpserver.py). `variant`
    // selects a behaviour:
    //   ""              ordinary server, MLSD offered; folder "readonly/" refuses uploads (550)
    //   "cutdata:N"     the data connection of an upload or download is cut after N bytes
    //   "fail451"       an upload receives all its data, then the final reply is 451
    //   "silent"        accepts TCP connections and never greets
    //   "stallreply"    greets, then never answers after the login
    //   "handlist"      no MLSD; LIST returns hand-written Unix and DOS lines (see the script)
    static std::unique_ptr<FtpServer> StartPy(const QString& variant = QString());
    // vsftpd: LIST only, no MLSD. Needs root (it runs with a system user); when it cannot be
    // started the test is skipped with a message.
    static std::unique_ptr<FtpServer> StartVsftpd();

    ~FtpServer();

    QString Host() const { return QStringLiteral("127.0.0.1"); }
    int Port() const { return port_; }
    QString PortText() const { return QString::number(port_); }
    QString User() const { return user_; }
    QString Password() const { return password_; }
    // The local folder that is the user's login folder on the server.
    QString Root() const { return root_; }

  private:
    FtpServer() = default;
    friend struct FtpServerStarter;
    qint64 pid_ = 0;
    int port_ = 0;
    QString user_, password_, root_, workDir_;
    QStringList extraPids_;
};
