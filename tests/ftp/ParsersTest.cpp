#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "base/ErrorReport.h"
#include "base/ServerNames.h"
#include "ftp/FtpListing.h"
#include "ftp/FtpSession.h"
#include "tests/support/QtPrinters.h"

namespace {

// The same lines the "handlist" test server sends.
const char* const kHandListing =
    "total 28\r\n"
    "drwxr-xr-x   4 owner    staff        4096 Dec 31  2013 .\r\n"
    "drwxr-xr-x   9 owner    staff        4096 Dec 31  2013 ..\r\n"
    "drwxr-xr-x   2 owner    staff        4096 Dec 31  2013 data\r\n"
    "drwxr-xr-x   2 owner        4096 Jan  2 10:00 nogroup dir\r\n"
    "-rw-r--r--   1 owner    staff        1234 Jan  2  2014 plain.xls\r\n"
    "-rw-r--r--   1 owner        5678 Jan  2 03:04 no group.xlsx\r\n"
    "-rw-r--r--   1 owner    staff         100 Feb 29  2012 two  spaces.xls\r\n"
    "lrwxrwxrwx   1 owner    staff          10 Jan  2  2014 link.xls -> target.xls\r\n"
    "lrwxrwxrwx   1 owner    staff           4 Jan  2  2014 linkdir -> data\r\n"
    "12-31-13  10:00AM       <DIR>          dosdata\r\n"
    "01-02-14  03:04PM                 5678 report 2014.xls\r\n";

QStringList Describe(const std::vector<FtpEntry>& entries) {
    QStringList out;
    for (const FtpEntry& e : entries)
        out << e.name + (e.isDirectory ? "/" : "");
    return out;
}

// Names in bytes that are not UTF-8 read as text with an escape for each such byte, in every
// listing form, and go back to the server as the same bytes.
TEST(ServerNames, BytesThatAreNotUtf8SurviveTheWayThroughText) {
    const struct {
        QByteArray bytes;
        QString text;
    } names[] = {
        {"plain.xls", "plain.xls"},
        {"\xc3\x9c 2013.xls", QStringLiteral("\u00dc 2013.xls")},  // UTF-8 as it is
        {"\xf0\x9f\x98\x80.xls", QStringLiteral("\U0001F600.xls")},
        {"M\xe4rz", QStringLiteral("M\xdce4rz")},   // Latin-1
        {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80",  // overlong "/", a surrogate, past U+10FFFF
         QStringLiteral("\xdcc0\xdcaf \xdced\xdca0\xdc80 \xdcf4\xdc90\xdc80\xdc80")},
        {"\xe2\x82 \xf0\x9f\x98\x80\xe4", QStringLiteral("\xdce2\xdc82 \U0001F600\xdce4")},
        {"\xef\xbb\xbf"
         "a\xe4",
         QStringLiteral("\ufeffa\xdce4")},  // a byte order mark first
        {"\xef\xbb\xbf"
         "b",
         QStringLiteral("\ufeffb")},
    };
    for (const auto& [bytes, text] : names) {
        EXPECT_EQ(ServerNameText(bytes), text) << bytes.toHex().toStdString();
        EXPECT_EQ(ServerNameBytes(ServerNameText(bytes)), bytes) << bytes.toHex().toStdString();
    }
    const QString march = QStringLiteral("M\xdce4rz.xls");
    EXPECT_EQ(Describe(ParseListReply("-rw-r--r-- 1 u g 3 Dec 07 08:31 M\xe4rz.xls\n"
                                      "01-02-14  03:04PM  5678 M\xe4rz.xls\n")),
              (QStringList{march, march}));
    EXPECT_EQ(Describe(ParseMlsdReply("type=file;size=3; M\xe4rz.xls\r\n")), QStringList{march});
}

TEST(ListParser, ReadsUnixAndDosLinesInServerOrder) {
    EXPECT_EQ(
        Describe(ParseListReply(kHandListing)),
        (QStringList{"./", "../", "data/", "nogroup dir/", "plain.xls", "no group.xlsx",
                     "two  spaces.xls", "link.xls", "linkdir", "dosdata/", "report 2014.xls"}));
}

TEST(ListParser, OtherServerForms) {
    // vsftpd prints numeric owners; some servers print ISO dates; unreadable lines are skipped;
    // a localised month and blanks other than ASCII ones between the columns (no-break space,
    // ideographic space) read like ASCII ones.
    EXPECT_EQ(Describe(ParseListReply("-rw-r--r--    1 999      995  3 Dec 07 08:31 a b.txt\n"
                                      "drwxr-xr-x 2 u g 4096 2013-12-31 10:00 iso dir\n"
                                      "garbage line\n"
                                      "\n"
                                      "01-02-2014  15:04       <DIR>          long year\n"
                                      "-rw-r--r-- 1 u g 3 \xd0\x9c\xd0\xb0\xd1\x80 07 08:31 m.xls\n"
                                      "-rw-r--r--\xc2\xa0"
                                      "1 u\xe3\x80\x80g 3 Dec 07 08:31 nb.xls\n")),
              (QStringList{"a b.txt", "iso dir/", "long year/", "m.xls", "nb.xls"}));
}

TEST(ListParser, DateColumnsOfEveryWidthAndNothingElse) {
    // Clock with and without seconds, one- or two-digit hours, a year; a last line without its
    // line end. A time or date of another shape leaves the line unreadable.
    EXPECT_EQ(Describe(ParseListReply("-rw-r--r-- 1 u g 3 Jan  2 9:05 a.xls\r\n"
                                      "-rw-r--r-- 1 u g 3 Jan  2 10:00:59 b.xls\r\n"
                                      "-rw-r--r-- 1 u g 3 Jan  2 1:02:03 c.xls\n"
                                      "-rw-r--r-- 1 u g 3 Jan  2 10:0 bad1.xls\n"
                                      "-rw-r--r-- 1 u g 3 Jan  2 100:00 bad2.xls\n"
                                      "-rw-r--r-- 1 u g 3 Jan  2 10:00: bad3.xls\n"
                                      "-rw-r--r-- 1 u g 3 2013-1-31 10:00 bad4.xls\n"
                                      "-rw-r--r-- 1 u g 3 Dec 31  2013 d.xls")),
              (QStringList{"a.xls", "b.xls", "c.xls", "d.xls"}));
}

TEST(MlsdParser, NameIsEverythingAfterTheFirstBlank) {
    const QByteArray reply =
        "type=cdir;perm=el; /data\r\n"
        "type=pdir;perm=el; ..\r\n"
        "type=dir;modify=20131231100000;perm=el; sub dir\r\n"
        "type=file;size=3;modify=20131231100000; a;b c.xls\r\n"
        "Type=DIR; Upper\r\n"
        ";;TYPE=PDir;; ..\r\n"
        "type=dirx; notadir\r\n"
        "nospace\r\n";
    EXPECT_EQ(Describe(ParseMlsdReply(reply)),
              (QStringList{"../", "sub dir/", "a;b c.xls", "Upper/", "../", "notadir"}));
}

// The listing as it arrives: pieces cut anywhere (inside a line, between CR and LF, inside a
// two-byte character) read as the whole reply does, and a reply that starts over forgets the
// line it had begun.
TEST(ListingReader, PiecesCutAnywhereReadAsTheWholeReply) {
    const struct {
        ListingReader::LineParser parse;
        QByteArray reply;
        QStringList entries;
    } cases[] = {
        {ParseListLine, kHandListing, Describe(ParseListReply(kHandListing))},
        {ParseMlsdLine,
         "type=file; \xc3\xa9t\xc3\xa9.xls\r\ntype=dir; sub\r\n\r\ntype=file; end.xls",
         {QString::fromUtf8("\xc3\xa9t\xc3\xa9.xls"), "sub/", "end.xls"}},
    };
    for (const auto& c : cases) {
        const QByteArrayView reply(c.reply);
        for (qsizetype piece = 1; piece <= reply.size(); ++piece) {
            std::vector<FtpEntry> got;
            ListingReader reader(c.parse, [&got](FtpEntry&& e) { got.push_back(std::move(e)); });
            reader.Feed("type=file; begun");
            reader.Reset();
            for (qsizetype at = 0; at < reply.size(); at += piece)
                reader.Feed(reply.sliced(at, std::min(piece, reply.size() - at)));
            reader.Finish();
            EXPECT_EQ(Describe(got), c.entries) << "pieces of " << piece;
        }
    }
}

// A hostile server's lines cost the parser their length: one far longer than any name and link
// target names no entry, and so does a DOS line with a run of blanks where its size should be (the
// pattern once tried every split of such a run: a second a line of 60,000). The lines around
// them are read.
TEST(ListingReader, HostileLinesCostTheirLengthAndNameNoEntry) {
    const QByteArray name = QByteArray(64 * 1024, 'a') + ".xls";
    const QByteArray blanks(60000, ' ');
    const struct {
        std::vector<FtpEntry> (*parse)(const QByteArray&);
        QByteArray hostile, ordinary;
    } cases[] = {
        {ParseListReply, "-rw-r--r-- 1 u g 5 Jan 01 2020 " + name,
         "-rw-r--r-- 1 u g 5 Jan 01 2020 ok.xls"},
        {ParseMlsdReply, "type=file; " + name, "type=file; ok.xls"},
        {ParseListReply, ("01-02-14  03:04" + blanks + "x\r\n").repeated(20).chopped(2),
         "01-02-14  03:04PM" + blanks + "5678 ok.xls"},
    };
    QElapsedTimer timer;
    timer.start();
    for (const auto& c : cases) {
        EXPECT_EQ(Describe(c.parse(c.ordinary + "\r\n" + c.hostile + "\r\n" + c.ordinary)),
                  (QStringList{"ok.xls", "ok.xls"}));
    }
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST(Features, MlstLineOffersMlsd) {
    EXPECT_TRUE(
        FeaturesOfferMlst("230 Login successful.\r\n211-Features supported:\r\n EPSV\r\n"
                          " MLST type*;size*;\r\n211 End FEAT.\r\n"));
    EXPECT_FALSE(FeaturesOfferMlst("211-Features:\r\n EPSV\r\n SIZE\r\n211 End\r\n"));
    EXPECT_FALSE(FeaturesOfferMlst("500 FEAT not understood\r\n"));
}

}  // namespace
