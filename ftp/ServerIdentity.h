#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// What identifies a server across connections: its TLS certificate, or its SSH host key.

// A TLS certificate as the program remembers it.
struct CertificateIdentity {
    QByteArray sha256;  // SHA-256 of the certificate (DER): what the user is shown
    QByteArray keyPin;  // "sha256//" and the base64 SHA-256 of its public key (libcurl's pin)
};

// The identity of the certificate in a PEM text ("-----BEGIN CERTIFICATE-----" ...), as curl's
// certificate information gives it; nothing when the text holds no well-formed certificate.
std::optional<CertificateIdentity> CertificateFromPem(QByteArrayView pem);
// The identity of a certificate in DER; nothing when it is not a well-formed certificate.
std::optional<CertificateIdentity> CertificateFromDer(QByteArrayView der);

// A SHA-256 digest as users compare it: upper-case hex pairs joined by ":".
QString FingerprintText(const QByteArray& sha256);

// An SSH host key's SHA-256 (of the key blob as the server sends it) as OpenSSH shows it:
// "SHA256:" and its unpadded base64.
QString HostKeyFingerprint(const QByteArray& sha256);
