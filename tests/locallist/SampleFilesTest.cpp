/*
 * Tests the command that loads the files of a Samples folder under the program folder into the
 * local list and then asks whether to open that folder. The fixture builds the program folder
 * inside a temporary directory, written with native separators, and Load queues one answer for the
 * yes/no box, runs the command and checks that the question was the only box shown. The last test
 * runs the same command on the shipped assets folder and checks each workbook's first bytes.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "locallist/LocalListCommands.h"
#include "tests/locallist/LocalListTestSupport.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/QtPrinters.h"

namespace {

const ShownBox kOpenSamplesQuestion{
    QStringLiteral("Would you like this software to open the folder where these sample files are "
                   "stored (so that you can view them before working with them)?"),
    QStringLiteral("Calvanta"), MsgIcon::None, MsgButtons::YesNo};

struct SampleFiles : ::testing::Test {
    QTemporaryDir programDir;
    // The program folder as the program knows it: with the system's separators.
    QString program = QDir::toNativeSeparators(programDir.path());
    // Built with QDir::separator so that expected paths match the ones the command writes.
    QString samples = program + QDir::separator() + "Samples";
    FakeDesktop desktop;
    ListOnView lv;

    void Load(MsgAnswer answer) {
        desktop.answers.push_back(answer);
        command::LoadSampleFiles(desktop, lv.list, program);
        EXPECT_EQ(desktop.TakeBoxes(), std::vector<ShownBox>{kOpenSamplesQuestion});
    }
};

TEST_F(SampleFiles, AddsEverySampleInListingOrderEachTimeAndNoOpensNothing) {
    for (const char* name : {"Budget.xlsx", "Sales.xls", ".hidden"}) {
        MakeFile(samples, QString::fromUtf8(name));
    }
    MakeFile(samples, "folder/not-this.xlsx");
    QStringList expected;
    // The expected rows are the folder's unsorted file listing, hidden files included; the file
    // inside the subfolder is not part of it.
    for (const QString& name :
         QDir(samples).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
        expected << samples + QDir::separator() + name;
    }
    ASSERT_EQ(expected.size(), 3);
    Load(MsgAnswer::No);
    EXPECT_EQ(lv.Paths(), expected);
    // A second load appends the same rows again; nothing is skipped as already listed.
    Load(MsgAnswer::No);
    EXPECT_EQ(lv.Paths(), expected + expected);
    EXPECT_TRUE(desktop.shellOpened.isEmpty());
}

TEST_F(SampleFiles, YesOpensTheSampleFolder) {
    MakeFile(samples, "Budget.xlsx");
    Load(MsgAnswer::Yes);
    EXPECT_EQ(lv.Paths(), QStringList{samples + QDir::separator() + "Budget.xlsx"});
    EXPECT_EQ(desktop.shellOpened, QStringList{samples});
}

TEST_F(SampleFiles, AMissingOrEmptyFolderAddsNothingAndStillAsks) {
    // With no Samples folder at all the question is still asked, and Yes still opens its path.
    Load(MsgAnswer::Yes);
    EXPECT_EQ(desktop.shellOpened, QStringList{samples});
    QDir().mkpath(samples);
    Load(MsgAnswer::No);
    EXPECT_EQ(lv.list.RowCount(), 0);
}

}  // namespace

namespace {

// The workbooks shipped beside the program: three of them, each a real workbook file.
TEST(ShippedSamples, AreThreeWorkbooks) {
    // The assets folder is found relative to the test servers' directory given at build time.
    const QString assets = QStringLiteral(CALVANTA_TEST_SERVERS_DIR "/../../../assets");
    FakeDesktop desktop;
    desktop.answers.push_back(MsgAnswer::No);
    ListOnView lv;
    command::LoadSampleFiles(desktop, lv.list, assets);
    EXPECT_EQ(desktop.TakeBoxes().size(), 1u);
    ASSERT_EQ(lv.list.RowCount(), 3);
    for (const QString& path : lv.Paths()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // The first eight bytes are compared with the signature expected for the file's extension;
        // any file not ending in .xlsx must end in .xls.
        const QByteArray head = file.read(8);
        if (path.endsWith(QLatin1String(".xlsx"))) {
            EXPECT_TRUE(head.startsWith("PK\x03\x04")) << path.toStdString();
        } else {
            EXPECT_TRUE(path.endsWith(QLatin1String(".xls"))) << path.toStdString();
            EXPECT_EQ(head, QByteArray::fromHex("D0CF11E0A1B11AE1")) << path.toStdString();
        }
    }
}

}  // namespace
