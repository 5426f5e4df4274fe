#include <gtest/gtest.h>

#include <QTest>

#include "base/ErrorReport.h"
#include "platform/Platform.h"
#include "tests/support/ModelView.h"
#include "tests/support/QtPrinters.h"
#include "transfer/RemoteFileList.h"
#include "transfer/TransferPaths.h"
#include "transfer/Upload.h"

namespace {
const QChar kWin = QLatin1Char('\\');
const QChar kPosix = QLatin1Char('/');

TEST(TransferPaths, UploadRemoteNameJoinsFolderAndFileName) {
    struct Case {
        const char* folder;
        const char* path;
        QChar separator;
        const char* remote;
    };
    const Case cases[] = {
        {"", "C:\\Data\\a.xls", kWin, "a.xls"},
        {"/", "C:\\Data\\a.xls", kWin, "a.xls"},
        {"/reports/2013/", "C:\\Data\\a.xls", kWin, "reports/2013/a.xls"},
        {"reports/", "C:\\Data\\a.xls", kWin, "reports/a.xls"},
        // The missing separator is inserted rather than glued into "reportsa.xls".
        {"/reports", "C:\\Data\\a.xls", kWin, "reports/a.xls"},
        {"/", "a.xls", kWin, "a.xls"},
        {"/r/", "/home/u/Data/b c.xlsx", kPosix, "r/b c.xlsx"},
        {"/", "/home/u/back\\slash.xls", kPosix, "back\\slash.xls"},
    };
    for (const Case& c : cases) {
        const QString name = FileNameOfPath(QString::fromUtf8(c.path), c.separator);
        EXPECT_EQ(UploadRemoteName(QString::fromUtf8(c.folder), name), QString::fromUtf8(c.remote))
            << c.folder << " + " << c.path;
    }
}

TEST(TransferPaths, ListedNamesNeverNameAnotherFolder) {
    for (const char* hostile : {".", "..", "a/b.xls", "..\\x.xls", "a\\b.xls", "bell\a.xls",
                                "tab\t.xls", "line\n.xls", "del\x7f.xls", "\x1b[31m.xls"}) {
        EXPECT_FALSE(IsPlainEntryName(QString::fromUtf8(hostile))) << hostile;
    }
    EXPECT_FALSE(IsPlainEntryName(QStringLiteral("profile") + QChar(0) + QStringLiteral(".xls")));
    EXPECT_TRUE(IsPlainEntryName(QStringLiteral("..x.xls")));
    EXPECT_TRUE(IsSpreadsheetName(QStringLiteral("a.b.xls")));
    EXPECT_FALSE(IsSpreadsheetName(QStringLiteral("xls.")));
    EXPECT_TRUE(IsSpreadsheetName(QStringLiteral("Book.XLSX")));
    EXPECT_TRUE(IsSpreadsheetName(QStringLiteral(".xlsm")));
    EXPECT_FALSE(IsSpreadsheetName(QStringLiteral("xls")));
    EXPECT_FALSE(IsSpreadsheetName(QStringLiteral("a.xls.txt")));
}

// The quick look at a listing line lets through every line whose entry is a spreadsheet, in every
// listing form, and turns down lines without "xls".
TEST(TransferPaths, ListingLinesThatMayNameSpreadsheets) {
    const struct {
        const char* name;
        bool spreadsheet;
    } cases[] = {{"a.xls", true},         {"Book.XLSX", true},     {"x.xLsM", true},
                 {"long.xl\u017f", true}, {"LONG.XL\u017f", true}, {"l.xls", true},
                 {"notes.txt", false},    {"a.xl", false},         {"a.x ls", false}};
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        ASSERT_EQ(IsSpreadsheetName(name), c.spreadsheet) << c.name;
        for (const QString& line :
             {"-rw-r--r--    1 ftp      ftp          0 Dec 07 18:00 " + name,
              "lrwxrwxrwx    1 ftp      ftp          9 Dec 07 18:00 " + name + " -> target",
              "12-31-13  10:00AM                 5678 " + name,
              "type=file;size=5678;modify=20140102150400; " + name}) {
            EXPECT_EQ(MayNameSpreadsheet(line.toUtf8()), c.spreadsheet) << qPrintable(line);
        }
    }
}

TEST(TransferPaths, DownloadTargetInWindowsForm) {
    EXPECT_EQ(DownloadTarget("C:\\Files\\", "data/report.xls", kWin),
              "C:\\Files\\data\\report.xls");
    EXPECT_EQ(DownloadTarget("C:\\Files\\", "report.xls", kWin), "C:\\Files\\report.xls");
    // A folder typed without its separator still receives the file inside it.
    EXPECT_EQ(DownloadTarget("C:\\Files", "report.xls", kWin), "C:\\Files\\report.xls");
    // A drive root typed with two backslashes is repaired.
    EXPECT_EQ(DownloadTarget("C:\\\\", "report.xls", kWin), "C:\\report.xls");
    EXPECT_EQ(DownloadTarget("C:\\", "report.xls", kWin), "C:\\report.xls");
}

#ifdef Q_OS_WIN
// The system's own rules: only the last piece loses its ending dots and blanks, ".." never climbs
// above a share.
TEST(TransferPaths, LongWindowsPathsTakeTheSystemsExtendedForm) {
    const QString deep = QString(250, u'd');
    const struct {
        QString path, expected;
    } cases[] = {
        {"C:/Files/report.xls", "C:\\Files\\report.xls"},  // short: as it is
        {"C:\\" + deep + "\\*", "\\\\?\\C:\\" + deep + "\\*"},
        {"C:/" + deep + "/", "\\\\?\\C:\\" + deep + "\\"},
        {"C:\\\\a\\.\\b\\..\\" + deep, "\\\\?\\C:\\a\\" + deep},
        {"C:\\" + deep + "\\Reports \\a.xls. ", "\\\\?\\C:\\" + deep + "\\Reports \\a.xls"},
        {"\\\\server\\share\\..\\" + deep, "\\\\?\\UNC\\server\\share\\" + deep},
        {"\\\\?\\C:\\" + deep + ". ", "\\\\?\\C:\\" + deep + ". "},  // already in that form
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ExtendedLengthPath(c.path), c.expected) << c.path.toStdString();
    }
}
#endif

TEST(TransferPaths, DownloadTargetInPosixForm) {
    EXPECT_EQ(DownloadTarget("/home/u/dl/", "data/r.xls", kPosix), "/home/u/dl/data/r.xls");
    // Bytes the server named outside UTF-8 as their Latin-1 characters; a character beyond the
    // 16-bit range keeps both its halves.
    EXPECT_EQ(DownloadTarget("/dl", QStringLiteral("M\xdce4rz/\xdc80\U00010080.xls"), kPosix),
              QStringLiteral("/dl/M\u00e4rz/\u0080\U00010080.xls"));
    EXPECT_EQ(DownloadTarget("/home/u/dl", "r.xls", kPosix), "/home/u/dl/r.xls");
    EXPECT_EQ(DownloadTarget("/", "r.xls", kPosix), "/r.xls");
    // A typed folder that is the current one.
    EXPECT_EQ(DownloadTarget(".", "r.xls", kPosix), "./r.xls");
    EXPECT_EQ(DownloadTarget("dl/..", "data/r.xls", kPosix), "dl/../data/r.xls");
}

// Two download targets are one file when the file system takes them for one.
TEST(TransferPaths, LocalFileKeyComparesAsTheFileSystemDoes) {
    const struct {
        QString a, b;
        bool sameOnWindows, sameOnPosix;
    } cases[] = {
        {"dl/a.xls", "dl/a.xls", true, true},
        {"dl/a.xls", "dl//./a.xls", true, true},
        {"dl/x/../a.xls", "dl/a.xls", true, true},
        {"dl/Book.xls", "DL/BOOK.XLS", true, false},
        {QStringLiteral("dl/\u00e4.xls"), QStringLiteral("dl/\u00c4.xls"), true, false},
        {QStringLiteral("dl/stra\u00dfe.xls"), "dl/STRASSE.xls", false, false},
        {"dl/a.xls. ", "dl/a.xls", true, false},
        {"dl. /a.xls", "dl/a.xls", false, false},  // only the last piece loses them
        {"dl/a.xls", "dl/a.xlsx", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " | " + c.b.toStdString());
        QString winA = c.a, winB = c.b;
        winA.replace(u'/', u'\\');
        EXPECT_EQ(LocalFileKey(winA, kWin) == LocalFileKey(winB, kWin), c.sameOnWindows);
        EXPECT_EQ(LocalFileKey(c.a, kPosix) == LocalFileKey(c.b, kPosix), c.sameOnPosix);
    }
}

TEST(TransferPaths, DownloadTargetNeverLeavesTheLocalFolder) {
    for (const char* row : {"../r.xls", "data/../../r.xls", "..", "", ".", "a/..", "./.."}) {
        EXPECT_FALSE(DownloadTarget("/home/u/dl/", QString::fromUtf8(row), kPosix)) << row;
        EXPECT_FALSE(DownloadTarget(".", QString::fromUtf8(row), kPosix)) << row;
        EXPECT_FALSE(DownloadTarget("C:\\Files\\", QString::fromUtf8(row), kWin)) << row;
    }
    for (const char* row : {"..\\r.xls", "D:\\r.xls", "C:r.xls", "a/D:/r.xls"}) {
        EXPECT_FALSE(DownloadTarget("C:\\Files\\", QString::fromUtf8(row), kWin)) << row;
    }
    // On POSIX a backslash is an ordinary character of a name, and a leading "/" only doubles the
    // separator: both stay inside. (A build for Windows reads a backslash as a separator whatever
    // the rules: there this holds for no system it runs on.)
#ifndef Q_OS_WIN
    EXPECT_EQ(DownloadTarget("/dl/", "..\\r.xls", kPosix), "/dl/..\\r.xls");
    EXPECT_EQ(DownloadTarget("/dl/", "/r.xls", kPosix), "/dl//r.xls");
#endif
}

// A name Windows would write under another name, into a device or into a stream: refused in every
// piece of a row downloaded in Windows form, an ordinary name in POSIX form.
TEST(TransferPaths, NamesWindowsCannotHoldAreRefusedInWindowsForm) {
    const struct {
        QString name;
        bool holds;
    } cases[] = {
        {"report.xls", true},
        {"CONSOLE.xls", true},
        {"COM10.xls", true},
        {"LPT.xls", true},
        {"nul-report.xls", true},
        {"xCON.xls", true},
        {"a.con", true},
        {".xls", true},
        {"a..xls", true},
        {"two words.xls", true},
        {QStringLiteral("\u00dcbersicht.xlsx"), true},
        {QStringLiteral("\u0080.xls"), true},     // a Latin-1 byte of the server: no control here
        {QStringLiteral("COM\u2074.xls"), true},  // only 1, 2 and 3 count written superscript
        {"", false},
        {".", false},
        {"..", false},
        {"report.xls.", false},  // would be report.xls
        {"report.xls ", false},
        {"report.xls. .", false},
        {"CON", false},
        {"con.xls", false},
        {"CON .xls", false},
        {"Con  .tar.xls", false},
        {"NUL..xls", false},
        {"nul.xlsx", false},
        {"AUX.xls", false},
        {"prn.xls", false},
        {"CONIN$.xls", false},
        {"conout$.xls", false},
        {QStringLiteral("con\u0131n$.xls"), false},  // the dotless i's upper case is "I"
        {"COM0.xls", false},
        {"com9.xls", false},
        {"LPT1.xls", false},
        {"lpt9.xlsm", false},
        {QStringLiteral("COM\u00b9.xls"), false},
        {QStringLiteral("lpt\u00b2.xls"), false},
        {QStringLiteral("Com\u00b3.xls"), false},
        {"a<b.xls", false},
        {"a>b.xls", false},
        {"a\"b.xls", false},
        {"a|b.xls", false},
        {"a?b.xls", false},
        {"a*b.xls", false},
        {"a:b.xls", false},
        {"a/b.xls", false},
        {"a\\b.xls", false},
        {"tab\t.xls", false},
        {QStringLiteral("\x1f.xls"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(WindowsCanHoldName(c.name), c.holds);
        if (c.name.isEmpty() || c.name == "." || c.name == ".." || c.name.contains(u'/') ||
            c.name.contains(u'\\')) {
            continue;  // not one piece of a row
        }
        // As the file and as a folder of the row.
        for (const QString& row : {"data/" + c.name, c.name + "/in.xls"}) {
            EXPECT_EQ(DownloadTarget("C:\\Files\\", row, kWin).has_value(), c.holds);
            EXPECT_EQ(DownloadTarget("/home/u/dl/", row, kPosix), "/home/u/dl/" + row);
        }
    }
    // Doubled separators and "." pieces name no entry of their own.
    EXPECT_EQ(DownloadTarget("C:\\Files\\", "data//./r.xls", kWin), "C:\\Files\\data\\\\.\\r.xls");
}

TEST(UploadStatus, PercentRoundsHalfToEvenIn64Bits) {
    EXPECT_EQ(UploadStatus(0, 2048), "uploading 0%");
    EXPECT_EQ(UploadStatus(1024, 2048), "uploading 50%");
    EXPECT_EQ(UploadStatus(1024, 1500), "uploading 68%");
    EXPECT_EQ(UploadStatus(1, 40), "uploading 2%");   // 2.5
    EXPECT_EQ(UploadStatus(7, 200), "uploading 4%");  // 3.5
    EXPECT_EQ(UploadStatus(1, 1), "uploading 100%");
    EXPECT_EQ(UploadStatus(0, 0), "uploading 100%");  // an empty file is complete
    const qint64 gib = qint64{1} << 30;
    EXPECT_EQ(UploadStatus(3 * gib, 4 * gib), "uploading 75%");
    // The byte count from which the percentage can rise: below it, never above; one past it,
    // above.
    for (const qint64 length : {qint64{1}, qint64{40}, qint64{200}, qint64{1500}, qint64{99999},
                                qint64{1} << 20, 3 * gib + 7}) {
        for (qint64 percent = 0; percent < 100; ++percent) {
            const qint64 at = UploadPercentRisesAt(percent, length);
            EXPECT_LE(UploadPercent(at - 1, length), percent) << length << " " << percent;
            EXPECT_GT(UploadPercent(at + 1, length), percent) << length << " " << percent;
        }
    }
}

TEST(RemoteFileList, RowsAreUntickedCheckableTextsFromOne) {
    RemoteFileList list;
    ModelView view{list.Model()};
    list.Add(QStringLiteral("a.xls"));
    RemoteFileList::Rows more;  // appended after a row already there
    more.Add(QStringLiteral("data/"), QStringLiteral("b.xls"));
    more.Add(QStringLiteral("data/"), QStringLiteral("c.xls"));
    list.AddAll(more);
    ASSERT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.TextAt(1), "a.xls");
    EXPECT_EQ(list.TextAt(2), "data/b.xls");
    EXPECT_EQ(list.TextAt(3), "data/c.xls");
    EXPECT_FALSE(list.IsTicked(2));
    const QModelIndex second = view.model()->index(1, 0);
    EXPECT_TRUE(second.flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(second.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);  // a box is drawn
    EXPECT_EQ(second.data().toString(), "data/b.xls");
    // The space bar on the current row ticks its box, through the view as a click does.
    view.setCurrentIndex(second);
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_TRUE(list.IsTicked(2));
    EXPECT_FALSE(list.IsTicked(3));
    EXPECT_THROW(list.TextAt(4), UnexpectedFailure);
    EXPECT_THROW(list.IsTicked(0), UnexpectedFailure);
    list.Clear();
    EXPECT_EQ(list.RowCount(), 0);
}
}  // namespace
