// Starts the tests' vsftpd fixture on 127.0.0.1 for the benchmarks, prints its PORT, USER,
// PASSWORD and ROOT as shell assignments, and stops it (by PID, children first) when its standard
// input reaches its end. With the argument "tls" the server has ssl_enable=YES (sessions then
// use TLS), for comparing transfers with and without it. With "py" or "py:VARIANT" it starts the
// tests' pyftpdlib server of that variant instead ("py:tls": explicit TLS); with "sftp" the tests'
// OpenSSH SFTP server.

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

#include "tests/support/FtpServer.h"
#include "tests/support/SftpServer.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string kind = argc > 1 ? argv[1] : "";
    std::unique_ptr<ServerEndpoint> server;
    if (kind == "sftp") {
        const QString unavailable = SftpServer::UnavailableReason();
        if (!unavailable.isEmpty()) {
            std::fprintf(stderr, "sshd cannot run here: %s\n", qPrintable(unavailable));
            return 1;
        }
        server = SftpServer::Start();
    } else if (kind == "py" || kind.starts_with("py:")) {
        server = FtpServer::StartPy(QString::fromStdString(kind.size() > 3 ? kind.substr(3) : ""));
    } else {
        const QString unavailable = FtpServer::VsftpdUnavailableReason();
        if (!unavailable.isEmpty()) {
            std::fprintf(stderr, "vsftpd cannot run here: %s\n", qPrintable(unavailable));
            return 1;
        }
        server = FtpServer::StartVsftpd(kind == "tls");
    }
    if (!server) {
        return 1;
    }
    std::printf("PORT=%d\nUSER='%s'\nPASSWORD='%s'\nROOT='%s'\n", server->Port(),
                qPrintable(server->User()), qPrintable(server->Password()),
                qPrintable(server->Root()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
