// Starts test FTP and SFTP servers on this Linux machine for test programs that cannot start them
// themselves: the Windows test programs run under Wine (scripts/windows/test.sh runs this
// program beside them). It listens on 127.0.0.1 and writes its port to the file named by its
// argument.
//
// One connection per server, one line per request, fields separated by spaces and each
// percent-encoded:
//   "py VARIANT HOST" or "vsftpd TLS(0|1)"  starts a server as FtpServer::StartPy/StartVsftpd do;
//       answered "ok PORT FIRST_DATA_PORT USER PASSWORD WORK_FOLDER ROOT" or "fail MESSAGE"
//       (the fixture's failures) or "none" (vsftpd cannot run here);
//   "sftp"      starts sshd as SftpServer::Start does; answered "ok PORT USER PASSWORD
//       WORK_FOLDER ROOT", "fail MESSAGE" or "none";
//   "give"      GiveRootToServerUser, answered "ok";
//   "restart VARIANT NEWCERT(0|1)"  FtpServer::Restart, or for sshd "restart - NEWKEY(0|1)"
//               SftpServer::Restart; answered "ok" or "fail MESSAGE";
//   "stop"      stops the server, answered "stopped"; a connection that ends stops it too, so
//               a test program that crashes leaves no server behind;
//   "reasons"   on a connection of its own: "ok VSFTPD_REASON IPV6_REASON SFTP_REASON" (each
//               empty when it can).
#include <arpa/inet.h>
#include <gtest/gtest-spi.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QList>
#include <cstdio>
#include <thread>

#include "tests/support/FtpServer.h"
#include "tests/support/SftpServer.h"

namespace {

QByteArray Field(const QString& text) {
    return text.toUtf8().toPercentEncoding();
}

// One request line without its line end; empty at the end of the connection.
QByteArray ReadLine(int fd) {
    QByteArray line;
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1) {
        if (c == '\n')
            return line;
        line.append(c);
    }
    return {};
}

void Reply(int fd, const QList<QByteArray>& fields) {
    const QByteArray line = fields.join(' ') + '\n';
    [[maybe_unused]] const ssize_t sent = ::send(fd, line.constData(), line.size(), MSG_NOSIGNAL);
}

// The fixture's failures while `run` runs, one message a line; empty when there were none.
template <typename Run>
QString CatchFailures(Run run) {
    testing::TestPartResultArray failures;
    {
        testing::ScopedFakeTestPartResultReporter catcher(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        run();
    }
    QString messages;
    for (int i = 0; i < failures.size(); ++i)
        messages += QString::fromUtf8(failures.GetTestPartResult(i).message()) + '\n';
    return messages;
}

// Answers the requests about one started server until "stop" or the connection's end.
// `restart` takes the request's fields after "restart".
template <typename Server, typename Restart>
void Hold(int fd, std::unique_ptr<Server>& server, Restart restart) {
    for (QByteArray line = ReadLine(fd); !line.isEmpty(); line = ReadLine(fd)) {
        QList<QByteArray> fields = line.split(' ');
        for (QByteArray& f : fields)
            f = QByteArray::fromPercentEncoding(f);
        if (line == "give") {
            server->GiveRootToServerUser();
            Reply(fd, {"ok"});
        } else if (fields.value(0) == "restart") {
            bool restarted = false;
            const QString failures = CatchFailures([&] { restarted = restart(fields); });
            Reply(fd,
                  restarted ? QList<QByteArray>{"ok"} : QList<QByteArray>{"fail", Field(failures)});
        } else if (line == "stop") {
            server.reset();
            Reply(fd, {"stopped"});
            break;
        }
    }
    server.reset();
    ::close(fd);
}

// Tells a server that did not start: the fixture's failures, or "none" when it cannot run here.
void ReplyNotStarted(int fd, const QString& messages) {
    Reply(fd, messages.isEmpty() ? QList<QByteArray>{"none"}
                                 : QList<QByteArray>{"fail", Field(messages)});
    ::close(fd);
}

void Serve(int fd) {
    QList<QByteArray> request = ReadLine(fd).split(' ');
    for (QByteArray& f : request)
        f = QByteArray::fromPercentEncoding(f);
    const QByteArray command = request.value(0);
    if (command == "reasons") {
        Reply(fd,
              {"ok", Field(FtpServer::VsftpdUnavailableReason()),
               Field(FtpServer::Ipv6UnavailableReason()), Field(SftpServer::UnavailableReason())});
        ::close(fd);
        return;
    }
    // The fixtures report a server that did not come up as a test failure: those failures are
    // caught here and sent back to the test that asked.
    if (command == "sftp") {
        std::unique_ptr<SftpServer> server;
        const QString messages = CatchFailures([&] { server = SftpServer::Start(); });
        if (!server)
            return ReplyNotStarted(fd, messages);
        Reply(fd, {"ok", QByteArray::number(server->Port()), Field(server->User()),
                   Field(server->Password()), Field(server->WorkFolder()), Field(server->Root())});
        Hold(fd, server, [&](const QList<QByteArray>& fields) {
            return server->Restart(fields.value(2) == "1");
        });
        return;
    }
    std::unique_ptr<FtpServer> server;
    const QString messages = CatchFailures([&] {
        if (command == "py") {
            server = FtpServer::StartPy(QString::fromUtf8(request.value(1)),
                                        QString::fromUtf8(request.value(2)));
        } else if (command == "vsftpd") {
            server = FtpServer::StartVsftpd(request.value(1) == "1");
        } else {
            ADD_FAILURE() << "the server broker knows no request \"" << command.toStdString()
                          << '"';
        }
    });
    if (!server)
        return ReplyNotStarted(fd, messages);
    Reply(fd, {"ok", QByteArray::number(server->Port()),
               QByteArray::number(server->DataPorts().first), Field(server->User()),
               Field(server->Password()), Field(server->WorkFolder()), Field(server->Root())});
    Hold(fd, server, [&](const QList<QByteArray>& fields) {
        return server->Restart(QString::fromUtf8(fields.value(1)), fields.value(2) == "1");
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PORT_FILE\n", argv[0]);
        return 2;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("server broker");
        return 1;
    }
    QFile portFile(QString::fromLocal8Bit(argv[1]));
    if (!portFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        portFile.write(QByteArray::number(ntohs(address.sin_port)) + '\n') < 0) {
        std::fprintf(stderr, "server broker: cannot write %s\n", argv[1]);
        return 1;
    }
    portFile.close();
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            std::thread(Serve, fd).detach();
    }
}
