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
    QString program = programDir.path();
    QString samples = program + "/Samples";
    FakeDesktop desktop;
    ListOnView lv;

    void Load(MsgAnswer answer) {
        desktop.answers.push_back(answer);
        PushButton3_Click(desktop, lv.list, program);
        EXPECT_EQ(desktop.TakeBoxes(), std::vector<ShownBox>{kOpenSamplesQuestion});
    }
};

TEST_F(SampleFiles, AddsEverySampleInListingOrderEachTimeAndNoOpensNothing) {
    for (const char* name : {"Budget.xlsx", "Sales.xls", ".hidden"}) {
        MakeFile(samples, QString::fromUtf8(name));
    }
    MakeFile(samples, "folder/not-this.xlsx");
    QStringList expected;
    for (const QString& name :
         QDir(samples).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
        expected << samples + "/" + name;
    }
    ASSERT_EQ(expected.size(), 3);
    Load(MsgAnswer::No);
    EXPECT_EQ(lv.Paths(), expected);
    Load(MsgAnswer::No);
    EXPECT_EQ(lv.Paths(), expected + expected);
    EXPECT_TRUE(desktop.shellOpened.isEmpty());
}

TEST_F(SampleFiles, YesOpensTheSampleFolder) {
    MakeFile(samples, "Budget.xlsx");
    Load(MsgAnswer::Yes);
    EXPECT_EQ(lv.Paths(), QStringList{samples + "/Budget.xlsx"});
    EXPECT_EQ(desktop.shellOpened, QStringList{samples});
}

TEST_F(SampleFiles, AMissingOrEmptyFolderAddsNothingAndStillAsks) {
    Load(MsgAnswer::Yes);
    EXPECT_EQ(desktop.shellOpened, QStringList{samples});
    QDir().mkpath(samples);
    Load(MsgAnswer::No);
    EXPECT_EQ(lv.list.RowCount(), 0);
}

}  // namespace
