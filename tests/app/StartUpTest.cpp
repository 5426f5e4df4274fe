#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "app/Calvanta.h"
#include "app/StartUp.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/QtPrinters.h"

// The program's own start-up steps, and the main window running them at their places.
namespace {

// The program with a private settings file and program folder, its window not yet loaded.
class StartUp : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        program = std::make_unique<Calvanta>(
            desktop, SettingsStore(work.path() + "/config/Marrowick.ini"), work.path() + "/program",
            [] { return std::make_unique<FtpSession>(); });
    }

    // The main window as the start-up sequence leaves it.
    Form1* LoadedForm() {
        program->MainWindow().Form_Load();
        return &program->MainWindow();
    }

    FakeDesktop desktop;
    QTemporaryDir work;
    std::unique_ptr<Calvanta> program;
};

// The first second of the day whose draw is or is not 7; -1 when there is none.
int FirstSecond(bool seven) {
    for (int second = 0; second < 86400; ++second) {
        if ((HomePageDraw(second) == 7) == seven)
            return second;
    }
    return -1;
}

TEST(HomePage, OpensExactlyWhenTheDrawIsSeven) {
    const int sevenAt = FirstSecond(true);
    const int otherAt = FirstSecond(false);
    ASSERT_GE(sevenAt, 0);
    ASSERT_GE(otherAt, 0);
    // The same second always gives the same draw.
    EXPECT_EQ(HomePageDraw(sevenAt), 7);

    FakeDesktop desktop;
    desktop.secondsSinceMidnight = otherAt;
    EXPECT_FALSE(MaybeOpenHomePage(desktop));
    EXPECT_TRUE(desktop.shellOpened.isEmpty());
    desktop.secondsSinceMidnight = sevenAt;
    EXPECT_TRUE(MaybeOpenHomePage(desktop));
    EXPECT_EQ(desktop.shellOpened, QStringList{HomePageAddress()});
}

TEST_F(StartUp, MissingSpreadsheetAppIsToldOnceAndTheStartGoesOn) {
    desktop.spreadsheetApp = false;
    auto form = LoadedForm();
    const auto boxes = desktop.TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], (ShownBox{"Excel is not installed on this computer. You need to have it "
                                  "installed to use this software.",
                                  "Calvanta", MsgIcon::None, MsgButtons::Ok}));
    EXPECT_EQ(form->RemoteFolder(), "/");  // the restore ran before the check
}

// The window's load step opens the home page on a start whose draw is 7, and only then.
TEST_F(StartUp, LoadOpensTheHomePageOnADrawOfSeven) {
    desktop.secondsSinceMidnight = FirstSecond(true);
    LoadedForm();
    EXPECT_EQ(desktop.shellOpened, QStringList{HomePageAddress()});
}

}  // namespace
