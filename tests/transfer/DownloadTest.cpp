#include "transfer/Download.h"

#include <QDirIterator>
#include <fstream>
#include <map>

#include "base/LocalPaths.h"
#include "tests/transfer/TransferTestKit.h"
#include "transfer/RemoteFileList.h"

namespace {
const QString kDownload = QStringLiteral("in Velmora11/7/2013.Form1.PushButton10_Click ");

ShownBox DownloadErrorBox(const QString& remote) {
    return {QStringLiteral("Error downloading file..") + remote,
            QStringLiteral("Error Downloading File"), MsgIcon::Exclamation, MsgButtons::Ok};
}

class DownloadTest : public ::testing::Test {
  protected:
    // Most of these tests need a server; the few that do not are skipped with them.
    void SetUp() override { SKIP_WITHOUT_TEST_SERVERS(); }
    void StartServer(const QString& variant = QString()) {
        server = FtpServer::StartPy(variant);
        ASSERT_TRUE(server);
        settings = SettingsFor(*server);
        settings.localFolder = local.path() + "/";
    }
    // A file on the server with fresh bytes; returns the bytes.
    QByteArray PutRemote(const QString& remote, qint64 size = 3000) {
        const QByteArray bytes = SomeBytes(size);
        WriteFile(server->Root() + "/" + remote, bytes);
        return bytes;
    }
    // A file on the server by the bytes of its name (relative to the root); false when no file of
    // that name can be made here.
    bool PutRemoteBytes(const QByteArray& name, const QByteArray& bytes) {
        const QString path = server->Root() + "/" + QString::fromUtf8(name);
#ifdef Q_OS_WIN
        // Windows files cannot have a name it does not keep as it stands ("aux/nul .xls").
        for (const QString& piece : QString::fromUtf8(name).split(u'/', Qt::SkipEmptyParts)) {
            if (!WindowsCanHoldName(piece)) {
                return false;
            }
        }
#endif
        if (QUtf8StringView(name).isValidUtf8()) {
            WriteFile(path, bytes);
            return true;
        }
#ifdef Q_OS_WIN
        return false;  // the server's files are reached through Wine's drive, in UTF-8 names only
#else
        QDir().mkpath(QFileInfo(path).absolutePath());
        std::ofstream(QFile::encodeName(server->Root()).toStdString() + "/" + name.toStdString(),
                      std::ios::binary)
            << bytes.toStdString();
        return true;
#endif
    }
    void AddRow(const QString& text, bool ticked) {
        list.Add(text);
        if (ticked) {
            Tick(view, list.RowCount());
        }
    }
    std::optional<QByteArray> Local(const QString& relative) const {
        return ReadFile(local.filePath(relative));
    }
    void Download() {
        command::DownloadTickedFiles(desktop, settings, list, QuickSessions());
    }

    std::unique_ptr<FtpServer> server;
    TestSettings settings;
    FakeDesktop desktop;
    QTemporaryDir local;
    RemoteFileList list;
    ModelView view{list.Model()};
};

TEST_F(DownloadTest, FetchesTickedRowsOnlyInListOrder) {
    StartServer();
    std::vector<QByteArray> bytes;
    for (int i = 1; i <= 5; ++i) {
        bytes.push_back(PutRemote(QStringLiteral("f%1.xls").arg(i)));
        AddRow(QStringLiteral("f%1.xls").arg(i), i % 2 == 1);
    }
    // Before each row the command yields once: what has arrived by then shows the order.
    QStringList arrivedAtYield;
    desktop.onYield = [&] {
        QStringList names = QDir(local.path()).entryList(QDir::Files, QDir::Name);
        arrivedAtYield << names.join(',');
    };
    Download();
    EXPECT_EQ(desktop.TakeBoxes(), std::vector<ShownBox>{DoneBox()});
    EXPECT_EQ(arrivedAtYield,
              (QStringList{"", "f1.xls", "f1.xls", "f1.xls,f3.xls", "f1.xls,f3.xls"}));
    EXPECT_EQ(Local("f1.xls"), bytes[0]);
    EXPECT_EQ(Local("f3.xls"), bytes[2]);
    EXPECT_EQ(Local("f5.xls"), bytes[4]);
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(list.IsTicked(1));  // the list is left as it was
    EXPECT_FALSE(list.IsTicked(2));
    EXPECT_TRUE(server->WaitForOpenSessions(0));
}

TEST_F(DownloadTest, CreatesOneMissingFolderLevelAndOverwrites) {
    StartServer();
    const QByteArray report = PutRemote("data/report.xls");
    const QByteArray top = PutRemote("top.xls", 0);
    WriteFile(local.filePath("top.xls"), "old contents");
    AddRow("data/report.xls", true);
    AddRow("top.xls", true);
    settings.localFolder = local.path();  // typed without its separator: still inside it
    Download();
    EXPECT_EQ(desktop.TakeBoxes(), std::vector<ShownBox>{DoneBox()});
    EXPECT_EQ(Local("data/report.xls"), report);
    EXPECT_EQ(Local("top.xls"), top);  // replaced, also by an empty file
}

TEST_F(DownloadTest, MissingParentFolderIsReportedAndTheLoopGoesOn) {
    StartServer();
    PutRemote("a/b/c.xls");
    const QByteArray next = PutRemote("next.xls");
    AddRow("a/b/c.xls", true);
    AddRow("next.xls", true);
    Download();
    const auto boxes = desktop.TakeBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(IsReportAt(boxes[0], kDownload, 138)) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[1], DownloadErrorBox("a/b/c.xls"));
    EXPECT_EQ(boxes[2], DoneBox());
    EXPECT_FALSE(QFileInfo::exists(local.filePath("a")));
    EXPECT_EQ(Local("next.xls"), next);
}

TEST_F(DownloadTest, FailedFetchLeavesTheExistingFileIntact) {
    StartServer(QStringLiteral("cutdata:20000"));
    PutRemote("big.xls", 200000);
    const QByteArray small = PutRemote("small.xls", 1000);
    WriteFile(local.filePath("big.xls"), "precious");
    WriteFile(local.filePath("gone.xls"), "also precious");
    AddRow("big.xls", true);
    AddRow("gone.xls", true);  // not on the server at all
    AddRow("small.xls", true);
    Download();
    EXPECT_EQ(desktop.TakeBoxes(),
              (std::vector<ShownBox>{DownloadErrorBox("big.xls"), DownloadErrorBox("gone.xls"),
                                     DoneBox()}));
    EXPECT_EQ(Local("big.xls"), QByteArray("precious"));
    EXPECT_EQ(Local("gone.xls"), QByteArray("also precious"));
    EXPECT_EQ(Local("small.xls"), small);
    // No partial or temporary file is left behind.
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(DownloadTest, RowsNamingPlacesOutsideTheLocalFolderAreNeverWritten) {
    StartServer();
    PutRemote("escape.xls");
    const QString inner = local.filePath("inner");
    QDir().mkpath(inner);
    settings.localFolder = inner + "/";
    // A remote folder text of "../" or a hand-made row could name such paths.
    AddRow("../escape.xls", true);
    AddRow("x/../../escape.xls", true);
    AddRow("..", true);
    Download();
    EXPECT_EQ(desktop.TakeBoxes(), (std::vector<ShownBox>{DownloadErrorBox("../escape.xls"),
                                                          DownloadErrorBox("x/../../escape.xls"),
                                                          DownloadErrorBox(".."), DoneBox()}));
    EXPECT_FALSE(QFileInfo::exists(local.filePath("escape.xls")));
    EXPECT_EQ(QDir(inner).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
              0);
}

// Rows whose local targets are one file: the first row that writes it keeps it, and every later
// row of the same download that lands there is told and writes nothing.
TEST_F(DownloadTest, RowsLandingOnAFileAnEarlierRowWroteAreToldAndNotWritten) {
    StartServer(QStringLiteral("rawnames"));
    struct Row {
        QString text;
        QByteArray onServer;  // the server's name of its file (bytes); empty: not there
    };
    struct Case {
        const char* what;
        std::vector<Row> rows;
        QString local;  // where the rows land
        int writer;     // the row whose bytes the local file holds
        QStringList told;
    };
    const QString utf8 = QStringLiteral("M\u00e4rz.xls");
    const QString latin1 = QStringLiteral("M\xdce4rz.xls");  // the Latin-1 byte as its escape
    const Case cases[] = {
        {"UTF-8 then Latin-1",
         {{utf8, "M\xc3\xa4rz.xls"}, {latin1, "M\xe4rz.xls"}},
         utf8,
         0,
         {latin1}},
        {"Latin-1 then UTF-8",
         {{latin1, "M\xe4rz.xls"}, {utf8, "M\xc3\xa4rz.xls"}},
         utf8,
         0,
         {utf8}},
        {"one row ticked twice, and a third time",
         {{"twice.xls", "twice.xls"}, {"twice.xls", "twice.xls"}, {"twice.xls", "twice.xls"}},
         "twice.xls",
         0,
         {"twice.xls", "twice.xls"}},
        {"the same path written two ways",
         {{"data/r.xls", "data/r.xls"}, {"data//r.xls", "data/r.xls"}},
         "data/r.xls",
         0,
         {"data//r.xls"}},
        // A device name of Windows ending in a blank is an ordinary name on other systems.
        {"a name Windows cannot hold, twice",
         {{"aux/nul .xls", "aux/nul .xls"}, {"aux/nul .xls", "aux/nul .xls"}},
         "aux/nul .xls",
         0,
         {"aux/nul .xls"}},
        // Nothing was written by a row that failed: the next one may write.
        {"the first not on the server",
         {{latin1, ""}, {utf8, "M\xc3\xa4rz.xls"}},
         utf8,
         1,
         {latin1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case in its own folder on both sides.
        const QString folder = QStringLiteral("case%1/").arg(++n);
        QDir().mkpath(local.filePath(folder));
        list.Clear();
        std::map<QByteArray, QByteArray> onServer;  // the server's files, each written once
        bool madeAll = true;
        for (const Row& row : c.rows) {
            if (!row.onServer.isEmpty() && !onServer.count(row.onServer)) {
                const QByteArray bytes = SomeBytes(1000 + static_cast<qint64>(onServer.size()));
                onServer[row.onServer] = bytes;
                madeAll = madeAll && PutRemoteBytes(folder.toUtf8() + row.onServer, bytes);
            }
            AddRow(folder + row.text, true);
        }
        if (!madeAll) {
            continue;  // a name this system's files cannot have
        }
        Download();
        std::vector<ShownBox> expected;
        for (const QString& row : c.told) {
            expected.push_back(DownloadErrorBox(folder + row));
        }
        expected.push_back(DoneBox());
        EXPECT_EQ(desktop.TakeBoxes(), expected);
        EXPECT_TRUE(Local(folder + c.local) ==
                    onServer[c.rows[static_cast<size_t>(c.writer)].onServer]);
        QDirIterator files(local.filePath(folder), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        int count = 0;
        for (; files.hasNext() && count < 10; files.next()) {
            ++count;
        }
        EXPECT_EQ(count, 1);  // nothing written beside it
    }
}

// Windows would write a row whose name it does not keep as it stands into a device ("CON.xls"),
// under another name ("book.xls " as book.xls, "dots./in.xls" into the folder dots) or not at
// all: such a row is told and never written, and the other rows arrive. The rows come from the
// server's listing of each folder.
TEST_F(DownloadTest, RowsWindowsCannotNameAreToldAndNeverWritten) {
#ifndef Q_OS_WIN
    GTEST_SKIP() << "Windows names only: elsewhere these are ordinary names (see the rows above)";
#endif
    StartServer(QStringLiteral("winnames"));
    // Files that refused rows would have replaced under their other names.
    WriteFile(local.filePath("dots/in.xls"), "precious");
    WriteFile(local.filePath("blank/in.xls"), "precious");
    const struct {
        const char* folder;  // the remote folder listed
        QStringList refused, fetched;
    } cases[] = {
        {"",
         {"CON.xls",
          "nul.xlsx",
          "Com1.xls",
          "LPT9.xls",
          "COM0.xls",
          QStringLiteral("COM\u00b9.xls"),
          QStringLiteral("lpt\u00b3.xls"),
          "AUX.xls",
          "prn.xls",
          "CONIN$.xls",
          "conout$.xls",
          "CON .xls",
          "NUL..xls",
          "book.xls ",
          "a<b.xls",
          "a>b.xls",
          "a\"b.xls",
          "a|b.xls",
          "a?b.xls",
          "a*b.xls"},
         {"book.xls", "CONSOLE.xls", "COM10.xls", "nul-report.xls", "LPT.xls"}},
        {"CON/", {"CON/in.xls"}, {}},
        {"dots./", {"dots./in.xls"}, {}},
        {"blank /", {"blank /in.xls"}, {}},
        {"aux.d/", {"aux.d/in.xls"}, {}},
        {"fine/", {}, {"fine/in.xls"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        settings.remoteFolder = QStringLiteral("/") + c.folder;
        QStringList listed = c.refused + c.fetched;
        listed.sort();
        ASSERT_EQ(RefreshAndTickAll(desktop, settings, list, view), listed);
        ASSERT_EQ(desktop.TakeBoxes(), std::vector<ShownBox>{DoneBox()});
        Download();
        std::vector<ShownBox> expected;  // in the server's order
        for (int row = 1; row <= list.RowCount(); ++row) {
            if (c.refused.contains(list.TextAt(row))) {
                expected.push_back(DownloadErrorBox(list.TextAt(row)));
            }
        }
        expected.push_back(DoneBox());
        EXPECT_EQ(desktop.TakeBoxes(), expected);
        for (const QString& name : c.fetched) {
            EXPECT_EQ(Local(name), name.toUtf8()) << name.toStdString();
        }
    }
    // Nothing else was made: no file, no folder.
    QStringList made;
    QDirIterator all(local.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                     QDirIterator::Subdirectories);
    while (all.hasNext() && made.size() < 100) {
        made << QDir(local.path()).relativeFilePath(all.next());
    }
    made.sort();
    EXPECT_EQ(made, (QStringList{"COM10.xls", "CONSOLE.xls", "LPT.xls", "blank", "blank/in.xls",
                                 "book.xls", "dots", "dots/in.xls", "fine", "fine/in.xls",
                                 "nul-report.xls"}));
    EXPECT_EQ(Local("dots/in.xls"), QByteArray("precious"));
    EXPECT_EQ(Local("blank/in.xls"), QByteArray("precious"));
}

TEST_F(DownloadTest, RowsRemovedMeanwhileAreReportedPerRow) {
    StartServer();
    for (int i = 1; i <= 3; ++i) {
        AddRow(QStringLiteral("f%1.xls").arg(i), true);
    }
    desktop.onYield = [&] { list.Clear(); };  // a refresh that found nothing, say
    Download();
    const auto boxes = desktop.TakeBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(IsReportAt(boxes[i], kDownload, 130)) << boxes[i].text.toStdString();
    }
    EXPECT_EQ(boxes[3], DoneBox());
}

TEST_F(DownloadTest, EmptyLocalFolderIsToldWithoutConnecting) {
    settings.port = QStringLiteral("not a port");
    settings.localFolder.clear();
    AddRow("a.xls", true);
    Download();
    EXPECT_EQ(desktop.TakeBoxes(),
              (std::vector<ShownBox>{{QStringLiteral("You forgot to input output folder."),
                                      QStringLiteral("Calvanta"), MsgIcon::None, MsgButtons::Ok}}));
}

}  // namespace
