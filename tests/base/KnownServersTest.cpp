/*
 * Checks that KnownServers stores entries through the read and write functions it is given, keyed
 * by scheme, host without regard to case and port, and that Decode turns down any text that
 * differs from a whole encoded entry.
 */
#include "base/KnownServers.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QMap>

#include "tests/support/QtPrinters.h"

namespace {

QByteArray Sha(const char* text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

// Every entry reads back as it was written, by host without regard to case and by port; anything
// that is not a whole entry (cut, bent, hand-edited, forgotten) is unknown, never trusted.
TEST(KnownServers, EntriesReadBackAndDamagedOnesAreUnknown) {
    QMap<QString, QString> stored;
    // The map acts as the store: a key it lacks reads as an empty string, and every write
    // succeeds.
    KnownServers known([&](const QString& key) { return stored.value(key); },
                       [&](const QString& key, const QString& text) {
                           stored[key] = text;
                           return true;
                       });
    const KnownServer pinned{KnownServer::Kind::Tls, false, Sha("cert"),
                             "sha256//" + Sha("key").toBase64()};
    const KnownServer system{KnownServer::Kind::Tls, true, {}, {}};
    const KnownServer ssh{KnownServer::Kind::Ssh, false, Sha("hostkey"), {}};
    // All three entries are written under the same key, so each Remember replaces the one before
    // and only one key is left.
    for (const KnownServer& server : {pinned, system, ssh}) {
        ASSERT_TRUE(known.Remember("ftp", "Example.ORG", 21, server));
        EXPECT_EQ(known.Find("ftp", "example.org", 21), server);
        EXPECT_FALSE(known.Find("ftp", "example.org", 2121));
        EXPECT_FALSE(known.Find("sftp", "example.org", 21));
    }
    EXPECT_EQ(stored.keys(), QStringList{"ftp example.org 21"});
    ASSERT_TRUE(known.Forget("ftp", "EXAMPLE.org", 21));
    EXPECT_FALSE(known.Find("ftp", "example.org", 21));

    const QString good = KnownServers::Encode(pinned);
    // The variants are cut short, extended, changed in case, given another hash label, given a
    // doubled space, left without fields, given the wrong kind, or left empty.
    for (const QString& damaged :
         {good.chopped(2), good + " more", good.toUpper(),
          QString(good).replace("sha256=", "sha1="), QString(good).replace(' ', "  "),
          QStringLiteral("tls"), QStringLiteral("tls system x"), QStringLiteral("ssh sha256=AAAA"),
          QStringLiteral("ssh ") + good.mid(4), KnownServers::Encode(ssh).replace("ssh", "tls"),
          QString()}) {
        EXPECT_FALSE(KnownServers::Decode(damaged)) << damaged.toStdString();
    }
}

}  // namespace
