#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/ErrorReport.h"
#include "locallist/AddFolder.h"
#include "locallist/LocalListCommands.h"
#include "tests/locallist/LocalListTestSupport.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSettings.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

// QFile::link makes a shortcut (a .lnk file) on Windows, not a symbolic link: the tests that walk
// links skip there.
#ifdef Q_OS_WIN
#define SKIP_WITHOUT_SYMLINKS()                                                                 \
    GTEST_SKIP() << "QFile::link makes Windows shortcuts (.lnk files), not the symbolic links " \
                    "this test walks"
#else
#define SKIP_WITHOUT_SYMLINKS() (void)0
#endif

QStringList Sorted(QStringList list) {
    list.sort();
    return list;
}

TEST(FileNameMatches, FollowsTheFileSystemsWildcardRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.xl*", "book.xls", true},
        {"*.xl*", "BOOK.XLSX", true},
        {"*.xl*", "a.b.xlsm", true},
        {"*.xl*", "book.xl", true},
        {"*.xl*", "notes.txt", false},
        {"*.xl*", "xls", false},
        {"*.xl*", "book.txt.bak", false},
        {"*.*", "README", true},
        {"*.*", ".hidden", true},
        {"*.*", "a.b", true},
        {"*.txt", "a.TXT", true},
        {"*.txt", "a.txt.xls", false},
        {"*.?", "a.c", true},
        {"*.?", "a.cc", false},
        {"*.x?s", "a.XLS", true},
        {"*.doc", "doc", false},
        {"*.x*s*", "a.xxsxs", true},
        {"*.ÄRG", "datei.ärg", true},
        {"report.*", "report", true},
        {"*.*", "", true},
        {"*.x.*", "a.x", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileNameMatches(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name)), c.match)
            << c.pattern << " / " << c.name;
        // Names of ASCII characters are also matched without being made into a QString.
        if (QByteArrayView(c.name).isValidUtf8() &&
            QString::fromUtf8(c.name).size() == qsizetype(std::strlen(c.name))) {
            EXPECT_EQ(FileNameMatches(QString::fromUtf8(c.pattern), QLatin1String(c.name)), c.match)
                << c.pattern << " / " << c.name;
        }
    }
}

TEST(FolderWithSeparator, AddsOneSeparatorButNeverDoublesOne) {
    EXPECT_EQ(FolderWithSeparator(QStringLiteral("/home/u/data"), u'/'), "/home/u/data/");
    EXPECT_EQ(FolderWithSeparator(QStringLiteral("/"), u'/'), "/");
    EXPECT_EQ(FolderWithSeparator(QStringLiteral("C:\\Data"), u'\\'), "C:\\Data\\");
    EXPECT_EQ(FolderWithSeparator(QStringLiteral("C:\\"), u'\\'), "C:\\");
    EXPECT_EQ(FolderWithSeparator(QStringLiteral("\\\\server\\share"), u'\\'),
              "\\\\server\\share\\");
}

// A folder tree in a temporary folder; paths in results use the native separator, which is "/"
// on the systems these tests run on.
struct Tree : ::testing::Test {
    QTemporaryDir dir;
    QString root = dir.path();
    QString File(const QString& relative) { return MakeFile(root, relative); }
    void Folder(const QString& relative) { QDir(root).mkpath(relative); }
};

TEST_F(Tree, ListFolderFilesGivesMatchingFilesHiddenOnesIncludedNoFolders) {
    File("a.xls");
    File(".hidden.xlsx");
    File("notes.txt");
    File("sub.xls/inner.xls");  // a folder whose name matches
    File("README");
    EXPECT_EQ(Sorted(ListFolderFiles(root, "*.xl*")), (QStringList{".hidden.xlsx", "a.xls"}));
    EXPECT_EQ(Sorted(ListFolderFiles(root + "/", "*.*")),
              (QStringList{".hidden.xlsx", "README", "a.xls", "notes.txt"}));
    EXPECT_TRUE(ListFolderFiles(root, "*.doc").isEmpty());
    EXPECT_TRUE(ListFolderFiles(root + "/missing", "*.*").isEmpty());
}

TEST_F(Tree, ListFolderFilesTakesLinksToFilesButNotToFoldersOrNowhere) {
    SKIP_WITHOUT_SYMLINKS();
    File("real.xls");
    Folder("folder.xls");
    QFile::link(root + "/real.xls", root + "/link.xls");
    QFile::link(root + "/folder.xls", root + "/dirlink.xls");
    QFile::link(root + "/gone.xls", root + "/dangling.xls");
    EXPECT_EQ(Sorted(ListFolderFiles(root, "*.xls")), (QStringList{"link.xls", "real.xls"}));
}

TEST_F(Tree, ListFolderFilesKeepsTheFileSystemsOrder) {
    for (int i = 0; i < 300; ++i) {
        File(QStringLiteral("f%1.xls").arg((i * 7919) % 1000));
    }
    QStringList unsorted = QDir(root).entryList(QDir::Files, QDir::Unsorted);
    EXPECT_EQ(ListFolderFiles(root, "*.*"), unsorted);
}

TEST_F(Tree, AFolderThatCannotBeReadIsAFailure) {
    SKIP_WITHOUT_SYMLINKS();
    QFile::link(root + "/loop", root + "/loop");
    EXPECT_THROW(ListFolderFiles(root + "/loop", "*.*"), UnexpectedFailure);
    FakeDesktop desktop;
    QStringList folders{root + "/loop/"};
    FolderFiles files{QStringLiteral("*.*"), {QStringList{"stale"}}};
    EXPECT_THROW(CollectSubfolders(desktop, folders, true, &files), UnexpectedFailure);
    EXPECT_EQ(folders, QStringList{root + "/loop/"});
    EXPECT_EQ(files.names, std::vector<QStringList>{QStringList{"stale"}});  // left as it was
}

TEST_F(Tree, CollectSubfoldersIsBreadthFirstAndSkipsHiddenLinkedAndQuestionedFolders) {
    SKIP_WITHOUT_SYMLINKS();
    File("a/a1/a11/x.xls");
    File("b/b1/y.xls");
    File("c.xls");
    File(".hidden/h1/z.xls");
    Folder("q?dir/inner");
    QFile::link(root, root + "/a/up");       // a link back up: never entered
    QFile::link(root + "/b", root + "/bl");  // a link to a folder: never entered
    FakeDesktop desktop;
    QStringList folders{root + "/"};
    CollectSubfolders(desktop, folders, true);
    ASSERT_EQ(folders.size(), 6);
    EXPECT_EQ(folders[0], root + "/");
    EXPECT_EQ(Sorted(folders.mid(1, 2)), (QStringList{root + "/a/", root + "/b/"}));
    // Level two, grouped by parent in the order of level one.
    const bool aFirst = folders[1] == root + "/a/";
    EXPECT_EQ(folders.mid(3, 2), (aFirst ? QStringList{root + "/a/a1/", root + "/b/b1/"}
                                         : QStringList{root + "/b/b1/", root + "/a/a1/"}));
    EXPECT_EQ(folders[5], root + "/a/a1/a11/");

    QStringList oneLevel{root + "/"};
    CollectSubfolders(desktop, oneLevel, false);
    EXPECT_EQ(oneLevel.size(), 3);

    // The walk that gathers files gives the same folders, and for each folder it read (all of
    // them, or only the first without recursion) what a listing of that folder gives.
    for (const bool recurse : {true, false}) {
        QStringList walked{root + "/"};
        FolderFiles files{QStringLiteral("*.xl*"), {}};
        CollectSubfolders(desktop, walked, recurse, &files);
        EXPECT_EQ(walked, recurse ? folders : oneLevel);
        ASSERT_EQ(files.names.size(), recurse ? 6u : 1u);
        for (size_t i = 0; i < files.names.size(); ++i) {
            const QString& folder = walked[static_cast<qsizetype>(i)];
            EXPECT_EQ(files.names[i], ListFolderFiles(folder, files.pattern))
                << folder.toStdString();
        }
    }
}

// The "Add All Excel Files In Folder" command on a real tree.
struct FolderScan : Tree {
    FakeDesktop desktop;
    ListOnView lv;
    TestPointer pointer;
    QTemporaryDir configDir;
    SettingsStore store{configDir.path() + "/Marrowick.ini"};

    // Runs the command with this extension answered and `root` chosen.
    // `relative` below the chosen folder, as the program writes it: with the system's separators.
    QString Native(const QString& relative) const {
        return QDir::toNativeSeparators(root + "/" + relative);
    }
    QStringList Scan(const QString& extension) {
        desktop.inputAnswers.push_back(extension);
        desktop.folderAnswers.push_back(root);
        command::AddFolderFiles(desktop, store, lv.list, pointer);
        return lv.Paths();
    }
};

TEST_F(FolderScan, AsksForTheExtensionAndFolderAndStoresTheExtension) {
    File("book.xls");
    desktop.inputAnswers.push_back(QStringLiteral("xl*"));  // the folder browser is cancelled
    command::AddFolderFiles(desktop, store, lv.list, pointer);
    EXPECT_EQ(desktop.inputPrompts,
              QStringList{"Enter file extension to load:\r\r(* for all files, txt for all txt "
                          "files, doc for all doc files, etc.)"});
    EXPECT_EQ(desktop.inputTitles, QStringList{"Calvanta"});
    EXPECT_EQ(desktop.inputDefaults, QStringList{"xl*"});
    EXPECT_EQ(desktop.folderTitles, QStringList{"Please select folder:"});
    EXPECT_EQ(store.GetSetting("Extension", "none"), "xl*");
    EXPECT_EQ(lv.list.RowCount(), 0);
    EXPECT_EQ(pointer.kind, PointerKind::Default);

    // An empty or cancelled extension ends at once: no folder browser, nothing stored.
    command::AddFolderFiles(desktop, store, lv.list, pointer);
    EXPECT_EQ(desktop.folderTitles.size(), 1);
    EXPECT_EQ(store.GetSetting("Extension", "none"), "xl*");
    EXPECT_TRUE(desktop.TakeBoxes().empty());
}

TEST_F(FolderScan, AddsTheFoldersOwnFilesFirstThenTheSubfolders) {
    File("book.xls");
    File("book.xlsx");
    File("notes.txt");
    File("sub/sheet.xlsm");
    const QStringList rows = Scan("xl*");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(Sorted(rows.mid(0, 2)), (QStringList{Native("book.xls"), Native("book.xlsx")}));
    EXPECT_EQ(rows[2], Native("sub/sheet.xlsm"));
    EXPECT_TRUE(desktop.TakeBoxes().empty());  // no message at the end
    // Run again: everything is listed a second time.
    EXPECT_EQ(Scan("xl*").size(), 6);
}

TEST_F(FolderScan, SkipsTildeNamesAndHiddenOrSystemFoldersButKeepsHiddenFilesAndDeepOnes) {
    File("~$book.xlsx");
    File("a~b.xls");
    File(".hidden.xls");
    File(".secret/inside.xls");
    File("visible/.also.xls");
    File("visible/~lock.xls");
    // Deeper than Windows' MAX_PATH (260 characters).
    const QString deep = QStringLiteral("visible/%1/%1/%1/%1/%1/deep.xls").arg(QString(60, u'd'));
    File(deep);
#ifdef Q_OS_WIN
    // Windows hides a folder by its attribute, not by its name; a system folder is passed over
    // like a hidden one.
    File("system/inside.xls");
    for (const auto& [name, attribute] :
         {std::pair{".secret", FILE_ATTRIBUTE_HIDDEN}, {"system", FILE_ATTRIBUTE_SYSTEM}}) {
        ASSERT_TRUE(SetFileAttributesW(Native(name).toStdWString().c_str(), attribute)) << name;
    }
#endif
    EXPECT_EQ(Sorted(Scan("XL*")), (QStringList{Native(".hidden.xls"), Native("a~b.xls"),
                                                Native("visible/.also.xls"), Native(deep)}));
}

TEST_F(FolderScan, StarTakesEveryFileAndQuestionMarksOnlyStopFolders) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows file names cannot hold a \"?\", which this test's names have";
#endif
    File("a.xls");
    File("README");
    File("what?.txt");
    File("deep/er/x.doc");
    File("odd?dir/never.xls");
    EXPECT_EQ(Sorted(Scan("*")), (QStringList{Native("README"), Native("a.xls"),
                                              Native("deep/er/x.doc"), Native("what?.txt")}));
}

TEST_F(FolderScan, NothingMatchingAddsNothingSilently) {
    File("a.txt");
    File("sub/b.doc");
    EXPECT_TRUE(Scan("xl*").isEmpty());
    EXPECT_TRUE(desktop.TakeBoxes().empty());
}

TEST_F(FolderScan, ALinkLoopIsNotFollowed) {
    SKIP_WITHOUT_SYMLINKS();
    File("top.xls");
    File("sub/in.xls");
    QFile::link(root, root + "/sub/loop");
    QFile::link(root + "/sub", root + "/sub/self");
    EXPECT_EQ(Sorted(Scan("xls")), (QStringList{root + "/sub/in.xls", root + "/top.xls"}));
}

// A name whose bytes are not valid UTF-8 reads with U+FFFD in its text, which opens another file
// (one named with U+FFFD itself) or none: such files are left out, and every row opens the file
// it was listed for. The upload checks a path from elsewhere with PathNamesItsFileExactly.
TEST_F(FolderScan, LeavesOutNamesItsTextCannotHoldAndEveryRowOpensItsOwnFile) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows names are UTF-16, which the program's text holds as it is";
#else
    const struct {
        const char* bytes;
        bool listed;
    } files[] = {
        {"\xfe.xls", false},
        {"\xef\xbf\xbd.xls", true},  // U+FFFD itself, as "\xfe.xls"
                                     // reads
        {"\xff\xfe.xls", false},
        {"M\xe4rz.xls", false},  // Latin-1
        {"M\xc3\xa4rz.xls", true},
        {"\xfe/in.xls", false},  // a folder of such a name is not
                                 // entered
        {"sub/\xe4.xls", false},
        {"sub/ok.xls", true},
        {"one/\xef\xbf\xbd.xls", true},
    };
    // Qt cannot remove such names: the folder goes by its bytes.
    struct Remover {
        QByteArray folder;
        ~Remover() { std::filesystem::remove_all(folder.constData()); }
    } remover{QFile::encodeName(root)};
    QStringList expected;
    for (const auto& f : files) {
        const QByteArray path = QFile::encodeName(root) + '/' + f.bytes;
        ::mkdir(path.left(path.lastIndexOf('/')).constData(), 0700);
        std::ofstream(path.constData(), std::ios::binary) << f.bytes;  // each holds its name
        ASSERT_TRUE(std::filesystem::exists(path.constData())) << f.bytes;
        if (f.listed)
            expected << Native(QString::fromUtf8(f.bytes));
    }
    const QStringList rows = Scan("xls");
    EXPECT_EQ(Sorted(rows), Sorted(expected));
    for (const QString& row : rows) {
        QFile file(row);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << row.toStdString();
        EXPECT_EQ(QFile::encodeName(row), QFile::encodeName(root) + '/' + file.readAll());
    }
    // A path from elsewhere (a drop) may have lost its bytes the same way: the upload opens it
    // only when no other entry reads as it does.
    const struct {
        QString relative;
        bool exact;
    } paths[] = {
        {QStringLiteral("M\u00e4rz.xls"), true},         {QStringLiteral("one/\uFFFD.xls"), true},
        {QStringLiteral("\uFFFD.xls"), false},      // "\xfe.xls" reads so too
        {QStringLiteral("sub/\uFFFD.xls"), false},  // only "\xe4.xls" reads so
        {QStringLiteral("\uFFFD/in.xls"), false},   // the folder "\xfe"
        {QStringLiteral("one/\uFFFD\uFFFD.xls"), false},
    };
    for (const auto& p : paths) {
        EXPECT_EQ(PathNamesItsFileExactly(Native(p.relative)), p.exact) << p.relative.toStdString();
    }
#endif
}

TEST_F(FolderScan, BusyWhileWalkingDefaultAfterAndTheWindowKeepsRepainting) {
    File("a/x.xls");
    File("b/y.xls");
    QList<PointerKind> seen;
    desktop.onYield = [&] { seen << pointer.kind; };
    Scan("xls");
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(),
                            [](PointerKind k) { return k == PointerKind::Busy; }));
    // One yield per listing, per listed entry and per appended folder: root and two folders,
    // each listed with "." and "..".
    EXPECT_EQ(desktop.yields, 3 + ((2 + 2) + (1 + 2) + (1 + 2)) + 2);
    EXPECT_EQ(pointer.kind, PointerKind::Default);
}

TEST_F(FolderScan, AFailingWalkIsReportedAndTheCommandGoesOnWithWhatItHas) {
    SKIP_WITHOUT_SYMLINKS();
    // The chosen folder cannot be listed (a link to itself): the walk fails at 118, the listing
    // of the chosen folder at 124, and the pointer is restored all the same.
    QFile::link(root + "/loop", root + "/loop");
    desktop.inputAnswers.push_back(QStringLiteral("xl*"));
    desktop.folderAnswers.push_back(root + "/loop");
    command::AddFolderFiles(desktop, store, lv.list, pointer);
    const QStringList texts = desktop.TakeBoxTexts();
    ASSERT_EQ(texts.size(), 2);
    const QString location = QStringLiteral("in Velmora11/7/2013.Form1.PushButton5_Click ");
    EXPECT_TRUE(texts[0].contains("\r\n" + location + "at line 118\r\r"));
    EXPECT_TRUE(texts[1].contains("\r\n" + location + "at line 124\r\r"));
    EXPECT_EQ(lv.list.RowCount(), 0);
    EXPECT_EQ(pointer.kind, PointerKind::Default);
}

TEST(LocalFolderPicker, CancelKeepsTheFolderAChoiceGetsOneSeparator) {
    FakeDesktop desktop;
    TestSettings settings;
    settings.localFolder = QStringLiteral("/old/");
    command::PickLocalFolder(desktop, settings);
    EXPECT_EQ(settings.localFolder, "/old/");
    EXPECT_EQ(desktop.folderTitles, QStringList{"Please select folder:"});

    desktop.folderAnswers = {QStringLiteral("/home/u/data"), QStringLiteral("/")};
    command::PickLocalFolder(desktop, settings);
    EXPECT_EQ(settings.localFolder, QDir::toNativeSeparators("/home/u/data/"));
    command::PickLocalFolder(desktop, settings);
    EXPECT_EQ(settings.localFolder, QDir::toNativeSeparators("/"));
    EXPECT_TRUE(desktop.TakeBoxes().empty());
}

}  // namespace
