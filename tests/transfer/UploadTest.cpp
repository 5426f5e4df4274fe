#include "transfer/Upload.h"

#include <functional>
#include <map>
#include <optional>
#include <utility>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/ProgramEnd.h"
#include "locallist/LocalFileList.h"
#include "tests/transfer/TransferTestKit.h"

namespace {
const QString kUpload = QStringLiteral("in Velmora11/7/2013.Form1.PushButton2_Click ");

ShownBox UploadErrorBox(const QString& path) {
    return {QStringLiteral("Error uploading file..") + path, QStringLiteral("Error Uploading File"),
            MsgIcon::Exclamation, MsgButtons::Ok};
}

class UploadTest : public ::testing::Test {
  protected:
    // Most of these tests need a server; the few that do not are skipped with them.
    void SetUp() override { SKIP_WITHOUT_TEST_SERVERS(); }
    void StartServer(const QString& variant = QString()) {
        server = FtpServer::StartPy(variant);
        ASSERT_TRUE(server);
        settings = SettingsFor(*server);
    }
    // A local file with these bytes, added to the list; returns its path.
    QString AddLocal(const QString& name, const QByteArray& bytes) {
        const QString path = local.filePath(name);
        WriteFile(path, bytes);
        list.AddFile(path);
        return path;
    }
    QStringList Statuses() const {
        QStringList statuses;
        for (int row = 1; row <= list.RowCount(); ++row) {
            statuses << list.StatusAt(row);
        }
        return statuses;
    }
    void Upload() { command::UploadLocalFiles(desktop, settings, list, pointer, QuickSessions()); }
    std::optional<QByteArray> OnServer(const QString& remote) const {
        return ReadFile(server->Root() + "/" + remote);
    }
    // The command left no session open on the server and gave the pointer back.
    void ExpectAllClosed() {
        EXPECT_TRUE(server->WaitForOpenSessions(0));
        EXPECT_EQ(pointer.kind, PointerKind::Default);
    }

    std::unique_ptr<FtpServer> server;
    TestSettings settings;
    FakeDesktop desktop;
    TestPointer pointer;
    QTemporaryDir local;
    LocalFileList list;
    ModelView view{list.Model()};
};

TEST_F(UploadTest, SendsEveryRowByteForByteWhileBusyThenDone) {
    StartServer();
    const QByteArray a = SomeBytes(3000), b = SomeBytes(1), c = SomeBytes(70001);
    AddLocal("a.xls", a);
    AddLocal("b.xlsx", b);
    AddLocal("c.xls", c);
    QDir().mkpath(server->Root() + "/reports");
    settings.remoteFolder = QStringLiteral("/reports");  // no trailing "/": still inside reports/
    int busyYields = 0;
    desktop.onYield = [&] { busyYields += pointer.kind == PointerKind::Busy; };
    PointerKind pointerAtDone = PointerKind::Default;
    desktop.onBox = [&](const ShownBox&) { pointerAtDone = pointer.kind; };
    Upload();
    EXPECT_EQ(desktop.TakeBoxes(), std::vector<ShownBox>{DoneBox()});
    EXPECT_EQ(OnServer("reports/a.xls"), a);
    EXPECT_EQ(OnServer("reports/b.xlsx"), b);
    EXPECT_EQ(OnServer("reports/c.xls"), c);
    EXPECT_EQ(Statuses(), QStringList(3, "uploading 100%"));
    // One yield after "uploading 0%" and one per block: 1 + 3, 1 + 1, 1 + 69.
    EXPECT_EQ(desktop.yields, 4 + 2 + 70);
    EXPECT_EQ(busyYields, desktop.yields);
    EXPECT_EQ(pointerAtDone, PointerKind::Busy);  // Default only after "Done." is dismissed
    ExpectAllClosed();
}

TEST_F(UploadTest, StatusAtEveryYieldFollowsTheBlocks) {
    StartServer();
    const std::pair<int, QStringList> cases[] = {
        {1, {"uploading 0%", "uploading 100%"}},
        {1500, {"uploading 0%", "uploading 68%", "uploading 100%"}},
        {2048, {"uploading 0%", "uploading 50%", "uploading 100%"}},
        {0, {"uploading 0%", "uploading 100%"}},
    };
    for (const auto& [size, expected] : cases) {
        list.ClearAll();
        const QString name = QStringLiteral("f%1.xls").arg(size);
        const QByteArray bytes = SomeBytes(size);
        AddLocal(name, bytes);
        QStringList seen;
        desktop.onYield = [&] { seen << list.StatusAt(1); };
        Upload();
        EXPECT_EQ(desktop.TakeBoxes(), std::vector<ShownBox>{DoneBox()}) << size;
        EXPECT_EQ(seen, expected) << size;
        EXPECT_EQ(OnServer(name), bytes) << size;  // an empty file arrives empty
    }
    ExpectAllClosed();
}

// Over a slow link the percentage counts what has left this computer, not what was read ahead or
// handed to the system's buffers: at every change it is at most the server's own buffers ahead of
// what the server has written (before, it showed 100% while the file was still here).
TEST_F(UploadTest, PercentageOverASlowLinkFollowsWhatTheServerHolds) {
    StartServer("slow");
    const qint64 size = 1024 * 1024;
    AddLocal("slow.xls", SomeBytes(size));
    qint64 lead = 0;
    QObject::connect(view.model(), &QAbstractItemModel::dataChanged, &view, [&] {
        const qint64 percent = list.StatusAt(1).mid(10).chopped(1).toLongLong();
        const qint64 held = QFileInfo(server->Root() + "/slow.xls").size();
        lead = std::max(lead, percent * size / 100 - held);
    });
    Upload();
    EXPECT_EQ(desktop.TakeBoxes(), std::vector<ShownBox>{DoneBox()});
    EXPECT_EQ(list.StatusAt(1), "uploading 100%");
    EXPECT_EQ(OnServer("slow.xls").value_or("").size(), size);
#ifdef Q_OS_WIN
    // Windows tells no socket's unsent bytes: the lead is what its send buffer holds.
    EXPECT_LT(lead, 640 * 1024);
#else
    EXPECT_LT(lead, 256 * 1024);
#endif
}

// A dropped path whose name is not UTF-8 reads as the same text as a sibling's real name holding
// U+FFFD: the row sends nothing rather than the sibling's bytes.
TEST_F(UploadTest, RowWhoseTextMayNameAnotherFileSendsNothing) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows names are UTF-16: every name has one text";
#else
    StartServer();
    const QByteArray raw = QFile::encodeName(local.path()) + "/\xfe.xls";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QString sibling = AddLocal(QStringLiteral("\uFFFD.xls"), "the sibling's bytes");
    ASSERT_EQ(QFile::decodeName(raw), sibling);
    Upload();
    const auto boxes = desktop.TakeBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(IsReportAt(boxes[0], kUpload, 146)) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[1], DoneBox());
    EXPECT_FALSE(OnServer(QStringLiteral("\uFFFD.xls")));
#endif
}

TEST_F(UploadTest, FileThatCannotBeCreatedEndsTheWholeUpload) {
    StartServer();
    AddLocal("one.xls", SomeBytes(10));
    AddLocal("two.xls", SomeBytes(10));
    AddLocal("three.xls", SomeBytes(10));
    list.SetStatusAt(2, QStringLiteral("old"));
    list.SetStatusAt(3, QStringLiteral("old"));
    // The remote folder is read afresh for every row: from the second row on it is the folder
    // where the server refuses to create files.
    desktop.onYield = [&] {
        if (list.StatusAt(1) == QStringLiteral("uploading 100%")) {
            settings.remoteFolder = QStringLiteral("/readonly/");
        }
    };
    PointerKind pointerAtMessage = PointerKind::Busy;
    desktop.onBox = [&](const ShownBox&) { pointerAtMessage = pointer.kind; };
    Upload();
    EXPECT_EQ(desktop.TakeBoxes(),
              (std::vector<ShownBox>{{QStringLiteral("Cant create requested file on server"),
                                      QStringLiteral("Calvanta"), MsgIcon::Exclamation,
                                      MsgButtons::Ok}}));
    EXPECT_EQ(Statuses(), (QStringList{"uploading 100%", "old", "old"}));
    EXPECT_EQ(pointerAtMessage, PointerKind::Default);
    EXPECT_TRUE(OnServer("one.xls"));
    EXPECT_FALSE(OnServer("readonly/two.xls"));
    EXPECT_FALSE(OnServer("readonly/three.xls"));
    ExpectAllClosed();
}

TEST_F(UploadTest, CutDataConnectionFailsThatRowAndTheNextStillGoes) {
    StartServer(QStringLiteral("cutdata:100000"));
    const QString first = AddLocal("big.xls", SomeBytes(400000));
    const QByteArray small = SomeBytes(5000);
    AddLocal("small.xls", small);
    Upload();
    EXPECT_EQ(desktop.TakeBoxes(), (std::vector<ShownBox>{UploadErrorBox(first), DoneBox()}));
    EXPECT_EQ(OnServer("small.xls"), small);
    EXPECT_EQ(list.StatusAt(2), "uploading 100%");
    ExpectAllClosed();
}

TEST_F(UploadTest, ServerRefusingTheFileAfterItsDataIsAFailedUpload) {
    StartServer(QStringLiteral("fail451"));
    const QString path = AddLocal("a.xls", SomeBytes(5000));
    Upload();
    EXPECT_EQ(desktop.TakeBoxes(), (std::vector<ShownBox>{UploadErrorBox(path), DoneBox()}));
    EXPECT_EQ(list.StatusAt(1), "uploading 100%");
    ExpectAllClosed();
}

TEST_F(UploadTest, EmptyListSaysSoWithoutConnecting) {
    settings.port = QStringLiteral("not a port");  // any connection attempt would be reported
    Upload();
    EXPECT_EQ(desktop.TakeBoxes(),
              (std::vector<ShownBox>{{QStringLiteral("No files added."), QStringLiteral("Calvanta"),
                                      MsgIcon::None, MsgButtons::Ok}}));
    EXPECT_EQ(pointer.kind, PointerKind::Default);
}

TEST_F(UploadTest, NamesWithBlanksHashPercentAndNonAscii) {
    StartServer();
    QStringList names = {"two words.xls", "#1.xls", "100%.xls", "Übersicht ñ.xlsx"};
#ifndef Q_OS_WIN  // Windows file names cannot hold a "?"
    names << "a?b.xls";
#endif
    std::vector<QByteArray> contents;
    for (const QString& name : names) {
        contents.push_back(SomeBytes(1500));
        AddLocal(name, contents.back());
    }
    Upload();
    EXPECT_EQ(desktop.TakeBoxes(), std::vector<ShownBox>{DoneBox()});
    for (size_t i = 0; i < contents.size(); ++i) {
        EXPECT_EQ(OnServer(names[static_cast<int>(i)]), contents[i]) << names[i].toStdString();
    }
}

TEST_F(UploadTest, SamePathTwiceIsUploadedTwice) {
    StartServer();
    const QString path = AddLocal("a.xls", SomeBytes(100));
    list.AddFile(path);
    const QByteArray second = SomeBytes(200);
    bool rewritten = false;
    // Between the two rows the local file changes: the second upload must send the new bytes.
    desktop.onYield = [&] {
        if (!rewritten && list.StatusAt(1) == QStringLiteral("uploading 100%")) {
            rewritten = true;
            WriteFile(path, second);
        }
    };
    Upload();
    EXPECT_EQ(desktop.TakeBoxes(), std::vector<ShownBox>{DoneBox()});
    EXPECT_EQ(Statuses(), QStringList(2, "uploading 100%"));
    EXPECT_EQ(OnServer("a.xls"), second);
}

// At the first yield the user changes the list. The running file is still sent whole; a row
// gone meanwhile is reported once (not at every block that follows), and the rows left are each
// sent and show their own progress.
TEST_F(UploadTest, RowsRemovedDuringTheUploadAreReportedOnceEach) {
    const struct {
        const char* what;
        std::function<void()> change;
        std::vector<int> reportSteps;  // then "Done."
        QStringList sent, statuses;
    } cases[] = {
        {"clears the list", [this] { list.ClearAll(); }, {176, 122, 122}, {"a.xls"}, {}},
        {"removes the running row",
         [this] {
             view.SetCurrentRow(1);
             list.RemoveSelected(view.CurrentRow());
         },
         {176},
         {"a.xls", "b.xls", "c.xls"},
         {"uploading 100%", "uploading 100%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartServer();
        list.ClearAll();
        const std::map<QString, QByteArray> files{
            {"a.xls", SomeBytes(50000)}, {"b.xls", SomeBytes(3000)}, {"c.xls", SomeBytes(10)}};
        for (const auto& [name, bytes] : files)
            AddLocal(name, bytes);
        bool changed = false;
        desktop.onYield = [&] {
            if (!std::exchange(changed, true))
                c.change();
        };
        Upload();
        const auto boxes = desktop.TakeBoxes();
        ASSERT_EQ(boxes.size(), c.reportSteps.size() + 1);
        for (size_t k = 0; k < c.reportSteps.size(); ++k)
            EXPECT_TRUE(IsReportAt(boxes[k], kUpload, c.reportSteps[k])) << k;
        EXPECT_EQ(boxes.back(), DoneBox());
        for (const auto& [name, bytes] : files) {
            EXPECT_EQ(OnServer(name), c.sent.contains(name) ? std::optional(bytes) : std::nullopt)
                << name.toStdString();
        }
        EXPECT_EQ(Statuses(), c.statuses);
        ExpectAllClosed();
    }
}

// Closing the main window ends the program in the middle of an upload: the server must not keep
// the part it has as the whole file.
TEST_F(UploadTest, ProgramEndDuringTheUploadLeavesNoCompleteFile) {
    for (const char* variant : {"", "tls"}) {
        SCOPED_TRACE(variant);
        StartServer(variant);
        list.ClearAll();
        AddLocal("big.xls", SomeBytes(200000));
        int yields = 0;
        // What the program's end does before the process goes.
        desktop.onYield = [&] {
            if (++yields == 100)
                RunCleanupActions();
        };
        Upload();
        desktop.TakeBoxes();
        ExpectAllClosed();
        EXPECT_EQ(server->StoredUploads(), QStringList{"incomplete big.xls"});
    }
}

TEST_F(UploadTest, FileThatShrinksMeanwhileSendsNoInventedBytes) {
    // A plain session tells the server ABOR; an encrypted one ends its connections mid-transfer.
    for (const char* variant : {"", "tls"}) {
        SCOPED_TRACE(variant);
        StartServer(variant);
        list.ClearAll();
        const QString path = AddLocal("shrinks.xls", SomeBytes(10000));
        desktop.onYield = [&] { QFile::resize(path, 100); };
        Upload();
        const auto boxes = desktop.TakeBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_TRUE(IsReportAt(boxes[0], kUpload, 156)) << boxes[0].text.toStdString();
        EXPECT_EQ(boxes[1], DoneBox());
        EXPECT_EQ(list.StatusAt(1), "uploading 0%");
        EXPECT_EQ(OnServer("shrinks.xls"), QByteArray());
        ExpectAllClosed();
        // The server did not keep the part as a complete upload.
        EXPECT_EQ(server->StoredUploads(), QStringList{"incomplete shrinks.xls"});
    }
}

TEST_F(UploadTest, LocalFileThatCannotBeReadIsReportedAndTheRowEnds) {
    StartServer();
    const QString missing = local.filePath("missing.xls");
    list.AddFile(missing);
    QDir().mkpath(local.filePath("folder.xls"));
    list.AddFile(local.filePath("folder.xls"));
    // The server's files of those names are not touched.
    WriteFile(server->Root() + "/missing.xls", "kept");
    WriteFile(server->Root() + "/folder.xls", "kept too");
    const QByteArray good = SomeBytes(3000);
    AddLocal("good.xls", good);
    Upload();
    const auto boxes = desktop.TakeBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(IsReportAt(boxes[0], kUpload, 146)) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(missing));
    EXPECT_TRUE(IsReportAt(boxes[1], kUpload, 146)) << boxes[1].text.toStdString();
    EXPECT_EQ(boxes[2], DoneBox());
    EXPECT_EQ(Statuses(), (QStringList{"", "", "uploading 100%"}));
    EXPECT_EQ(OnServer("good.xls"), good);
    EXPECT_EQ(OnServer("missing.xls"), "kept");
    EXPECT_EQ(OnServer("folder.xls"), "kept too");
    EXPECT_EQ(server->StoredUploads(), QStringList{"complete good.xls"});
    ExpectAllClosed();
}

}  // namespace
