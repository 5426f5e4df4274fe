#include "base/SettingsFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "base/SettingsStore.h"
#include "tests/support/PipeWatch.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {
using settingsfile::ReadSection;
using settingsfile::WithText;
const QString kSection = QStringLiteral("Calvanta");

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
        EXPECT_EQ(ReadSection(ReadFile(byQt).value_or("<unreadable>"), kSection)
                      .value("Local Folder", "<absent>"),
                  text);

        const QString byUs = folder.filePath(QString("us-%1.ini").arg(file));
        WriteFile(byUs, WithText({}, kSection, "Local Folder", text).value_or("<none>"));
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
// Saving: a new key goes after the section's last line, a known key has only its value replaced,
// the rest of the file kept byte for byte, and a second save the same as the first.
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
    const QByteArray saved =
        WithText(file, kSection, "Remote Folder", toSave["Remote Folder"]).value();
    EXPECT_TRUE(saved.startsWith(file));
    EXPECT_EQ(ReadSection(saved, kSection), toSave);
    EXPECT_EQ(WithText(saved, kSection, "Remote Folder", toSave["Remote Folder"]), saved);

    toSave.insert("Local Folder", "/c; d/");
    const QByteArray local = WithText(saved, kSection, "Local Folder", "/c; d/").value();
    EXPECT_EQ(local, QByteArray(saved).replace("= /a/b/ ;", "= \"/c; d/\" ;"));
    EXPECT_EQ(ReadSection(local, kSection), toSave);
}

// The store reads a file holding such a value without harm; a save of another key leaves its line
// as it stands.
// QSettings overflowed its stack on this one: 50,000 lists nested in each other.
TEST(SettingsStoreFile, CraftedObjectInTheFileIsNeverTurnedIntoOne) {
    QTemporaryDir folder;
    const QString path = folder.filePath("Marrowick.ini");
    const QByteArray oneList = R"(\x0\x0\x0\x9\x0\x0\x0\x1)";  // a list of one item
    WriteFile(path, "[Calvanta]\nHostName=@Variant(" + oneList.repeated(50000) + ")\nPort=2121\n");
    SettingsStore store(path);
    EXPECT_EQ(store.GetSetting("HostName", "<absent>"), "<absent>");
    EXPECT_EQ(store.GetSetting("Port", "<absent>"), "2121");
    ASSERT_TRUE(store.SaveSetting("UserName", "me"));
    // The save keeps the line as it stands (it is not the saved key's) and it still reads as
    // absent.
    EXPECT_TRUE(ReadFile(path).value_or("<unreadable>").contains("HostName=@Variant("));
    EXPECT_EQ(ReadSection(ReadFile(path).value_or("<unreadable>"), kSection),
              (QMap<QString, QString>{{"Port", "2121"}, {"UserName", "me"}}));
}

// The main window's six boxes as the start-up fills them, in its order (the port box holds "21"
// from its design): each change of a box saves its whole text under its key.
std::vector<std::unique_ptr<QLineEdit>> StartUp(SettingsStore& store) {
    const std::pair<QString, QString> keys[] = {{"Local Folder", ""}, {"Remote Folder", "/"},
                                                {"HostName", ""},     {"Port", "21"},
                                                {"UserName", ""},     {"Password", ""}};
    std::vector<std::unique_ptr<QLineEdit>> boxes;
    for (const auto& [key, defaultText] : keys) {
        auto box = std::make_unique<QLineEdit>(key == "Port" ? "21" : "");
        QObject::connect(
            box.get(), &QLineEdit::textChanged, box.get(),
            [&store, key = key](const QString& text) { store.SaveSetting(key, text); });
        box->setText(store.GetSetting(key, defaultText));
        boxes.push_back(std::move(box));
    }
    return boxes;
}

// The file is shared with hand edits, earlier versions and other programs. The start-up writes
// nothing to it, a keystroke rewrites only its key's value, and a line this program cannot read
// hides none of the lines after it.
TEST(SettingsStoreFile, StartUpWritesNothingAndAKeystrokeChangesOnlyItsKey) {
    const QByteArray keys =
        "[Calvanta]\nHostName=h\nPort=2121\nUserName=me\nPassword=pw\nLocal%20Folder=/l/\n"
        "Remote%20Folder=/r/\n";
    const QStringList all = {"/l/", "/r/", "h", "2121", "me", "pw"};  // in the start-up's order
    const QByteArray huge(1'000'000, 'x');
    const struct {
        const char* what;
        QByteArray file;           // empty: there is none yet
        int box;                   // typed into, in the start-up's order
        QByteArray before, after;  // the file's one change
        QStringList shown;         // the boxes after the start-up
    } cases[] = {
        {"a quote left open in another section",
         "[General]\nnote=\"unclosed\n" + keys + "[X]\nk=v\n", 2, "HostName=h\n", "HostName=hx\n",
         all},
        {"a backslash ending the line before a section", "[General]\npath=C:\\tmp\\\n" + keys, 4,
         "UserName=me\n", "UserName=mex\n", all},
        {"a value longer than a box holds",
         keys + "[Calvanta]\nLocal%20Folder=" + huge + "\n",
         2,
         "HostName=h\n",
         "HostName=hx\n",
         {QString(32767, 'x'), "/r/", "h", "2121", "me", "pw"}},
        {"Latin-1 bytes in the password",
         "[Calvanta]\nHostName=h\nPassword=p\xe4ss\nUserName=me\nRemote%20Folder=/r/\n",
         4,
         "UserName=me\n",
         "UserName=mex\n",
         {"", "/r/", "h", "21", "me", "p\ufffdss"}},
        {"lines that cannot be read",
         "[Calvanta]\n\x01\xff junk\n=no key\n\"Port=1\nHostName=h\nUserName=\"me\nPassword=pw\n"
         "Remote%20Folder=/r/\n",
         2,
         "HostName=h\n",
         "HostName=hx\n",
         {"", "/r/", "h", "21", "me", "pw"}},
        {"comments, blanks and other sections",
         "; by hand\r\n[General]\r\nk=v\r\n\r\n[Calvanta]\r\nHostName = h ; typed\r\n"
         "Remote%20Folder=/r/\r\n[X]\r\nx=1",
         2,
         "HostName = h ;",
         "HostName = hx ;",
         {"", "/r/", "h", "21", "", ""}},
        {"a key not in the file",
         QByteArray(keys).replace("Password=pw\n", "") + "[X]\nk=v\n",
         5,
         "Remote%20Folder=/r/\n[X]",
         "Remote%20Folder=/r/\nPassword=x\n[X]",
         {"/l/", "/r/", "h", "2121", "me", ""}},
        {"no file yet", "", 2, "/\n", "/\nHostName=x\n", {"", "/", "", "21", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString path = folder.filePath("Marrowick/Marrowick.ini");
        if (!c.file.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(folder.filePath("Marrowick")));
            WriteFile(path, c.file);
        }
        SettingsStore store(path);
        QStringList told;
        store.SetSaveFailureHandler([&](const QString& failed) { told << failed; });
        const auto boxes = StartUp(store);
        QStringList shown;
        for (const auto& box : boxes)
            shown << box->text();
        EXPECT_EQ(shown, c.shown);
        // Nothing written; only a first run stores the remote folder's default, as it always did.
        const QByteArray startUp = c.file.isEmpty() ? "[Calvanta]\nRemote%20Folder=/\n" : c.file;
        EXPECT_TRUE(ReadFile(path).value_or("<unreadable>") == startUp)
            << "the start-up wrote to the file";

        boxes[c.box]->insert("x");
        const QByteArray expected = QByteArray(startUp).replace(c.before, c.after);
        const QByteArray saved = ReadFile(path).value_or("<unreadable>");
        EXPECT_TRUE(saved == expected) << saved.left(400).toStdString();
        EXPECT_EQ(told, QStringList());
    }
}

#ifdef Q_OS_LINUX
// Only a regular file is made private and saved to. A link to anything else is a save that
// failed, and told; what the link points to keeps its rights (a device is shared by every user).
TEST(SettingsStoreFile, OnlyARegularFileBehindALinkIsMadePrivateAndSaved) {
    const auto mode = [](const QByteArray& path) {
        struct stat info = {};
        return lstat(path.constData(), &info) == 0 ? info.st_mode & 07777 : 07777;
    };
    const struct {
        const char* what;
        std::function<bool(const char*)> make;  // the link's target, with the rights 0666
        bool saved;
        mode_t modeAfter;
    } cases[] = {
        {"a pipe", [](const char* p) { return mkfifo(p, 0666) == 0; }, false, 0666},
        // Made here, not the computer's own: a fault could then only reach this one.
        {"a character device",
         [](const char* p) { return mknod(p, S_IFCHR | 0666, makedev(1, 3)) == 0; }, false, 0666},
        {"a folder", [](const char* p) { return mkdir(p, 0777) == 0; }, false, 0777},
        {"a regular file",
         [](const char* p) {
             const int fd = open(p, O_CREAT | O_WRONLY | O_EXCL, 0666);
             return fd >= 0 && close(fd) == 0;
         },
         true, 0600},
    };
    QTemporaryDir folder;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray target = QFile::encodeName(folder.filePath(QString("target-%1").arg(++n)));
        const QString link = folder.filePath(QString("link-%1.ini").arg(n));
        if (!c.make(target.constData())) {
            // Only the superuser makes devices.
            ASSERT_EQ(errno, EPERM) << strerror(errno);
            continue;
        }
        ASSERT_EQ(chmod(target.constData(), c.modeAfter == 0600 ? 0666 : c.modeAfter), 0);
        ASSERT_EQ(symlink(target.constData(), QFile::encodeName(link).constData()), 0);

        SettingsStore store(link);
        QStringList told;
        store.SetSaveFailureHandler([&](const QString& failed) { told << failed; });
        EXPECT_EQ(store.SaveSetting("HostName", "h"), c.saved);
        EXPECT_EQ(told, c.saved ? QStringList() : QStringList{link});
        EXPECT_EQ(mode(target), c.modeAfter);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(store.GetSetting("HostName", "<absent>"), c.saved ? "h" : "<absent>");
    }
}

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
