#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Where a test reaches a server fixture and whom it logs in as, and the local folders behind it.
class ServerEndpoint {
  public:
    QString Host() const { return host_; }
    int Port() const { return port_; }
    QString PortText() const { return QString::number(port_); }
    QString User() const { return user_; }
    QString Password() const { return password_; }
    // The local folder that is the user's login folder on the server.
    QString Root() const { return root_; }
    // The folder that holds Root(), the server's configuration and its logs.
    QString WorkFolder() const { return workDir_; }

  protected:
    // Makes WorkFolder() (named `prefix` and a random part, in the temporary folder) with an
    // empty Root() in it, for `user` and `password`; false, with a test failure, when it cannot
    // (Linux only: on Windows the server broker makes them).
    bool MakeFolders(const QString& prefix, const QString& user, const QString& password);
    // Takes the port from a server broker's answer at `port`, and the user, the password, the work
    // folder and the root (Linux paths, seen through Wine's drive Z:) from the four fields after
    // `login` (Windows only: the broker starts the servers there).
    void TakeBrokerAnswer(const QList<QByteArray>& answer, int port, int login);

    int port_ = 0;
    QString host_ = QStringLiteral("127.0.0.1");
    QString user_, password_, root_, workDir_;
};
