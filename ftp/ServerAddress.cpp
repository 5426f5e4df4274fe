/*
 * Turns the host box's text and port number into a scheme, a bare host and a port, and names a
 * scheme as text. A leading scheme prefix, matched regardless of case, is cut from the host, and a
 * port of 21 then becomes that scheme's own port; a bare host on port 22 becomes SFTP.
 */
#include "ftp/ServerAddress.h"

namespace {
constexpr int kFtpPort = 21;
constexpr int kSftpPort = 22;
constexpr int kImplicitTlsPort = 990;
}  // namespace

QString ServerAddress::SchemeName() const {
    switch (scheme) {
        case Scheme::Sftp:
            return QStringLiteral("sftp");
        case Scheme::Ftps:
            return QStringLiteral("ftps");
        case Scheme::Ftp:
            break;
    }
    return QStringLiteral("ftp");
}

ServerAddress AddressOf(const QString& hostText, int port) {
    ServerAddress address;
    address.host = hostText;
    address.port = port;
    const struct {
        QLatin1String prefix;
        ServerAddress::Scheme scheme;
        int defaultPort;
    } schemes[] = {
        {QLatin1String("sftp://"), ServerAddress::Scheme::Sftp, kSftpPort},
        {QLatin1String("ftps://"), ServerAddress::Scheme::Ftps, kImplicitTlsPort},
        {QLatin1String("ftp://"), ServerAddress::Scheme::Ftp, kFtpPort},
    };
    for (const auto& each : schemes) {
        if (hostText.startsWith(each.prefix, Qt::CaseInsensitive)) {
            address.scheme = each.scheme;
            address.host = hostText.mid(each.prefix.size());
            if (port == kFtpPort)
                address.port = each.defaultPort;
            return address;
        }
    }
    if (port == kSftpPort)
        address.scheme = ServerAddress::Scheme::Sftp;
    return address;
}
