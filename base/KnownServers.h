#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// What the program remembers of a server it has reached over TLS or SSH, so that a later
// connection can tell whether it still speaks to the same server before the password is sent.
struct KnownServer {
    enum class Kind { Tls, Ssh };
    Kind kind = Kind::Tls;
    // TLS: the certificate was valid for the host under the system's trusted roots; its renewals
    // are checked by the system again, not by the program.
    bool systemTrusted = false;
    QByteArray sha256;  // the certificate's or host key's SHA-256 (not for a system-trusted one)
    QByteArray keyPin;  // TLS, not system-trusted: libcurl's pin of the certificate's public key
    bool operator==(const KnownServer&) const = default;
};

// The remembered servers, by scheme ("ftp", "ftps", "sftp"), host as typed (compared without
// case) and port. Each is one text value under a key of its own; a value that does not read as a
// whole entry (damaged, or edited by hand) counts as unknown, never as trusted.
class KnownServers {
  public:
    using Read = std::function<QString(const QString& key)>;
    using Write = std::function<bool(const QString& key, const QString& text)>;
    KnownServers(Read read, Write write) : read_(std::move(read)), write_(std::move(write)) {}

    std::optional<KnownServer> Find(const QString& scheme, const QString& host, int port) const;
    bool Remember(const QString& scheme, const QString& host, int port, const KnownServer& server);
    // The server is unknown from now on.
    bool Forget(const QString& scheme, const QString& host, int port);

    // The key of a server: "ftp example.org 21".
    static QString Key(const QString& scheme, const QString& host, int port);
    // An entry as stored, and back; nothing for a text that is not a whole entry.
    static QString Encode(const KnownServer& server);
    static std::optional<KnownServer> Decode(const QString& text);

  private:
    Read read_;
    Write write_;
};
