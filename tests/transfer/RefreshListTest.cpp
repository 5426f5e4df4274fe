#include "transfer/RefreshList.h"

#include "tests/transfer/TransferTestKit.h"
#include "transfer/RemoteFileList.h"
#include "transfer/TransferPaths.h"

namespace {

QStringList Rows(const RemoteFileList& list) {
    QStringList rows;
    for (int row = 1; row <= list.RowCount(); ++row) {
        rows << list.TextAt(row);
    }
    return rows;
}

class RefreshListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_TEST_SERVERS();
        server = FtpServer::StartPy();
        ASSERT_TRUE(server);
        settings = SettingsFor(*server);
    }
    void Put(const QString& relative) { WriteFile(server->Root() + "/" + relative, "x"); }
    void Refresh() { command::RefreshRemoteList(desktop, settings, list, QuickSessions()); }

    std::unique_ptr<FtpServer> server;
    TestSettings settings;
    FakeDesktop desktop;
    RemoteFileList list;
    ModelView view{list.Model()};
};

// Also where the server names itself proftpd but was set to read no ls options, so that its LIST
// leaves out the dot-named files: they are listed all the same.
TEST_F(RefreshListTest, ListsSpreadsheetNamesInServerOrderUnticked) {
    const QStringList listed = {"report.xls", "Report.XLSX",  "book.xlsm", "book.xlsb",
                                ".xls",       "archive.txls", "x y#%.xls", "Übersicht.xlsx"};
    const QStringList skipped = {"notes.txt", "old.xls.bak", "book.xlt",       "book.xla",
                                 "xls",       "file.",       "back\\slash.xls"};
    for (const char* variant : {"", "lsignored"}) {
        SCOPED_TRACE(variant);
        if (*variant != 0) {
            server = FtpServer::StartPy(QString::fromUtf8(variant));
            ASSERT_TRUE(server);
            settings = SettingsFor(*server);
        }
        for (const QString& name : listed + skipped) {
            Put(name);
        }
        QDir().mkpath(server->Root() + "/old.xls");  // a folder that passes the test is listed too
        Refresh();
        EXPECT_EQ(desktop.TakeBoxes(), std::vector<ShownBox>{DoneBox()});

        // The order is the server's own: the listing as the session sees it, filtered.
        FtpSession session(FtpTimeouts{5, 5, 5});
        ASSERT_TRUE(session.Open());
        ASSERT_TRUE(
            session.Connect(settings.host, settings.port, settings.user, settings.password));
        const auto entries = session.List(QString(), EveryName());
        ASSERT_TRUE(entries);
        QStringList expected;
        for (const FtpEntry& entry : *entries) {
            if (listed.contains(entry.name) || entry.name == QStringLiteral("old.xls")) {
                expected << entry.name;
            }
        }
        EXPECT_EQ(expected.size(), listed.size() + 1);
        EXPECT_EQ(Rows(list), expected);
        for (int row = 1; row <= list.RowCount(); ++row) {
            EXPECT_FALSE(list.IsTicked(row));
        }
    }
}

TEST_F(RefreshListTest, FolderTextsWithAndWithoutSlashesListTheSameFolder) {
    Put("top.xls");
    Put("data/x.XLSX");
    Put("data/y.txt");
    Put("database.xls");  // would match "data*.*" if "/data" were glued to the pattern
    const std::pair<const char*, QStringList> cases[] = {
        {"/data/", {"data/x.XLSX"}},        {"data/", {"data/x.XLSX"}},
        {"/data", {"data/x.XLSX"}},         {"", {"top.xls", "database.xls"}},
        {"/", {"top.xls", "database.xls"}},
    };
    for (const auto& [folder, rows] : cases) {
        settings.remoteFolder = QString::fromUtf8(folder);
        Refresh();
        EXPECT_EQ(desktop.TakeBoxes(), std::vector<ShownBox>{DoneBox()}) << folder;
        QStringList got = Rows(list);
        got.sort();
        QStringList want = rows;
        want.sort();
        EXPECT_EQ(got, want) << folder;
    }
}

TEST_F(RefreshListTest, SecondRefreshReplacesRowsAndTicks) {
    Put("a.xls");
    Refresh();
    ASSERT_EQ(Rows(list), QStringList{"a.xls"});
    Tick(view, 1);
    QFile::remove(server->Root() + "/a.xls");
    Put("b.xls");
    Put("a2.xls");
    Refresh();
    QStringList rows = Rows(list);
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"a2.xls", "b.xls"}));
    EXPECT_FALSE(list.IsTicked(1));
    EXPECT_FALSE(list.IsTicked(2));
    // A folder that does not exist: the list is emptied and the command still ends with "Done.":
    // the server refused the listing, which is no failure of it.
    settings.remoteFolder = QStringLiteral("/nothere/");
    Refresh();
    EXPECT_EQ(list.RowCount(), 0);
    const auto boxes = desktop.TakeBoxes();
    EXPECT_EQ(boxes, std::vector<ShownBox>(3, DoneBox()));
    FtpSession session(FtpTimeouts{5, 5, 5});
    ASSERT_TRUE(session.Open());
    ASSERT_TRUE(session.Connect(settings.host, settings.port, settings.user, settings.password));
    EXPECT_FALSE(session.List(QStringLiteral("nothere/"), EveryName()));
    EXPECT_EQ(session.LastFailure().kind, FtpFailureKind::Refused);
}

// The rows are made while the listing arrives: a listing cut off at its limit, after many
// spreadsheet lines, shows none of them, and is told as a failure.
TEST(RefreshListFaults, ListingPastItsLimitShowsNoRows) {
    SKIP_WITHOUT_TEST_SERVERS();
    auto server = FtpServer::StartPy("endless");
    ASSERT_TRUE(server);
    TestSettings settings = SettingsFor(*server);
    FakeDesktop desktop;
    RemoteFileList list;
    ModelView view{list.Model()};
    list.Add(QStringLiteral("before.xls"));
    command::RefreshRemoteList(desktop, settings, list, QuickSessions());
    EXPECT_EQ(desktop.TakeBoxes(), std::vector<ShownBox>{CouldNotConnectBox()});
    EXPECT_EQ(Rows(list), QStringList{"before.xls"});
}

// A listing that did not arrive whole (it went silent, broke off, its data connection could not
// be made, or the server's TLS failed and it takes no plain FTP) is told as a failed login is,
// never as "Done." with an empty list; the rows and ticks of the last refresh stay. The session
// names why.
TEST(RefreshListFaults, ListingThatDidNotArriveWholeIsToldAsAFailure) {
    SKIP_WITHOUT_TEST_SERVERS();
    const struct {
        const char* variant;
        FtpTimeouts timeouts;
        FtpFailureKind kind;
    } cases[] = {
        {"stallafterlogin", {2, 2, 2}, FtpFailureKind::TimedOut},  // no answer to the listing
        {"stalldata:20000", {2, 2, 2}, FtpFailureKind::TimedOut},  // silent in the middle
        {"cutdata:20000", {3, 3, 3}, FtpFailureKind::Aborted},     // cut in the middle
        {"refusedata", {3, 3, 3}, FtpFailureKind::NoConnection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        auto server = FtpServer::StartPy(QString::fromUtf8(c.variant));
        ASSERT_TRUE(server);
        for (int i = 0; i < 1000; ++i)  // about 70 KB of listing
            WriteFile(server->Root() + QStringLiteral("/book%1.xls").arg(i), "x");
        TestSettings settings = SettingsFor(*server);
        const FtpSessionFactory sessions = [&c] {
            return std::make_unique<FtpSession>(c.timeouts);
        };

        const std::unique_ptr<FtpSession> session = sessions();
        ASSERT_TRUE(session->Open());
        ASSERT_TRUE(
            session->Connect(settings.host, settings.port, settings.user, settings.password));
        EXPECT_FALSE(session->List(QString(), EveryName()));
        EXPECT_EQ(session->LastFailure().kind, c.kind)
            << session->LastFailure().reply.toStdString() << " / "
            << session->LastFailure().detail.toStdString();
        session->Close();

        FakeDesktop desktop;
        RemoteFileList list;
        ModelView view{list.Model()};
        list.Add(QStringLiteral("before.xls"));
        Tick(view, 1);
        command::RefreshRemoteList(desktop, settings, list, sessions);
        EXPECT_EQ(desktop.TakeBoxes(), std::vector<ShownBox>{CouldNotConnectBox()});
        ASSERT_EQ(Rows(list), QStringList{"before.xls"});
        EXPECT_TRUE(list.IsTicked(1));
    }
}

}  // namespace
