#include "base/SettingsFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "base/SettingsStore.h"
#include "tests/support/PipeWatch.h"
#include "tests/support/QtPrinters.h"

#ifdef Q_OS_LINUX
#include <pwd.h>
#include <unistd.h>
#endif

namespace {
using settingsfile::ReadSection;
using settingsfile::WithSection;
const QString kSection = QStringLiteral("Calvanta");

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void Put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Files of earlier versions were written by QSettings, and may be read by them again: each text
// must cross both ways unchanged.
TEST(SettingsFile, TextsCrossToAndFromQSettingsUnchanged) {
    const QStringList texts = {"",
                               "plain",
                               "  blanks  ",
                               "\ttab first",
                               "a,b",
                               "semi;colon",
                               "=eq",
                               "\"quoted\"",
                               "back\\slash",
                               "@x",
                               "@@x",
                               "@Variant(typed by the user)",
                               "@String(y)",
                               "line\nbreak\r",
                               QString(QChar(0)) + "0after NUL",
                               QString("\x01") + "f after a control character",
                               "\x7f del",
                               "Grüße ✓ 😀",
                               "%20 not a key",
                               "[not a section]",
                               "; not a comment"};
    QTemporaryDir folder;
    int file = 0;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // QSettings keeps every file it has read, by path: a fresh path for each read.
        const QString byQt = folder.filePath(QString("qt-%1.ini").arg(++file));
        {
            QSettings qt(byQt, QSettings::IniFormat);
            qt.setValue("Calvanta/Local Folder", text);
        }
        EXPECT_EQ(ReadSection(Bytes(byQt), kSection).value("Local Folder", "<absent>"), text);

        const QString byUs = folder.filePath(QString("us-%1.ini").arg(file));
        Put(byUs, WithSection({}, kSection, {{"Local Folder", text}}));
        const QSettings qt(byUs, QSettings::IniFormat);
        EXPECT_EQ(qt.value("Calvanta/Local Folder", "<absent>").toString(), text);
    }
}

// QSettings would turn these into Qt objects (the first: a list said to hold 2^31 - 1 items). Here
// they read as absent, however the "@" is written; the texts QSettings writes for an "@" of the
// user's read as that text.
TEST(SettingsFile, ValuesThatStandForObjectsReadAsAbsent) {
    const QByteArray hugeList = R"(@Variant(\0\0\0\t\x7f\xff\xff\xff))";
    const struct {
        QByteArray value;
        QString text;  // "<absent>" when the key reads as absent
    } cases[] = {
        {hugeList, "<absent>"},
        {'"' + hugeList + '"', "<absent>"},
        {R"(\x40Variant(\0\0\0\t\x7f\xff\xff\xff))", "<absent>"},
        {R"(\100DateTime(\0))", "<absent>"},
        {"@Invalid()", "<absent>"},
        {"@Rect(1 2 3 4)", "<absent>"},
        {"@@Variant(x)", "@Variant(x)"},
        {"@String(text)", "text"},
        {"@ByteArray(bytes)", "bytes"},
        {"@x", "@x"},
        {"@Variant(no end", "@Variant(no end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(ReadSection("[Calvanta]\nHostName=" + c.value + "\n", kSection)
                      .value("HostName", "<absent>"),
                  c.text);
    }
}

// Reading: sections, comments, escaped keys, quotes, continued lines, the last of two texts.
// Saving: the section written anew at the end, the rest of the file kept byte for byte, and a
// second save the same as the first.
TEST(SettingsFile, SectionsLinesCommentsAndSaving) {
    const QByteArray other = "[Other]\n; kept\nHostName=other section\n";
    const QByteArray file =
        "\xEF\xBB\xBF[Calvanta]\r\n"
        "; a comment\r\n"
        "HostName=first\r\n"
        "Local%20Folder = /a/b/ ; a comment after the value\r\n"
        "Remote\\Folder=\"x;y\"\r\n"
        "\r\n" +
        other +
        "[Calvanta]\n"
        "HostName=second\n"
        "Password=long\\\n"
        "  line\n"
        "Broken line without a value\n";
    const QMap<QString, QString> expected = {{"HostName", "second"},
                                             {"Local Folder", "/a/b/"},
                                             {"Remote/Folder", "x;y"},
                                             {"Password", "long  line"}};
    EXPECT_EQ(ReadSection(file, kSection), expected);

    // A remote folder a server named outside UTF-8 holds a lone surrogate for the byte.
    QMap<QString, QString> toSave = expected;
    toSave.insert("Remote Folder", QStringLiteral("M\xdce4rz/"));
    const QByteArray saved = WithSection(file, kSection, toSave);
    EXPECT_EQ(saved.first(3 + other.size()), "\xEF\xBB\xBF" + other);
    EXPECT_EQ(ReadSection(saved, kSection), toSave);
    EXPECT_EQ(WithSection(saved, kSection, toSave), saved);
}

// The store reads a file holding such a value without harm, and the next save leaves it out.
// QSettings overflowed its stack on this one: 50,000 lists nested in each other.
TEST(SettingsStoreFile, CraftedObjectInTheFileIsNeverTurnedIntoOne) {
    QTemporaryDir folder;
    const QString path = folder.filePath("Marrowick.ini");
    const QByteArray oneList = R"(\x0\x0\x0\x9\x0\x0\x0\x1)";  // a list of one item
    Put(path, "[Calvanta]\nHostName=@Variant(" + oneList.repeated(50000) + ")\nPort=2121\n");
    SettingsStore store(path);
    EXPECT_EQ(store.GetSetting("HostName", "<absent>"), "<absent>");
    EXPECT_EQ(store.GetSetting("Port", "<absent>"), "2121");
    ASSERT_TRUE(store.SaveSetting("UserName", "me"));
    EXPECT_FALSE(Bytes(path).contains("Variant"));
    const QSettings qt(path, QSettings::IniFormat);
    EXPECT_EQ(qt.value("Calvanta/Port").toString(), "2121");
}

#ifdef Q_OS_LINUX
// Started without HOME, the store lies in the home the user database names, not below the root.
TEST(SettingsStoreFile, WithoutHomeTheUsersOwnHomeHoldsTheFile) {
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    qunsetenv("HOME");
    qunsetenv("XDG_CONFIG_HOME");
    const QString path = SettingsStore().Path();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", config);
    EXPECT_EQ(path,
              QFile::decodeName(getpwuid(getuid())->pw_dir) + "/.config/Marrowick/Marrowick.ini");
}

// A settings path that is a pipe reads as an empty store and cannot be saved to; opening it would
// wait for ever, before the window shows.
TEST(SettingsStoreFile, PipeInPlaceOfTheFileIsNeverOpened) {
    QTemporaryDir folder;
    SettingsStore store(folder.filePath("Marrowick.ini"));
    EXPECT_FALSE(OpensPipe(store.Path(), [&] {
        EXPECT_EQ(store.GetSetting("HostName", "<absent>"), "<absent>");
        EXPECT_FALSE(store.SaveSetting("HostName", "h"));
    }));
}
#endif
}  // namespace
