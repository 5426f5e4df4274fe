// Saves any two texts under the program's keys and reads them back: what the user typed must be
// what the next run shows, whatever characters it holds (INI syntax, quotes, commas, line breaks,
// "@" forms Qt gives a meaning, non-Latin text). The store is one INI file per process in a
// temporary folder; what the next run reads is checked on a fresh copy, which Qt parses from disk.
//
// Input: one byte choosing the two keys, then the two texts (the rest cut in half), as UTF-8.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "base/SettingsStore.h"
#include "fuzz/FuzzCheck.h"

namespace {

const QString kKeys[] = {QStringLiteral("HostName"),     QStringLiteral("Port"),
                         QStringLiteral("UserName"),     QStringLiteral("Password"),
                         QStringLiteral("Local Folder"), QStringLiteral("Remote Folder"),
                         QStringLiteral("ShowAgain"),    QStringLiteral("Extension")};

const QString kAbsent = QStringLiteral("(absent)");

QTemporaryDir& Folder() {
    static QTemporaryDir folder;
    if (!folder.isValid())
        PropertyBroken("a temporary folder", __FILE__, __LINE__, folder.errorString());
    return folder;
}

void CheckReads(const SettingsStore& store, const QString& key, const QString& text,
                const char* when) {
    const QString read = store.GetSetting(key, kAbsent);
    FUZZ_REQUIRE(read == text, QString::fromUtf8(when) + QStringLiteral(": ") + key +
                                   QStringLiteral(" saved ") + Shown(text) +
                                   QStringLiteral(" read ") + Shown(read));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const QString& keyA = kKeys[data[0] % 8];
    const QString& keyB = kKeys[(data[0] / 8) % 8];
    const QByteArray texts(reinterpret_cast<const char*>(data) + 1,
                           static_cast<qsizetype>(size) - 1);
    const QString textA = QString::fromUtf8(texts.left(texts.size() / 2));
    const QString textB = QString::fromUtf8(texts.mid(texts.size() / 2));

    SettingsStore store(Folder().filePath(QStringLiteral("Marrowick/Marrowick.ini")));
    store.SaveSetting(keyA, textA);
    CheckReads(store, keyA, textA, "same run");
    store.SaveSetting(keyB, textB);
    CheckReads(store, keyB, textB, "same run");
    if (keyA != keyB)
        CheckReads(store, keyA, textA, "after another key was saved");
    CheckReads(store, QStringLiteral("Never Saved"), kAbsent, "key never saved");
    // The file holds the password: never readable by others.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther;
    FUZZ_REQUIRE(!(QFile::permissions(store.Path()) & others), store.Path());

    // A new name each time: Qt keeps every file it has read in memory, keyed by its path.
    static unsigned copies = 0;
    const QString copy = Folder().filePath(QStringLiteral("next-run-%1.ini").arg(++copies));
    FUZZ_REQUIRE(QFile::copy(store.Path(), copy), copy);
    const SettingsStore nextRun(copy);
    if (keyA != keyB)
        CheckReads(nextRun, keyA, textA, "next run");
    CheckReads(nextRun, keyB, textB, "next run");
    QFile::remove(copy);
    return 0;
}
