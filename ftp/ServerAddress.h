#pragma once

#include <QString>

// Which protocol a host text asks for, and on which port. "sftp://name" and a bare name with port
// 22 are SFTP, "ftps://name" FTP with implicit TLS, "ftp://name" and any other bare name FTP
// (explicit TLS when offered). When the host names a scheme and the port is FTP's 21 (the box's
// usual text), the scheme's own port is taken: 22 for SFTP, 990 for implicit TLS.
struct ServerAddress {
    enum class Scheme { Ftp, Ftps, Sftp };
    Scheme scheme = Scheme::Ftp;
    QString host;  // without the scheme
    int port = 21;

    // "ftp", "ftps" or "sftp": the scheme's name in addresses and remembered servers.
    QString SchemeName() const;
};

// `port` is the port box's number (see PortFromText).
ServerAddress AddressOf(const QString& hostText, int port);
