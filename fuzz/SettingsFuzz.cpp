// Saves any two texts under the program's keys and reads them back: what the user typed must be
// what the next run shows, whatever characters it holds (INI syntax, quotes, commas, line breaks,
// "@" forms Qt gives a meaning, non-Latin text). The store is one INI file per process in a
// temporary folder; what the next run reads is checked on a fresh copy. Files go both ways between
// the store and QSettings, which wrote the files of earlier versions.
//
// Input: one byte choosing the two keys, then the two texts (the rest cut in half), as UTF-8. When
// the byte's top bit is set, the rest is a whole settings file instead: reading it must end, and a
// save of what was read must read back the same and be the same when saved again.

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "base/SettingsFile.h"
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

// A file name not used before: QSettings keeps every file it has read in memory, by its path.
QString FreshPath() {
    static unsigned files = 0;
    return Folder().filePath(QStringLiteral("file-%1.ini").arg(++files));
}

void CheckWholeFile(QByteArrayView file) {
    const QString section = QStringLiteral("Calvanta");
    const QMap<QString, QString> texts = settingsfile::ReadSection(file, section);
    const QByteArray saved = settingsfile::WithSection(file, section, texts);
    FUZZ_REQUIRE(settingsfile::ReadSection(saved, section) == texts,
                 QString::fromUtf8(saved.toPercentEncoding()));
    FUZZ_REQUIRE(settingsfile::WithSection(saved, section, texts) == saved,
                 QString::fromUtf8(saved.toPercentEncoding()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    if (data[0] & 0x80) {
        CheckWholeFile(QByteArrayView(data + 1, static_cast<qsizetype>(size) - 1));
        return 0;
    }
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

    const QString copy = FreshPath();
    FUZZ_REQUIRE(QFile::copy(store.Path(), copy), copy);
    const SettingsStore nextRun(copy);
    if (keyA != keyB)
        CheckReads(nextRun, keyA, textA, "next run");
    CheckReads(nextRun, keyB, textB, "next run");
    {
        const QSettings qt(copy, QSettings::IniFormat);
        const QString read = qt.value(QStringLiteral("Calvanta/") + keyB).toString();
        FUZZ_REQUIRE(read == textB, QStringLiteral("QSettings read ") + Shown(read));
    }
    QFile::remove(copy);

    // A file QSettings wrote, as earlier versions did.
    const QString byQt = FreshPath();
    {
        QSettings qt(byQt, QSettings::IniFormat);
        qt.setValue(QStringLiteral("Calvanta/") + keyA, textA);
    }
    CheckReads(SettingsStore(byQt), keyA, textA, "written by QSettings");
    QFile::remove(byQt);
    return 0;
}
