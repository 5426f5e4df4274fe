#include "base/KnownServers.h"

#include <QStringList>
#include <cctype>

namespace {
constexpr qsizetype kSha256Size = 32;

// The bytes of a field "name=hex" or "name=base64" of `expected` size; nothing otherwise.
std::optional<QByteArray> Field(const QString& field, QLatin1String name, bool hex) {
    if (!field.startsWith(name) || field.size() <= name.size() || field[name.size()] != u'=')
        return std::nullopt;
    const QByteArray text = field.mid(name.size() + 1).toLatin1();
    if (hex) {
        for (char c : text) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
        }
        const QByteArray bytes = QByteArray::fromHex(text);
        return bytes.size() == kSha256Size ? std::optional(bytes) : std::nullopt;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kSha256Size)
        return std::nullopt;
    return decoded.decoded;
}
}  // namespace

QString KnownServers::Key(const QString& scheme, const QString& host, int port) {
    return scheme + u' ' + host.toLower() + u' ' + QString::number(port);
}

QString KnownServers::Encode(const KnownServer& server) {
    if (server.kind == KnownServer::Kind::Ssh)
        return QStringLiteral("ssh sha256=") + QString::fromLatin1(server.sha256.toBase64());
    if (server.systemTrusted)
        return QStringLiteral("tls system");
    return QStringLiteral("tls sha256=") + QString::fromLatin1(server.sha256.toHex()) +
           QStringLiteral(" pin=") + QString::fromLatin1(server.keyPin.mid(8));
}

std::optional<KnownServer> KnownServers::Decode(const QString& text) {
    const QStringList fields = text.split(u' ');
    KnownServer server;
    if (fields == QStringList{QStringLiteral("tls"), QStringLiteral("system")}) {
        server.systemTrusted = true;
        return server;
    }
    if (fields.size() == 2 && fields[0] == u"ssh") {
        const auto sha = Field(fields[1], QLatin1String("sha256"), false);
        if (!sha)
            return std::nullopt;
        server.kind = KnownServer::Kind::Ssh;
        server.sha256 = *sha;
        return server;
    }
    if (fields.size() == 3 && fields[0] == u"tls") {
        const auto sha = Field(fields[1], QLatin1String("sha256"), true);
        const auto pin = Field(fields[2], QLatin1String("pin"), false);
        if (!sha || !pin)
            return std::nullopt;
        server.sha256 = *sha;
        server.keyPin = "sha256//" + pin->toBase64();
        return server;
    }
    return std::nullopt;
}

std::optional<KnownServer> KnownServers::Find(const QString& scheme, const QString& host,
                                              int port) const {
    return read_ ? Decode(read_(Key(scheme, host, port))) : std::nullopt;
}

bool KnownServers::Remember(const QString& scheme, const QString& host, int port,
                            const KnownServer& server) {
    return write_ && write_(Key(scheme, host, port), Encode(server));
}

bool KnownServers::Forget(const QString& scheme, const QString& host, int port) {
    return write_ && write_(Key(scheme, host, port), QString());
}
