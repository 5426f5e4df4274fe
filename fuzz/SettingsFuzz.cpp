// Saves any two texts under the program's keys and reads them back: what the user typed must be
// what the next run shows, whatever characters it holds (INI syntax, quotes, commas, line breaks,
// "@" forms Qt gives a meaning, non-Latin text). The store is one INI file per process in a
// temporary folder; what the next run reads is checked on a fresh copy. Files go both ways between
// the store and QSettings, which wrote the files of earlier versions.
//
// Input: one byte choosing the two keys, then the two texts (the rest cut in half), as UTF-8. When
// the byte's top bit is set, the rest is a whole settings file instead, and the byte's other bits
// choose a key and a text to save in it: reading must end, the saved file must read back the
// text with everything else as it was, and saving the same text again must change nothing.

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

#include "base/SettingsFile.h"
#include "base/SettingsStore.h"
#include "fuzz/FuzzCheck.h"

namespace {

const auto kKeys = [] {
    std::array<QString, std::size(settingskey::kAll)> keys;
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = settingskey::kAll[i].name.toString();
    return keys;
}();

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

// The bytes at the start and at the end that `a` and `b` share, counted once.
qsizetype SharedEnds(QByteArrayView a, QByteArrayView b) {
    const qsizetype most = std::min(a.size(), b.size());
    qsizetype start = 0;
    while (start < most && a[start] == b[start])
        ++start;
    qsizetype end = 0;
    while (end < most - start && a[a.size() - 1 - end] == b[b.size() - 1 - end])
        ++end;
    return start + end;
}

void CheckWholeFile(const QString& key, const QString& text, QByteArrayView file) {
    const QString section = QStringLiteral("Calvanta");
    QMap<QString, QString> texts = settingsfile::ReadSection(file, section);
    const bool held = texts.contains(key);
    texts.insert(key, text);
    const std::optional<QByteArray> saved = settingsfile::WithText(file, section, key, text);
    const QString shown = QString::fromUtf8(file.toByteArray().toPercentEncoding());
    FUZZ_REQUIRE(saved, shown);
    const QString savedShown = QString::fromUtf8(saved->toPercentEncoding());
    FUZZ_REQUIRE(settingsfile::ReadSection(*saved, section) == texts, savedShown);
    FUZZ_REQUIRE(settingsfile::WithText(*saved, section, key, text) == saved, savedShown);
    // Other sections read as they did, and a key the file did not hold is only added: every byte
    // of the file is still there, in order, around the new line. (A line of the key whose value
    // stands for an object reads as absent and has its value replaced; such values need an "@",
    // spelled as it is or by an escape.)
    for (const QString& other : {QStringLiteral("General"), QStringLiteral("Other")})
        FUZZ_REQUIRE(
            settingsfile::ReadSection(*saved, other) == settingsfile::ReadSection(file, other),
            savedShown);
    const bool noObjects = !file.contains('@') && !file.contains('\\');
    FUZZ_REQUIRE(held || !noObjects || SharedEnds(file, *saved) >= file.size(), savedShown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    if (data[0] & 0x80) {
        const QString texts[] = {QStringLiteral("plain"), QStringLiteral(" a;b=\"c\"\\ "),
                                 QStringLiteral("@Variant(x)"), QStringLiteral("line\nbreak")};
        CheckWholeFile(kKeys[data[0] % 8], texts[(data[0] / 8) % 4],
                       QByteArrayView(data + 1, static_cast<qsizetype>(size) - 1));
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
