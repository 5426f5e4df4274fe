/*
 * Tests the splash window, which is built from the first file by name in the Splash folder of the
 * program folder. While the window is up it waits four seconds of the desktop's monotonic clock,
 * yielding to the event loop, and the stored ShowAgain setting can turn it off. The fixture's Show
 * helper hooks the fake desktop's onYield to sample visibility and run test actions at the first
 * yield only. Afterwards it checks that the window is hidden and that WasShown agrees with what it
 * saw.
 */
#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>

#include "shell/Splash.h"
#include "shell/WindowUtils.h"
#include "tests/shell/ShellFixture.h"

namespace {

class SplashTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Each MonotonicSeconds reading advances the clock by 0.25 s, so a four-second wait takes
        // about sixteen readings, one per yield. That is why the display test bounds the yield
        // count to 15..17.
        desktop.clockStep = 0.25;
    }

    // The ASSERT inside this void helper ends only the helper, not the calling test.
    void WritePicture(const QString& name, QSize size, QColor colour) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QDir().mkpath(ProgramFolder() + "/Splash");
        ASSERT_TRUE(image.save(ProgramFolder() + "/Splash/" + name, "PNG"));
    }

    // Runs SplashShow; `during` runs at the first yield, while the splash is up.
    bool Show(Splash& splash, std::function<void()> during = {}) {
        bool visibleWhileWaiting = false;
        // yields keeps counting across the whole fixture, so this call's first yield is one past
        // the count on entry. A second Show on the same desktop therefore still acts at its own
        // first yield.
        const int firstYield = desktop.yields + 1;
        desktop.onYield = [&] {
            if (desktop.yields == firstYield) {
                visibleWhileWaiting = splash.isVisible();
                if (during) {
                    during();
                }
            }
        };
        splash.SplashShow();
        // The hook captures this frame's locals by reference, so it is cleared before they go out
        // of scope.
        desktop.onYield = nullptr;
        EXPECT_FALSE(splash.isVisible());
        // WasShown must report exactly what the hook saw: visible at the first yield means shown.
        EXPECT_EQ(splash.WasShown(), visibleWhileWaiting);
        return visibleWhileWaiting;
    }
};

TEST_F(SplashTest, NoFolderOrAnEmptyOneShowsNothingAndReturnsAtOnce) {
    Splash splash(desktop, *settings, ProgramFolder());
    EXPECT_FALSE(Show(splash));
    QDir().mkpath(ProgramFolder() + "/Splash/subfolder");
    WriteProgramFile("Splash/.hidden.png", "");
    EXPECT_FALSE(Show(splash));
    // The count stayed at zero across both calls, so neither call entered the timed wait.
    EXPECT_EQ(desktop.yields, 0);  // no wait at all
}

TEST_F(SplashTest, ShowsThePictureWithAStripFourLinesAndTheCheckBoxForFourSeconds) {
    WritePicture("splash.png", QSize(300, 180), Qt::red);
    Splash splash(desktop, *settings, ProgramFolder());
    QImage shot;
    QRect frame;
    ASSERT_TRUE(Show(splash, [&] {
        shot = splash.grab().toImage();
        frame = splash.frameGeometry();
    }));
    // 180 px of picture and 300 twips (20 px) of strip.
    EXPECT_EQ(splash.size(), QSize(300, 200));
    EXPECT_EQ(splash.windowTitle(), "Calvanta");
    // The expected height uses the 15 twips per pixel implied by 300 twips = 20 px. The 180 px
    // picture is then 2700 twips, so 2700 + 300 is the window height, and the check box sits 375 +
    // 20 twips above the bottom.
    EXPECT_EQ(splash.Check1->pos(), QPoint(Twips(120), Twips(2700 + 300 - 375 - 20)));
    EXPECT_EQ(splash.Check1->text(), "Hide this at next startup");
    EXPECT_FALSE(splash.Check1->isChecked());
    // Four seconds of the monotonic clock, read every 0.25 s, with the event loop running.
    EXPECT_GE(desktop.yields, 15);
    EXPECT_LE(desktop.yields, 17);

    // The outer frame, not the client area, is centred on the full primary screen, allowing one
    // pixel of rounding.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE(std::abs(frame.left() - (screen.width() - frame.width()) / 2), 1);
    EXPECT_LE(std::abs(frame.top() - (screen.height() - frame.height()) / 2), 1);

    ASSERT_EQ(shot.size(), QSize(300, 200));
    // The border is drawn in the palette's WindowText colour; the four samples are the midpoints
    // of the four edges.
    const QRgb line = splash.palette().color(QPalette::WindowText).rgb();
    EXPECT_EQ(shot.pixel(0, 100), line);
    EXPECT_EQ(shot.pixel(299, 100), line);
    EXPECT_EQ(shot.pixel(150, 0), line);
    EXPECT_EQ(shot.pixel(150, 199), line);
    EXPECT_EQ(shot.pixel(150, 60), QColor(Qt::red).rgb());     // the picture, not stretched
    EXPECT_EQ(shot.pixel(290, 190), QColor(Qt::white).rgb());  // the strip below it
}

TEST_F(SplashTest, TickingStoresTheChoiceAndLaterStartsStaySuppressed) {
    WritePicture("splash.png", QSize(120, 90), Qt::blue);
    {
        Splash splash(desktop, *settings, ProgramFolder());
        // One click at the first yield ticks the box, and "1" is stored before SplashShow returns.
        ASSERT_TRUE(Show(splash, [&] { QTest::mouseClick(splash.Check1, Qt::LeftButton); }));
        EXPECT_EQ(settings->GetSetting("ShowAgain", "<absent>"), "1");
    }
    // Two more starts with the same settings both stay hidden, so a suppressed start does not
    // clear the stored value.
    for (int start = 0; start < 2; ++start) {
        Splash later(desktop, *settings, ProgramFolder());
        EXPECT_FALSE(Show(later));
    }
}

TEST_F(SplashTest, TickAndUntickStoresZeroAndTheNextStartShowsIt) {
    WritePicture("splash.png", QSize(120, 90), Qt::blue);
    Splash splash(desktop, *settings, ProgramFolder());
    ASSERT_TRUE(Show(splash, [&] {
        QTest::mouseClick(splash.Check1, Qt::LeftButton);
        // The second click unticks the box, and the stored "0" lets the next start show the splash
        // again.
        QTest::mouseClick(splash.Check1, Qt::LeftButton);
    }));
    EXPECT_EQ(settings->GetSetting("ShowAgain", "<absent>"), "0");
    Splash next(desktop, *settings, ProgramFolder());
    EXPECT_TRUE(Show(next));
}

TEST_F(SplashTest, StoredShowAgainSuppressesWhenItReadsAsANumberOtherThanZero) {
    // Suppresses accepts any text that reads as a number other than zero, surrounding spaces
    // allowed. Empty text, letters, trailing characters and zero written as "0.0" do not suppress.
    for (const char* text : {"1", "2", "-1", " 1 ", "0.5"}) {
        EXPECT_TRUE(Splash::Suppresses(text)) << text;
    }
    for (const char* text : {"0", "", "abc", "0.0", "1x"}) {
        EXPECT_FALSE(Splash::Suppresses(text)) << text;
    }
    WritePicture("splash.png", QSize(50, 50), Qt::blue);
    settings->SaveSetting("ShowAgain", "7");
    Splash splash(desktop, *settings, ProgramFolder());
    EXPECT_FALSE(Show(splash));
}

TEST_F(SplashTest, OnlyTheFirstFileByNameIsShown) {
    WritePicture("b.png", QSize(100, 100), Qt::green);
    WritePicture("a.png", QSize(60, 40), Qt::green);
    // ".0-hidden.png" would sort first, but hidden files are skipped, so "a.png" wins over
    // "b.png".
    WritePicture(".0-hidden.png", QSize(10, 10), Qt::green);
    EXPECT_EQ(Splash::PicturePath(ProgramFolder()), ProgramFolder() + "/Splash/a.png");
    Splash splash(desktop, *settings, ProgramFolder());
    ASSERT_TRUE(Show(splash));
    // The 60x40 picture plus the 20 px strip gives 60x60.
    EXPECT_EQ(splash.size(), QSize(60, 60));
}

TEST_F(SplashTest, AFirstFileThatIsNoPictureMeansNoSplash) {
    // "0-readme.txt" sorts before "z.png"; because the first file is not a picture, there is no
    // splash and no wait, with no fallback to a later file.
    WriteProgramFile("Splash/0-readme.txt", "just text");
    WritePicture("z.png", QSize(60, 40), Qt::green);
    Splash splash(desktop, *settings, ProgramFolder());
    EXPECT_FALSE(Show(splash));
    EXPECT_EQ(desktop.yields, 0);  // no wait at all
}

TEST_F(SplashTest, StartUpShowsTheSplashBeforeTheRestore) {
    WritePicture("splash.png", QSize(80, 60), Qt::green);
    settings->SaveSetting("HostName", "h");
    QString hostDuringSplash = "<not shown>";
    Form1 form(desktop, *settings, ProgramFolder());
    // The hook runs at every yield inside Form_Load, and each run overwrites the recorded host
    // name.
    desktop.onYield = [&] { hostDuringSplash = form.HostName(); };
    form.Form_Load();
    desktop.onYield = nullptr;
    // Every yield saw an empty host name, so the stored "h" is restored only after the splash has
    // closed.
    EXPECT_EQ(hostDuringSplash, "");
    EXPECT_EQ(form.HostName(), "h");
    EXPECT_FALSE(form.SplashWindow().isVisible());
}

}  // namespace
