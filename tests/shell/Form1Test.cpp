/*
 * Tests the main window, Form1, as the ShellTest fixture builds it: each test gets a fresh private
 * settings file and program folder, calls LoadedForm to construct the window, attach the two list
 * models and run Form_Load, and calls ShowActive first when focus, keys or painting matter. Tests
 * drive the window with QTest mouse, key and drag events. Results are read back through the
 * window's boxes and flags, through the SettingsStore and the raw INI file, and through recorders
 * put in place of the form's command hooks. The last tests cover the end of the program: closing
 * the window calls the replaceable end function, and registered clean-up actions run once.
 */
#include <QtGlobal>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif
#include <QAccessible>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPaintEvent>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTreeView>

#include <cmath>

#include "shell/Splash.h"
#include "shell/WindowUtils.h"
#include "tests/shell/ShellFixture.h"

namespace {

// Gathers the six box texts in a fixed order, so that entry i lines up with kKeys[i] and with the
// stored list.
QStringList BoxTexts(const Form1& form) {
    return {form.HostName(), form.Port(),        form.UserName(),
            form.Password(), form.LocalFolder(), form.RemoteFolder()};
}

// Settings keys in the same order as BoxTexts; the two folder keys contain a space and are used
// exactly as written.
const QStringList kKeys = {"HostName", "Port",         "UserName",
                           "Password", "Local Folder", "Remote Folder"};

// Settings: what the boxes show at start, and how each change is stored.

TEST_F(ShellTest, FirstStartShowsTheDefaultsInEveryBox) {
    auto form = LoadedForm();
    // The store file is new for each test, so these are the form's own defaults: port "21", remote
    // folder "/", and the other boxes empty.
    EXPECT_EQ(BoxTexts(*form), (QStringList{"", "21", "", "", "", "/"}));
}

TEST_F(ShellTest, StartShowsStoredTextsExactlyIncludingAnEmptyOne) {
    // Nothing is trimmed or checked: port "abc" is not a number, the user name keeps its spaces,
    // and the password mixes quote, backslash, comma, at-sign, semicolon and a non-ASCII letter.
    const QStringList stored = {"ftp.example.org", "abc", " me ", "p\"w\\d,@x;é", "/data/", ""};
    for (int i = 0; i < kKeys.size(); ++i) {
        settings->SaveSetting(kKeys[i], stored[i]);
    }
    auto form = LoadedForm();
    // The order of BoxTexts is host, port, user, password, local folder, remote folder; the
    // empty remote folder is not replaced by its default "/".
    EXPECT_EQ(BoxTexts(*form), stored);
}

TEST_F(ShellTest, EveryKeystrokeStoresTheWholeTextUnderTheBoxsKey) {
    auto form = LoadedForm();
    ShowActive(*form);
    // Each box paired with the settings key that its edits write to.
    const std::pair<QLineEdit*, QString> boxes[] = {
        {form->txtHostName, "HostName"},        {form->txtPort, "Port"},
        {form->txtUserName, "UserName"},        {form->txtPassword, "Password"},
        {form->txtLocalFolder, "Local Folder"}, {form->txtRemoteFolder, "Remote Folder"},
    };
    for (const auto& [box, key] : boxes) {
        // Cleared before the probe is connected, so the clearing itself does not end up in seen.
        box->clear();
        QStringList seen;
        // Qt calls slots in the order they were connected, so the form's own storing slot has
        // already run when this probe reads the store. Typing "ab" therefore records "a" and then
        // "ab".
        QObject::connect(box, &QLineEdit::textChanged, box,
                         [&, key = key] { seen << settings->GetSetting(key, "<absent>"); });
        box->setFocus();
        QTest::keyClicks(box, "ab");
        EXPECT_EQ(seen, (QStringList{"a", "ab"})) << key.toStdString();
        // Removes the probe, whose context is the box, before seen goes out of scope, so the next
        // box's keystrokes do not reach a dead list.
        QObject::disconnect(box, &QLineEdit::textChanged, box, nullptr);
    }
    // A fresh store reads the same texts: nothing waits for the end of the program.
    SettingsStore reread(SettingsPath());
    for (const auto& [box, key] : boxes) {
        EXPECT_EQ(reread.GetSetting(key, "<absent>"), "ab");
    }
}

TEST_F(ShellTest, FocusSelectsTheWholeTextExceptInTheUserNameBox) {
    // Stored values make every box non-empty, since port and remote folder default to "21" and
    // "/"; the check below needs that.
    settings->SaveSetting("HostName", "host");
    settings->SaveSetting("UserName", "user");
    settings->SaveSetting("Password", "secret");
    settings->SaveSetting("Local Folder", "/tmp/");
    auto form = LoadedForm();
    ShowActive(*form);
    // The start-up leaves the focus on the host name, all of it selected.
    QTRY_COMPARE(QApplication::focusWidget(), form->txtHostName);
    QTRY_COMPARE(form->txtHostName->selectedText(), QString("host"));

    // The host name box comes last, so it is re-entered after losing focus; selecting everything
    // happens on each focus, not only at start-up.
    for (QLineEdit* box : {form->txtPort, form->txtPassword, form->txtLocalFolder,
                           form->txtRemoteFolder, form->txtHostName}) {
        // The click lands 3 pixels from the left edge at mid-height, where it would put the cursor
        // at the start; a full selection afterwards shows the focus handling overrides the click.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(3, box->height() / 2));
        QTRY_COMPARE(QApplication::focusWidget(), box);
        QTRY_COMPARE(box->selectedText(), box->text());
        // Without this, an empty box would pass the check trivially, since an empty selection
        // equals an empty text.
        EXPECT_FALSE(box->text().isEmpty());
    }
    QTest::mouseClick(form->txtUserName, Qt::LeftButton, {},
                      QPoint(3, form->txtUserName->height() / 2));
    QTRY_COMPARE(QApplication::focusWidget(), form->txtUserName);
    // QTRY cannot prove something stays absent, so a short wait lets any deferred selection happen
    // before checking that none did.
    QTest::qWait(20);
    EXPECT_EQ(form->txtUserName->selectedText(), QString());
}

TEST_F(ShellTest, SettingsFileIsPrivateAndKeepsAwkwardTextsExactly) {
    // Covers an empty value, edge spaces, characters that INI files treat specially (comma,
    // quotes, backslash, semicolon, =, #) and non-ASCII text.
    const QStringList awkward = {"",           "  blanks  ",  "a,b",        "@x",
                                 "\"quoted\"", "back\\slash", "semi;colon", "Grüße ✓",
                                 "=eq",        "#hash"};
    for (int i = 0; i < awkward.size(); ++i) {
        settings->SaveSetting(QString("k%1").arg(i), awkward[i]);
    }
    // File modes are POSIX: Windows has none to check.
#ifndef Q_OS_WIN
    const auto mode = [](const QString& path) {
        struct stat info = {};
        EXPECT_EQ(stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        // Keeps only the permission bits and drops the file-type bits, so 0600 and 0700 can be
        // compared directly.
        return info.st_mode & 0777;
    };
    EXPECT_EQ(mode(SettingsPath()), 0600u);
    // The folder that holds the store is private too, not just the file.
    EXPECT_EQ(mode(QFileInfo(SettingsPath()).absolutePath()), 0700u);
    // A store file others could read is made private before the next value goes in.
    ASSERT_EQ(chmod(QFile::encodeName(SettingsPath()).constData(), 0644), 0);
    settings->SaveSetting("Password", "secret");
    EXPECT_EQ(mode(SettingsPath()), 0600u);
#endif
    SettingsStore reread(SettingsPath());
    for (int i = 0; i < awkward.size(); ++i) {
        EXPECT_EQ(reread.GetSetting(QString("k%1").arg(i), "<absent>"), awkward[i]);
    }
    // Application, section and key structure: group "Calvanta", keys as named.
    settings->SaveSetting("Local Folder", "/x/");
    // Read past SettingsStore with plain QSettings; "Calvanta/Local Folder" is key "Local Folder"
    // in group "Calvanta".
    QSettings raw(SettingsPath(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("Calvanta/Local Folder").toString(), "/x/");
}

// The window itself.

// Where each control stands is the layout's own numbers; what matters is that every placed
// control is whole inside what holds it, and in the frame it belongs to.
TEST_F(ShellTest, ControlsStandWholeInsideTheirFrames) {
    auto form = LoadedForm();
    EXPECT_EQ(Twips(1440), 96);  // 15 twips per pixel at the offscreen 96 DPI
    EXPECT_EQ(form->txtHostName->parentWidget(), form->Frame3);
    EXPECT_EQ(form->ListView1->parentWidget(), form->Frame4);
    int placed = 0;
    // findChildren searches recursively, so controls nested in frames are checked against their
    // own frame.
    for (QWidget* control : form->findChildren<QWidget*>()) {
        // Unnamed widgets and Qt's internal "qt_" helpers are not placed by the layout.
        if (control->objectName().isEmpty() || control->objectName().startsWith("qt_"))
            continue;
        ++placed;
        // geometry() is in parent coordinates and rect() starts at the origin, so containment
        // means the control lies wholly inside its parent.
        EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry()))
            << control->objectName().toStdString();
    }
    // A lower bound, so the loop cannot pass by finding almost nothing to check.
    EXPECT_GE(placed, 20);
    EXPECT_EQ(form->ListView1->model()->headerData(0, Qt::Horizontal), "Excel File(s)");
    EXPECT_EQ(form->ListView1->model()->headerData(1, Qt::Horizontal), "Status");
    EXPECT_EQ(form->ListView1->model()->columnCount(), 2);
    EXPECT_EQ(form->ListView2->model()->headerData(0, Qt::Horizontal), "Excel File(s)");
    EXPECT_EQ(form->ListView2->model()->columnCount(), 1);
    EXPECT_FALSE(form->ListView1->rootIsDecorated());
    EXPECT_FALSE(form->ListView2->header()->stretchLastSection());
    EXPECT_EQ(form->txtPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->windowTitle(), "Calvanta");
    EXPECT_EQ(form->PushButton10->font().pointSizeF(), 11.25);
    EXPECT_EQ(form->txtPort->font().pointSizeF(), 9.75);
    EXPECT_TRUE(form->Label1->font().bold());
    EXPECT_EQ(form->Label1->font().pointSizeF(), 9.0);
    EXPECT_EQ(form->Label3->buddy(), form->txtPassword);
    EXPECT_TRUE(form->ListView1->toolTip().startsWith("Drag and drop files here."));
}

TEST_F(ShellTest, FixedSizeWithMinimiseButNoMaximise) {
    auto form = LoadedForm();
    // Equal minimum and maximum sizes make the window impossible to resize.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(ShellTest, PasswordStarsTabIntoUserNameIconAndScreenReaderRole) {
    // The icon is copied beside the program, where the form looks for it.
    QFile icon(CALVANTA_TEST_SERVERS_DIR "/../../../assets/calvanta.png");
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    WriteProgramFile("calvanta.png", icon.readAll());
    settings->SaveSetting("UserName", "user");
    auto form = LoadedForm();
    ShowActive(*form);

    form->txtPassword->setText("abc");
    // Each of the three characters shows as one star.
    EXPECT_EQ(form->txtPassword->displayText(), "***");

    form->txtPort->setFocus();
    // The stored "user" gives the user name box text that could be selected, so the empty
    // selection below means something.
    QTest::keyClick(form->txtPort, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), form->txtUserName);
    QTest::qWait(20);
    EXPECT_EQ(form->txtUserName->selectedText(), QString());

    // Every window of the program carries its icon, the folder picker too, from the main
    // window's first paint on.
    QWidget other;
    // A widget with no icon of its own reports the application's icon, so a non-null icon here
    // means it was set for the whole application.
    QTRY_VERIFY(!other.windowIcon().isNull());

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(form.get());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Window);

    // Centred by its outer size once it has a frame.
    const QRect screen = form->screen()->geometry();
    const QRect frame = form->frameGeometry();
    // Offscreen platforms give no frame; without frame, frame and size are equal and the centring
    // check would test nothing.
    ASSERT_NE(frame.size(), form->size()) << "the platform gives windows no frame";
    // Centred means left = (screen width − frame width) / 2, for example (1024 − 400) / 2 = 312,
    // within one pixel for rounding.
    EXPECT_LE(std::abs(frame.left() - (screen.width() - frame.width()) / 2), 1);
    EXPECT_LE(std::abs(frame.top() - (screen.height() - frame.height()) / 2), 1);
}

TEST_F(ShellTest, TabGoesThroughTheControlsInTheirFocusOrder) {
    auto form = LoadedForm();
    // The list ends with the host name again, checking that Tab wraps from the last button back to
    // the first box.
    const QList<QWidget*> expected = {
        form->txtHostName,  form->txtPort,        form->txtUserName, form->txtPassword,
        form->PushButton9,  form->txtLocalFolder, form->PushButton8, form->txtRemoteFolder,
        form->PushButton6,  form->ListView1,      form->PushButton1, form->PushButton5,
        form->PushButton7,  form->ListView2,      form->PushButton4, form->PushButton2,
        form->PushButton10, form->PushButton3,    form->txtHostName};
    QWidget* widget = form->txtHostName;
    // Starts at 1 because expected[0] is the starting widget.
    for (qsizetype i = 1; i < expected.size(); ++i) {
        widget = widget->nextInFocusChain();
        // Labels, frames and other widgets without Tab focus are skipped, as Tab itself skips
        // them.
        while (widget->focusPolicy() == Qt::NoFocus || !(widget->focusPolicy() & Qt::TabFocus)) {
            widget = widget->nextInFocusChain();
        }
        EXPECT_EQ(widget, expected[i])
            << "position " << i << " is " << widget->objectName().toStdString();
    }
}

TEST_F(ShellTest, ButtonsAltSAndListEventsReachTheirCommands) {
    auto form = LoadedForm();
    ShowActive(*form);
    QStringList ran;
    // Recorders replace the commands; each tag names which command ran.
    form->commands.TestConnection = [&] { ran << "9"; };
    form->commands.DownloadTickedFiles = [&] { ran << "10"; };
    form->commands.RemoveCurrentLocalRow = [&] { ran << "dbl"; };
    form->commands.RemoveCurrentLocalRowOnKey = [&] { ran << "del"; };
    QTest::mouseClick(form->PushButton9, Qt::LeftButton);
    QTest::keyClick(form.get(), Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(ran.size(), 2);  // the access key presses the button visibly, then clicks it
    QTest::mouseDClick(form->ListView1->viewport(), Qt::LeftButton);
    form->ListView1->setFocus();
    // With Shift and Ctrl held, Delete still runs the same command as a plain Delete.
    QTest::keyClick(form->ListView1, Qt::Key_Delete, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::keyClick(form->ListView1, Qt::Key_Delete);
    // Down runs no command, which is why the expected list ends with two "del" entries.
    QTest::keyClick(form->ListView1, Qt::Key_Down);
    EXPECT_EQ(ran, (QStringList{"9", "10", "dbl", "del", "del"}));
    // A command that is not wired does nothing.
    form->PushButton3_Click();
}

TEST_F(ShellTest, WindowIsWhiteWithoutTheSkinFile) {
    auto form = LoadedForm();
    // Window, frames and labels all get white when no skin file exists.
    for (QWidget* w : std::initializer_list<QWidget*>{form.get(), form->Frame1, form->Frame5,
                                                      form->Label1, form->Label6}) {
        EXPECT_EQ(w->palette().color(QPalette::Window), QColor(Qt::white))
            << w->objectName().toStdString();
    }
    EXPECT_EQ(form->styleSheet(), QString());
}

TEST_F(ShellTest, SkinFileGivesButtonFaceBackgroundsAndItsStyle) {
    // The skin file lies at x/o.cjs below the program folder; its whole text becomes the window's
    // style sheet.
    WriteProgramFile("x/o.cjs", "QPushButton { color: #204060; }");
    auto form = LoadedForm();
    const QColor face = QApplication::palette().color(QPalette::Button);
    // Makes sure the button face differs from white, so this test can tell a skin from no skin.
    ASSERT_NE(face, QColor(Qt::white));
    for (QWidget* w : std::initializer_list<QWidget*>{form.get(), form->Frame3, form->Label2}) {
        EXPECT_EQ(w->palette().color(QPalette::Window), face) << w->objectName().toStdString();
    }
    // Edit boxes keep a white base even when skinned.
    EXPECT_EQ(form->txtHostName->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(form->styleSheet(), "QPushButton { color: #204060; }");
}

TEST_F(ShellTest, HandPointerComesFromTheCursorFileBesideTheProgram) {
    {
        auto form = LoadedForm();
        ShowActive(*form);
        // Gives the window time to read a cursor file after showing; there is none to read yet.
        QTest::qWait(50);
        EXPECT_FALSE(form->Pointer().HasCustomCursor());
    }
    QFile shipped(ShippedCursorPath());
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    WriteProgramFile("HAND-M.CUR", shipped.readAll());
    auto form = LoadedForm();
    // It is read once the window is on the screen.
    EXPECT_FALSE(form->Pointer().HasCustomCursor());
    ShowActive(*form);
    QTRY_VERIFY(form->Pointer().HasCustomCursor());
}

// The drop list.

QMimeData* UrlData(const QList<QUrl>& urls) {
    // The caller owns the returned data; the tests wrap it in unique_ptr.
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// Drags `data` over the list and drops it; returns whether the drag was accepted and the drop
// action reported.
std::pair<bool, Qt::DropAction> DragAndDrop(FileDropList* list, const QMimeData* data) {
    // Item views handle drag events on their viewport, not on the view itself.
    QWidget* target = list->viewport();
    const QPoint pos(10, 10);
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    // Whether a drop is allowed is decided by the move event, as in a real drag.
    const bool accepted = move.isAccepted();
    QDropEvent drop(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    return {accepted && drop.isAccepted(), drop.dropAction()};
}

TEST_F(ShellTest, DropListTakesLocalFilesAndFoldersInOrderAsACopy) {
    auto form = LoadedForm();
    ShowActive(*form);
    QList<QStringList> drops;
    form->commands.AddDroppedFiles = [&](const QStringList& paths) { drops << paths; };

    std::unique_ptr<QMimeData> files(
        UrlData({QUrl::fromLocalFile("/data/b.xls"), QUrl::fromLocalFile("/data/notes.txt"),
                 QUrl("file:///data/folder/")}));
    const auto [accepted, action] = DragAndDrop(form->ListView1, files.get());
    EXPECT_TRUE(accepted);
    EXPECT_EQ(action, Qt::CopyAction);
    ASSERT_EQ(drops.size(), 1);
    // The paths read as the system writes them: with backslashes on Windows.
    QStringList expected{"/data/b.xls", "/data/notes.txt", "/data/folder"};
    for (QString& path : expected)
        path = QDir::toNativeSeparators(path);
    EXPECT_EQ(drops[0], expected);
}

TEST_F(ShellTest, DropListRefusesTextAndRemoteAddresses) {
    auto form = LoadedForm();
    ShowActive(*form);
    int drops = 0;
    form->commands.AddDroppedFiles = [&](const QStringList&) { ++drops; };

    QMimeData text;
    text.setText("/data/b.xls");
    // Plain text is refused even when it reads like a path.
    EXPECT_FALSE(DragAndDrop(form->ListView1, &text).first);
    std::unique_ptr<QMimeData> remote(UrlData({QUrl("https://example.org/b.xls")}));
    EXPECT_FALSE(DragAndDrop(form->ListView1, remote.get()).first);
    std::unique_ptr<QMimeData> mixed(
        UrlData({QUrl::fromLocalFile("/data/a.xls"), QUrl("ftp://example.org/b.xls")}));
    // A single non-local address makes the whole drop fail, local file included.
    EXPECT_FALSE(DragAndDrop(form->ListView1, mixed.get()).first);
    EXPECT_EQ(drops, 0);
}

// A status written into a row is painted in its cell, in the first row as in any other, and
// leaves the rows' height as it was.
TEST_F(ShellTest, DropListPaintsAChangedStatusInItsCell) {
    auto form = LoadedForm();
    ShowActive(*form);
    FileDropList* list = form->ListView1;
    localFiles.AddFiles({"/data/a.xls", "/data/b.xls"});
    // Adds up every region painted on the viewport; returning false lets the painting go ahead.
    struct PaintedRegion : QObject {
        QRegion region;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                region += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } painted;
    list->viewport()->installEventFilter(&painted);
    // Flushes the first paints, so the row height is taken from the settled layout.
    QApplication::processEvents();
    const int height = list->visualRect(list->model()->index(1, 0)).height();
    for (int row = 0; row < 2; ++row) {
        const QModelIndex status = list->model()->index(row, 1);
        painted.region = QRegion();
        // SetStatusAt counts from 1: view row 0 is status index 1.
        localFiles.SetStatusAt(row + 1, "uploading 5%");
        QApplication::processEvents();
        // The union equals the painted region only when the status cell lies wholly inside what
        // was repainted.
        EXPECT_EQ(painted.region.united(list->visualRect(status)), painted.region) << row;
        EXPECT_EQ(list->visualRect(status).height(), height) << row;
    }
}

// The end of the program.

TEST_F(ShellTest, ClosingTheMainWindowEndsTheProgram) {
    auto form = LoadedForm();
    ShowActive(*form);
    EndProgramRecorder end;
    // close() returns true when the window accepted closing.
    EXPECT_TRUE(form->close());
    EXPECT_EQ(end.calls, 1);
}

TEST(ProgramEnd, CleanUpActionsRunOnceAndOnlyWhileRegistered) {
    QTemporaryDir dir;
    const QString partial = dir.path() + "/part.tmp";
    const QString finished = dir.path() + "/done.tmp";
    for (const QString& path : {partial, finished}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Held alive past RunCleanupActions, like a download still running at the end of the program.
    auto download = std::make_unique<DeleteAtProgramEnd>(partial);
    { DeleteAtProgramEnd done(finished); }  // a download that finished unregisters its file
    int extra = 0;
    // Any action can be registered, not just a file deletion.
    RegisterCleanupAction([&] { ++extra; });
    RunCleanupActions();
    // The second run finds nothing left: each action runs at most once.
    RunCleanupActions();
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_TRUE(QFileInfo::exists(finished));
    // The extra action ran once despite two runs.
    EXPECT_EQ(extra, 1);
    download.reset();  // unregistering an action that already ran is harmless
}

}  // namespace
