#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "platform/Platform.h"
#include "shell/QtDesktop.h"
#include "shell/WindowUtils.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/PipeWatch.h"

namespace {

TEST(FolderOfPath, KeepsEverythingUpToTheLastSeparator) {
    const QChar bs = u'\\';
    EXPECT_EQ(FolderOfPath("C:\\data\\a\\b.xls", bs), "C:\\data\\a\\");
    EXPECT_EQ(FolderOfPath("b.xls", bs), "");
    EXPECT_EQ(FolderOfPath("C:\\", bs), "C:\\");
    EXPECT_EQ(FolderOfPath("\\\\server\\share", bs), "\\\\server\\");
    EXPECT_EQ(FolderOfPath("", bs), "");
    // The same rule on POSIX paths.
    EXPECT_EQ(FolderOfPath("/home/u/b.xls", u'/'), "/home/u/");
    EXPECT_EQ(FolderOfPath("/", u'/'), "/");
    EXPECT_EQ(FolderOfPath("sub/dir/", u'/'), "sub/dir/");
    EXPECT_EQ(FolderOfPath("a\\b.xls", u'/'), "");
}

TEST(FileExists, TrueForFilesAndFoldersFalseForEverythingElse) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/a b.xls";
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(FileExists(dir.path()));
    EXPECT_FALSE(FileExists(dir.path() + "/missing.xls"));
    EXPECT_FALSE(FileExists(file + "/below-a-file"));
    EXPECT_FALSE(FileExists(""));
}

TEST(CenterForm, CentresTheOuterFrameOnTheFullScreen) {
    QWidget window;
    window.setFixedSize(300, 201);
    CenterForm(&window);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = window.frameGeometry();
    EXPECT_LE(std::abs(frame.left() - (screen.width() - frame.width()) / 2), 1);
    EXPECT_LE(std::abs(frame.top() - (screen.height() - frame.height()) / 2), 1);
    // Larger than the screen: a negative position, nothing keeps it on the screen.
    window.setFixedSize(screen.width() + 200, 100);
    CenterForm(&window);
    EXPECT_LT(window.frameGeometry().left(), 0);
}

TEST_F(ShellTest, HandCursorIsReadWithTheHotspotOfItsFile) {
    EXPECT_FALSE(LoadHandCursor(ProgramFolder()).has_value());
    WriteProgramFile("HAND-M.CUR", "not a cursor at all, but long enough to have a header");
    EXPECT_FALSE(LoadHandCursor(ProgramFolder()).has_value());

    QFile shipped(ShippedCursorPath());
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    WriteProgramFile("HAND-M.CUR", shipped.readAll());
    const auto cursor = LoadHandCursor(ProgramFolder());
    ASSERT_TRUE(cursor.has_value());
    EXPECT_EQ(cursor->shape(), Qt::BitmapCursor);
    EXPECT_EQ(cursor->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(cursor->hotSpot(), QPoint(5, 0));
    // The fingertip is drawn opaque, the far corner transparent.
    const QImage image = cursor->pixmap().toImage();
    EXPECT_EQ(qAlpha(image.pixel(5, 0)), 255);
    EXPECT_EQ(qAlpha(image.pixel(31, 31)), 0);
}

TEST(QtDesktopTexts, MessageLineBreaksAndFileFilters) {
    EXPECT_EQ(LineBreaksForDisplay("a\r\nb\rc\n"), "a\nb\nc\n");
    EXPECT_EQ(LineBreaksForDisplay("x\r\r\r\ny"), "x\n\n\ny");
    EXPECT_EQ(QtFileFilter("Excel Files (*.xl*)|*.xl*|"), "Excel Files (*.xl*)");
    EXPECT_EQ(QtFileFilter("Sheets|*.xls;*.ods|All|*.*"), "Sheets (*.xls *.ods);;All (*.*)");
    EXPECT_EQ(QtFileFilter("Text (*.txt)"), "Text (*.txt)");
}

TEST(QtDesktopSpreadsheet, FoundByProgramOnPathOrByDesktopFileMimeType) {
    QTemporaryDir dir;
    const QString bin = dir.path() + "/bin";
    const QString apps = dir.path() + "/applications";
    QDir().mkpath(bin);
    QDir().mkpath(apps + "/sub");
    auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(apps + "/editor.desktop", "[Desktop Entry]\nName=Edit\nMimeType=text/plain;\n");
    EXPECT_FALSE(platform::SpreadsheetAppFound({bin}, {apps}));

    write(apps + "/sub/sheets.desktop",
          "[Desktop Entry]\nName=Sheets\nMimeType=text/csv;application/"
          "vnd.openxmlformats-officedocument.spreadsheetml.sheet;\n");
    EXPECT_TRUE(platform::SpreadsheetAppFound({bin}, {apps}));

#ifdef Q_OS_LINUX
    // A desktop file that links to a pipe is passed over: opening it would wait for ever.
    const QString pipeApps = dir.path() + "/pipe-applications";
    ASSERT_TRUE(QDir().mkpath(pipeApps) &&
                QFile::link(dir.path() + "/pipe", pipeApps + "/link.desktop"));
    EXPECT_FALSE(OpensPipe(dir.path() + "/pipe",
                           [&] { EXPECT_FALSE(platform::SpreadsheetAppFound({}, {pipeApps})); }));
#endif

    // A program on the path counts only when it can be run. Windows runs a program by its name's
    // extension, not by a permission, and has its own check (the registry) anyway.
#ifndef Q_OS_WIN
    write(bin + "/gnumeric", "#!/bin/sh\n");
    EXPECT_FALSE(platform::SpreadsheetAppFound({bin}, {}));
    QFile::setPermissions(bin + "/gnumeric", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(platform::SpreadsheetAppFound({bin}, {}));
#endif
}

}  // namespace

// Pending events run at the first yield and then once per interval, never more often.
TEST(QtDesktopYield, RunsPendingEventsAtTheFirstYieldThenOncePerInterval) {
    QtDesktop desktop;
    int ran = 0;
    const auto post = [&ran] { QTimer::singleShot(0, [&ran] { ++ran; }); };
    desktop.SetYieldInterval(60 * 60 * 1000);  // an hour: no second pass within this test
    post();
    desktop.DoEvents();
    EXPECT_EQ(ran, 1);
    post();
    desktop.DoEvents();
    EXPECT_EQ(ran, 1);  // still pending
    desktop.SetYieldInterval(0);
    desktop.DoEvents();
    EXPECT_EQ(ran, 2);
    post();
    desktop.DoEvents();
    EXPECT_EQ(ran, 3);

    // Once the interval has gone by, the next yield runs them again, also after the yields
    // paused for longer than that.
    desktop.SetYieldInterval(20);
    desktop.DoEvents();
    for (int round = 0; round < 2; ++round) {
        const int before = ran;
        post();
        for (int wait = 0; wait < 1000 && ran == before; ++wait) {
            QThread::msleep(5);
            desktop.DoEvents();
        }
        EXPECT_EQ(ran, before + 1) << round;
        QThread::msleep(50);
    }
}
