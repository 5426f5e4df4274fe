/*
 * Derives a TLS certificate's identity from PEM or DER text and formats SHA-256 digests for
 * display. PEM is cut between its markers, stripped of whitespace and strictly base64-decoded. The
 * DER then goes through a small element reader that walks the certificate's outer sequence and its
 * to-be-signed sequence to find the public key info. The identity is the digest of the whole
 * certificate and the base64 digest of that key info.
 */
#include "ftp/ServerIdentity.h"

#include <QCryptographicHash>
#include <QStringList>

namespace {

// One DER element: where its contents lie in the text, and its whole extent.
struct DerElement {
    unsigned char tag = 0;
    qsizetype contentStart = 0;
    qsizetype end = 0;  // one past its last byte
};

// The DER element that starts at `at`, or nothing when it does not fit inside `der` up to
// `limit`. Lengths above 2^31 are refused: no certificate comes near them.
std::optional<DerElement> ReadElement(QByteArrayView der, qsizetype at, qsizetype limit) {
    if (at + 2 > limit)
        return std::nullopt;
    const auto byte = [&der](qsizetype i) { return static_cast<unsigned char>(der[i]); };
    DerElement element;
    element.tag = byte(at);
    qsizetype length = byte(at + 1);
    qsizetype pos = at + 2;
    // Long form: the low seven bits count the length bytes, 1 to 4; e.g. 0x82 0x01 0x2C gives
    // count 2 and length 300. A count of 0 is refused.
    if (length & 0x80) {
        const int count = static_cast<int>(length & 0x7F);
        if (count == 0 || count > 4 || pos + count > limit)
            return std::nullopt;
        length = 0;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | byte(pos++);
        if (length > 0x7FFFFFFF)
            return std::nullopt;
    }
    // Contents that run past `limit` are refused, so each element stays inside its parent.
    if (length > limit - pos)
        return std::nullopt;
    element.contentStart = pos;
    element.end = pos + length;
    return element;
}

constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kExplicitVersion = 0xA0;

// The public key part (SubjectPublicKeyInfo, whole) of a certificate in DER.
std::optional<QByteArrayView> PublicKeyInfo(QByteArrayView der) {
    const auto certificate = ReadElement(der, 0, der.size());
    // Trailing bytes after the outer sequence make the certificate ill-formed.
    if (!certificate || certificate->tag != kSequence || certificate->end != der.size())
        return std::nullopt;
    const auto tbs = ReadElement(der, certificate->contentStart, certificate->end);
    if (!tbs || tbs->tag != kSequence)
        return std::nullopt;
    // version (optional), serial number, signature algorithm, issuer, validity, subject, and
    // then the public key.
    qsizetype at = tbs->contentStart;
    // Counts the fields after the optional version: serial 0, algorithm 1, issuer 2, validity 3,
    // subject 4, public key 5.
    int field = 0;
    while (at < tbs->end) {
        const auto element = ReadElement(der, at, tbs->end);
        if (!element)
            return std::nullopt;
        // A version tagged 0xA0 is skipped uncounted, and only as the first element.
        if (field == 0 && element->tag == kExplicitVersion) {
            at = element->end;
            continue;
        }
        if (field == 5) {
            if (element->tag != kSequence)
                return std::nullopt;
            // The whole element, tag and length included, since the pin hashes the entire key
            // info.
            return der.sliced(at, element->end - at);
        }
        ++field;
        at = element->end;
    }
    return std::nullopt;
}

}  // namespace

std::optional<CertificateIdentity> CertificateFromPem(QByteArrayView pem) {
    static constexpr QByteArrayView kBegin = "-----BEGIN CERTIFICATE-----";
    static constexpr QByteArrayView kEnd = "-----END CERTIFICATE-----";
    const qsizetype begin = QByteArray::fromRawData(pem.data(), pem.size()).indexOf(kBegin);
    if (begin < 0)
        return std::nullopt;
    const qsizetype bodyStart = begin + kBegin.size();
    const qsizetype end = QByteArray::fromRawData(pem.data(), pem.size()).indexOf(kEnd, bodyStart);
    if (end < 0)
        return std::nullopt;
    // Simplified turns line breaks into single spaces, which are then removed; any other stray
    // character fails the decoding.
    const auto decoded = QByteArray::fromBase64Encoding(
        pem.sliced(bodyStart, end - bodyStart).toByteArray().simplified().replace(' ', ""),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return CertificateFromDer(decoded.decoded);
}

std::optional<CertificateIdentity> CertificateFromDer(QByteArrayView der) {
    if (der.isEmpty())
        return std::nullopt;
    const std::optional<QByteArrayView> key = PublicKeyInfo(der);
    if (!key)
        return std::nullopt;
    return CertificateIdentity{
        QCryptographicHash::hash(der, QCryptographicHash::Sha256),
        "sha256//" + QCryptographicHash::hash(*key, QCryptographicHash::Sha256).toBase64()};
}

QString FingerprintText(const QByteArray& sha256) {
    // E.g. the bytes 0xAB 0x01 give "AB:01".
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

QString HostKeyFingerprint(const QByteArray& sha256) {
    // A 32-byte digest gives 44 base64 characters ending in one "="; dropping it leaves 43.
    return QStringLiteral("SHA256:") +
           QString::fromLatin1(sha256.toBase64(QByteArray::OmitTrailingEquals));
}
