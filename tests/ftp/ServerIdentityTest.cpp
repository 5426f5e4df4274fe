/*
 * Checks the certificate identity helpers against the openssl command line. For RSA, EC and
 * Ed25519 keys it makes a one-day self-signed certificate, asks openssl for the SHA-256
 * fingerprint and the DER public key, and compares them with what CertificateFromPem derives from
 * the PEM text. It then checks that cut, altered and non-certificate input yields no identity.
 */
#include "ftp/ServerIdentity.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/support/QtPrinters.h"

namespace {

// Runs openssl with `args` (and `input` on its standard input); its standard output.
QByteArray OpenSsl(const QStringList& args, const QByteArray& input = {}) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), args);
    openssl.write(input);
    openssl.closeWriteChannel();
    // Output is read even if openssl failed or timed out after 30 seconds; empty output then makes
    // the comparisons below fail.
    openssl.waitForFinished(30000);
    return openssl.readAllStandardOutput();
}

// A certificate's identity as the program works it out matches what openssl itself says, for
// the key kinds servers use; damaged or foreign texts give none.
TEST(ServerIdentity, CertificateFingerprintAndKeyPinMatchOpenSsl) {
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        GTEST_SKIP() << "the openssl command is missing";
    // Holds key.pem and cert.pem; each key kind overwrites the previous pair.
    QTemporaryDir dir;
    for (const QString& key :
         {QStringLiteral("rsa:2048"), QStringLiteral("ec"), QStringLiteral("ed25519")}) {
        SCOPED_TRACE(key.toStdString());
        QStringList args{"req",
                         "-x509",
                         "-nodes",
                         "-days",
                         "1",
                         "-subj",
                         "/CN=127.0.0.1",
                         "-keyout",
                         dir.filePath("key.pem"),
                         "-out",
                         dir.filePath("cert.pem")};
        // An EC key needs its curve named through -pkeyopt; the other kinds go to -newkey as they
        // are.
        if (key == "ec")
            args << "-newkey"
                 << "ec"
                 << "-pkeyopt"
                 << "ec_paramgen_curve:prime256v1";
        else
            args << "-newkey" << key;
        OpenSsl(args);
        QFile file(dir.filePath("cert.pem"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray pem = file.readAll();
        const QByteArray der = OpenSsl({"x509", "-outform", "der"}, pem);
        const QByteArray spki = OpenSsl({"x509", "-pubkey", "-noout"}, pem);
        // Turns the PEM public key into DER SubjectPublicKeyInfo, the bytes the pin hashes.
        const QByteArray spkiDer = OpenSsl({"pkey", "-pubin", "-outform", "der"}, spki);

        // Text around the PEM block is expected to be skipped.
        const auto identity = CertificateFromPem("Subject: x\nCert:" + pem + "\nmore");
        ASSERT_TRUE(identity);
        // openssl prints a label, '=' and the colon-separated hex, so only the text after the last
        // '=' is compared.
        EXPECT_EQ(FingerprintText(identity->sha256),
                  QString::fromLatin1(OpenSsl({"x509", "-noout", "-fingerprint", "-sha256"}, pem)
                                          .trimmed()
                                          .split('=')
                                          .last()));
        EXPECT_EQ(
            identity->keyPin,
            "sha256//" + QCryptographicHash::hash(spkiDer, QCryptographicHash::Sha256).toBase64());
        // The foreign case below wraps DER bytes as PEM, so they must exist for that case to test
        // anything.
        EXPECT_FALSE(der.isEmpty());
        // Cut, bent or foreign: no identity, never a wrong one.
        EXPECT_FALSE(CertificateFromPem(pem.left(pem.size() / 2)));
        QByteArray bent = pem;
        // Index 40 lies in the base64 body, past the 28-character BEGIN line.
        bent[40] = '*';
        EXPECT_FALSE(CertificateFromPem(bent));
        // Valid PEM framing around only the first 30 DER bytes.
        EXPECT_FALSE(CertificateFromPem("-----BEGIN CERTIFICATE-----\n" + der.left(30).toBase64() +
                                        "\n-----END CERTIFICATE-----\n"));
    }
    EXPECT_FALSE(CertificateFromPem(""));
    // The expected text is "SHA256:" plus unpadded base64 of the 32-byte digest, 43 characters.
    EXPECT_EQ(HostKeyFingerprint(QCryptographicHash::hash("abc", QCryptographicHash::Sha256)),
              "SHA256:ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0");
}

}  // namespace
