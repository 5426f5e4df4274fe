/*
 * Builds the main window from fixed twip positions, links its buttons, list and text boxes to the
 * program's callbacks, and runs the start-up sequence. The constructor creates every control
 * first, then sets the focus order and connects the handlers, because both steps use the control
 * pointers. The buttons and list signals only forward to the matching Form1Commands entry. Each
 * text box saves its text to the settings store on every change, and the event filter makes most
 * boxes select their text on focus. Form_Load is called later by the program, and closing the
 * window ends the program.
 */
#include "shell/Form1.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include "base/Desktop.h"
#include "base/ProgramEnd.h"
#include "base/SettingsStore.h"
#include "shell/Splash.h"
#include "shell/WindowStyle.h"
#include "shell/WindowUtils.h"

namespace {

QFont ArialBold(double points) {
    QFont font(QStringLiteral("Arial"));
    // The style hint lets a system without Arial fall back to a sans-serif face instead of an
    // arbitrary one.
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPointSizeF(points);
    return font;
}

// Places a control by its design position and size in twips.
template <class W>
W* Place(W* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(Twips(left), Twips(top), Twips(width), Twips(height));
    return widget;
}

QGroupBox* MakeFrame(QWidget* parent, QStyle* style, const char* name, const char* caption,
                     int left, int top, int width, int height) {
    // The new control is parented to `parent`, so Qt deletes it with that widget; positions are
    // measured from the parent's corner, not the window's.
    auto* frame =
        Place(new QGroupBox(QString::fromLatin1(caption), parent), name, left, top, width, height);
    frame->setStyle(style);
    return frame;
}

QLineEdit* MakeTextBox(QWidget* parent, const char* name, const QString& accessibleName, int left,
                       int top, int width, int height) {
    auto* box = Place(new QLineEdit(parent), name, left, top, width, height);
    // Text boxes use 9.75 points and buttons 11.25 points, overriding the 9-point bold font the
    // window sets for everything else.
    box->setFont(ArialBold(9.75));
    box->setAccessibleName(accessibleName);
    return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int left, int top,
                        int width, int height) {
    auto* button = Place(new QPushButton(QString::fromLatin1(caption), parent), name, left, top,
                         width, height);
    button->setFont(ArialBold(11.25));
    // Keeps a button from turning into the default button when it takes the focus.
    button->setAutoDefault(false);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, QWidget* buddy, int left,
                  int top, int width, int height) {
    auto* label =
        Place(new QLabel(QString::fromLatin1(caption), parent), name, left, top, width, height);
    label->setBuddy(buddy);
    return label;
}

// A report-view list: one line per row, no tree decoration, columns keep the widths they get.
void SetUpList(QTreeView* list, const QString& toolTip) {
    list->setRootIsDecorated(false);
    list->header()->setStretchLastSection(false);
    list->setToolTip(toolTip);
}

// Screen readers announce the main window as a window; a plain widget would be a "filler".
QAccessibleInterface* MainWindowAccessible(const QString& className, QObject* object) {
    // Qt asks this factory about every accessible object; returning nullptr for anything else
    // leaves those to the standard factories.
    if (className == QLatin1String("Form1") && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    return nullptr;
}

// Runs a command or start-up step the program handed the window, if any.
void Run(const std::function<void()>& command) {
    // Calling an empty std::function throws, so an unset command must be skipped rather than
    // called.
    if (command) {
        command();
    }
}

}  // namespace

// CustomizeWindowHint with only title, system menu, minimize and close hints gives a window
// without a maximize button; the null parent makes it top-level.
Form1::Form1(Desktop& desktop, SettingsStore& settings, QString programFolder)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      desktop_(desktop),
      settings_(settings),
      programFolder_(std::move(programFolder)) {
    setObjectName(QStringLiteral("Form1"));
    // A function-local static is initialised once per process, so the factory is installed only
    // once however many windows are built.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&MainWindowAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setFont(ArialBold(9));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    setPalette(palette);
    // Without auto-fill the white Window colour would not be painted behind the controls.
    setAutoFillBackground(true);
    // A fixed size stops the user from resizing the window around the fixed control positions.
    setFixedSize(Twips(8040), Twips(10695));

    // Order matters: SetTabOrder and ConnectHandlers use the control pointers that CreateControls
    // fills in.
    CreateControls();
    SetTabOrder();
    ConnectHandlers();

    pointer_ = new WindowPointer(this);
    for (QPushButton* button : {PushButton1, PushButton2, PushButton3, PushButton4, PushButton5,
                                PushButton6, PushButton7, PushButton8, PushButton9, PushButton10}) {
        pointer_->HandOver(button);
    }
    // For the lists the viewport is used, because it is the widget that shows the rows and gets
    // the mouse.
    for (QWidget* surface :
         std::initializer_list<QWidget*>{this, Frame1, Frame2, Frame3, Frame4, Frame5,
                                         ListView1->viewport(), ListView2->viewport()}) {
        pointer_->ArrowOver(surface);
    }

    // The splash gets the same desktop, store and folder; Form_Load shows it.
    splash_ = std::make_unique<Splash>(desktop_, settings_, programFolder_);
}

// Defined here, where Splash is a complete type, because std::unique_ptr<Splash> needs that to
// delete it.
Form1::~Form1() = default;

void Form1::CreateControls() {
    // Parented to the window so it is deleted with it; the frames and the password box all share
    // this one style object.
    auto* style = new WindowStyle;
    style->setParent(this);
    Frame5 = MakeFrame(this, style, "Frame5", "FTP Folder", 120, 3360, 7800, 855);
    txtRemoteFolder = MakeTextBox(Frame5, "txtRemoteFolder", QStringLiteral("Remote folder"), 240,
                                  300, 6525, 360);
    PushButton6 = MakeButton(Frame5, "PushButton6", "...", 6840, 300, 705, 345);

    Frame2 = MakeFrame(this, style, "Frame2", "Local Folder", 120, 2430, 7800, 855);
    txtLocalFolder =
        MakeTextBox(Frame2, "txtLocalFolder", QStringLiteral("Local folder"), 240, 300, 6525, 360);
    PushButton8 = MakeButton(Frame2, "PushButton8", "...", 6840, 300, 705, 345);

    Frame3 = MakeFrame(this, style, "Frame3", "FTP settings", 120, 90, 7800, 2265);
    txtPort = MakeTextBox(Frame3, "txtPort", QStringLiteral("Port"), 6960, 300, 615, 360);
    // This is set before ConnectHandlers, so it does not trigger a save. RestoreConnectionSettings
    // later replaces it with whatever the store returns.
    txtPort->setText(QStringLiteral("21"));
    txtPassword =
        MakeTextBox(Frame3, "txtPassword", QStringLiteral("Password"), 1320, 1200, 6240, 360);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setStyle(style);
    txtUserName =
        MakeTextBox(Frame3, "txtUserName", QStringLiteral("User name"), 1320, 750, 6240, 360);
    txtHostName =
        MakeTextBox(Frame3, "txtHostName", QStringLiteral("Host name"), 1320, 300, 4845, 360);
    PushButton9 = MakeButton(Frame3, "PushButton9", "Test Connection", 240, 1680, 7305, 405);
    Label6 = MakeLabel(Frame3, "Label6", "Port:", txtPort, 6480, 345, 615, 255);
    Label3 = MakeLabel(Frame3, "Label3", "Password:", txtPassword, 240, 1245, 1815, 255);
    Label2 = MakeLabel(Frame3, "Label2", "User name:", txtUserName, 240, 795, 1335, 255);
    Label1 = MakeLabel(Frame3, "Label1", "Host name:", txtHostName, 240, 345, 1815, 255);
    // Labels were created after the boxes they overlap; the boxes stay on top.
    for (QWidget* box : {txtPort, txtPassword, txtUserName, txtHostName}) {
        box->raise();
    }

    // Placed on the window itself, below the upload button (top 10190 against 9680), not inside a
    // frame.
    PushButton10 = MakeButton(this, "PushButton10", "&Start Downloading Selected Excel Files", 120,
                              10190, 7800, 405);

    Frame4 = MakeFrame(this, style, "Frame4", "Local Excel Files", 120, 4290, 7800, 3135);
    PushButton7 = MakeButton(Frame4, "PushButton7", "Clear List", 240, 2540, 3600, 405);
    PushButton5 =
        MakeButton(Frame4, "PushButton5", "Add All Excel Files In Folder", 3960, 1995, 3600, 405);
    PushButton1 = MakeButton(Frame4, "PushButton1", "Add Excel Files", 240, 1995, 3600, 405);
    // Only the local list is a FileDropList that takes dropped files; the remote list is a plain
    // tree view.
    ListView1 = Place(new FileDropList(Frame4), "ListView1", 240, 300, 7300, 1575);
    SetUpList(ListView1, QStringLiteral("Drag and drop files here. Double-click item to remove it. "
                                        "Move bar to right and out of window to reveal full "
                                        "names."));
    PushButton3 =
        MakeButton(Frame4, "PushButton3", "Load Sample/Example Files", 3960, 2535, 3600, 405);

    Frame1 = MakeFrame(this, style, "Frame1", "Remote Excel Files", 120, 7500, 7800, 2055);
    PushButton4 = MakeButton(Frame1, "PushButton4", "Refresh List", 240, 1485, 7300, 405);
    ListView2 = Place(new QTreeView(Frame1), "ListView2", 240, 300, 7300, 1080);
    SetUpList(ListView2,
              QStringLiteral("Move bar to right and out of window to reveal full names."));

    PushButton2 =
        MakeButton(this, "PushButton2", "Start Uploading Excel Files", 120, 9680, 7800, 405);
}

void Form1::SetTabOrder() {
    // Tab order differs from creation order; for example, the host name box comes first although
    // it is created last among the settings boxes.
    const QList<QWidget*> order = {
        txtHostName, txtPort,         txtUserName, txtPassword, PushButton9,  txtLocalFolder,
        PushButton8, txtRemoteFolder, PushButton6, ListView1,   PushButton1,  PushButton5,
        PushButton7, ListView2,       PushButton4, PushButton2, PushButton10, PushButton3};
    // Chains each neighbouring pair, so the 18 widgets take 17 calls; a list of one widget or none
    // would make no call.
    for (qsizetype i = 0; i + 1 < order.size(); ++i) {
        QWidget::setTabOrder(order[i], order[i + 1]);
    }
}

void Form1::ConnectHandlers() {
    const std::pair<QPushButton*, void (Form1::*)()> clicks[] = {
        {PushButton1, &Form1::PushButton1_Click}, {PushButton2, &Form1::PushButton2_Click},
        {PushButton3, &Form1::PushButton3_Click}, {PushButton4, &Form1::PushButton4_Click},
        {PushButton5, &Form1::PushButton5_Click}, {PushButton6, &Form1::PushButton6_Click},
        {PushButton7, &Form1::PushButton7_Click}, {PushButton8, &Form1::PushButton8_Click},
        {PushButton9, &Form1::PushButton9_Click}, {PushButton10, &Form1::PushButton10_Click},
    };
    for (const auto& [button, handler] : clicks) {
        // The window is the receiver, so each connection ends when the window is destroyed.
        connect(button, &QPushButton::clicked, this, handler);
    }
    connect(ListView1, &FileDropList::doubleClicked, this, &Form1::ListView1_DblClick);
    // The Delete key from the list is routed to ListView1_KeyDown, whatever its name suggests.
    connect(ListView1, &FileDropList::deletePressed, this, &Form1::ListView1_KeyDown);
    connect(ListView1, &FileDropList::filesDropped, this, &Form1::ListView1_OLEDragDrop);

    const std::pair<QLineEdit*, void (Form1::*)()> changes[] = {
        {txtHostName, &Form1::txtHostName_Change},
        {txtPort, &Form1::txtPort_Change},
        {txtUserName, &Form1::txtUserName_Change},
        {txtPassword, &Form1::txtPassword_Change},
        {txtLocalFolder, &Form1::txtLocalFolder_Change},
        {txtRemoteFolder, &Form1::txtRemoteFolder_Change},
    };
    for (const auto& [box, handler] : changes) {
        connect(box, &QLineEdit::textChanged, this, handler);
    }
    for (QLineEdit* box :
         {txtHostName, txtPort, txtUserName, txtPassword, txtLocalFolder, txtRemoteFolder}) {
        // The filter only reacts to FocusIn; every other event of the boxes passes through
        // unchanged.
        box->installEventFilter(this);
    }
}

void Form1::CreateListColumns() {
    // ListView1 gets two columns of 6000 and 1000 twips, while ListView2 gets a single column of
    // 7000.
    ListView1->setColumnWidth(0, Twips(6000));
    ListView1->setColumnWidth(1, Twips(1000));
    ListView2->setColumnWidth(0, Twips(7000));
}

void Form1::Form_Load() {
    // This runs before the window has a frame, so only the inner part is centred; event() centres
    // it again once it is framed.
    CenterForm(this);
    ApplySkin(*this, programFolder_);
    // The hand pointer and the icon are read once the window is on the screen: neither shows
    // inside the window's first picture, and decoding them held that picture back by about a
    // millisecond.
    RunAfterFirstPaint(*this, [this] { LoadPointerAndIcon(); });
    Run(startUp.MaybeOpenHomePage);
    splash_->SplashShow();

    setWindowTitle(AppTitle());
    CreateListColumns();

    // The handlers are already connected at this point, so each setText here fires textChanged and
    // writes the value just read back to the store.
    txtLocalFolder->setText(settings_.GetSetting(settingskey::kLocalFolder));
    txtRemoteFolder->setText(settings_.GetSetting(settingskey::kRemoteFolder));
    RestoreConnectionSettings();
    Run(startUp.CheckSpreadsheetApp);

    // The first control of the focus order gets the focus when the window shows.
    txtHostName->setFocus(Qt::OtherFocusReason);
}

void Form1::LoadPointerAndIcon() {
    // Without the cursor file the buttons keep the pointer they already have.
    if (FileExists(programFolder_ + QStringLiteral("/HAND-M.CUR"))) {
        pointer_->SetCustomCursor(LoadHandCursor(programFolder_));
    }
    // The program's icon, for every window it opens (the folder picker too).
    const QString iconPath = programFolder_ + QStringLiteral("/calvanta.png");
    if (FileExists(iconPath)) {
        // The icon is set for the whole application, not only for this window.
        QApplication::setWindowIcon(QIcon(iconPath));
    }
}

void Form1::RestoreConnectionSettings() {
    txtHostName->setText(settings_.GetSetting(settingskey::kHostName));
    // This replaces the 21 set at creation, even when the store returns an empty text.
    txtPort->setText(settings_.GetSetting(settingskey::kPort));
    txtUserName->setText(settings_.GetSetting(settingskey::kUserName));
    txtPassword->setText(settings_.GetSetting(settingskey::kPassword));
}

QString Form1::HostName() const {
    // All getters read the live box text, so a command sees edits made after start-up.
    return txtHostName->text();
}
QString Form1::Port() const {
    return txtPort->text();
}
QString Form1::UserName() const {
    return txtUserName->text();
}
QString Form1::Password() const {
    return txtPassword->text();
}
QString Form1::RemoteFolder() const {
    return txtRemoteFolder->text();
}
QString Form1::LocalFolder() const {
    return txtLocalFolder->text();
}
void Form1::SetRemoteFolder(const QString& text) {
    // Setting the text fires txtRemoteFolder_Change, so a folder written here by a command is
    // stored at once.
    txtRemoteFolder->setText(text);
}
void Form1::SetLocalFolder(const QString& text) {
    txtLocalFolder->setText(text);
}

void Form1::PushButton1_Click() {
    // An unset entry in commands makes its button do nothing.
    Run(commands.AddFilesByDialog);
}
void Form1::PushButton2_Click() {
    Run(commands.UploadLocalFiles);
}
void Form1::PushButton3_Click() {
    Run(commands.LoadSampleFiles);
}
void Form1::PushButton4_Click() {
    Run(commands.RefreshRemoteList);
}
void Form1::PushButton5_Click() {
    Run(commands.AddFolderFiles);
}
void Form1::PushButton6_Click() {
    Run(commands.PickRemoteFolder);
}
void Form1::PushButton7_Click() {
    Run(commands.ClearLocalList);
}
void Form1::PushButton8_Click() {
    Run(commands.PickLocalFolder);
}
void Form1::PushButton9_Click() {
    Run(commands.TestConnection);
}
void Form1::PushButton10_Click() {
    Run(commands.DownloadTickedFiles);
}
void Form1::ListView1_DblClick() {
    Run(commands.RemoveCurrentLocalRow);
}
void Form1::ListView1_KeyDown() {
    Run(commands.RemoveCurrentLocalRowOnKey);
}
void Form1::ListView1_OLEDragDrop(const QStringList& paths) {
    // This command takes the dropped paths, so it cannot go through Run, but it applies the same
    // empty check.
    if (commands.AddDroppedFiles) {
        commands.AddDroppedFiles(paths);
    }
}

void Form1::txtHostName_Change() {
    // The store receives the whole text on every keystroke and on every setText.
    settings_.SaveSetting(settingskey::kHostName, txtHostName->text());
}
void Form1::txtPort_Change() {
    settings_.SaveSetting(settingskey::kPort, txtPort->text());
}
void Form1::txtUserName_Change() {
    settings_.SaveSetting(settingskey::kUserName, txtUserName->text());
}
void Form1::txtPassword_Change() {
    settings_.SaveSetting(settingskey::kPassword, txtPassword->text());
}
void Form1::txtLocalFolder_Change() {
    settings_.SaveSetting(settingskey::kLocalFolder, txtLocalFolder->text());
}
void Form1::txtRemoteFolder_Change() {
    settings_.SaveSetting(settingskey::kRemoteFolder, txtRemoteFolder->text());
}

void Form1::SelectAllDeferred(QLineEdit* box) {
    // After the event that gave the focus: a mouse press would otherwise place the caret and
    // undo the selection.
    QTimer::singleShot(0, box, [box] { box->selectAll(); });
}
void Form1::txtHostName_GotFocus() {
    SelectAllDeferred(txtHostName);
}
void Form1::txtPort_GotFocus() {
    SelectAllDeferred(txtPort);
}
void Form1::txtPassword_GotFocus() {
    SelectAllDeferred(txtPassword);
}
void Form1::txtLocalFolder_GotFocus() {
    SelectAllDeferred(txtLocalFolder);
}
void Form1::txtRemoteFolder_GotFocus() {
    SelectAllDeferred(txtRemoteFolder);
}

bool Form1::event(QEvent* event) {
    // The base handler runs first, so the show, move or resize has taken effect before the frame
    // size is checked.
    const bool handled = QWidget::event(event);
    // Before the first show the window has no frame yet, so the start-up centred its inner part.
    // Once the window manager has framed it, it is centred again by its outer size, once: later
    // moves are the user's.
    const QEvent::Type type = event->type();
    // A frame that is larger than the inner size means the window manager has added its frame. A
    // window that never gets a frame is therefore never centred again.
    if (!centredWithFrame_ && isVisible() &&
        (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) &&
        frameGeometry().size() != size()) {
        centredWithFrame_ = true;
        CenterForm(this);
    }
    return handled;
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        // The cast is valid because FocusIn events are always QFocusEvent.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (watched == txtUserName &&
            (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) {
            // A line edit selects its text when tabbed into; this box keeps the caret only.
            QTimer::singleShot(0, txtUserName, [box = txtUserName] { box->deselect(); });
        } else if (watched == txtHostName) {
            txtHostName_GotFocus();
        } else if (watched == txtPort) {
            txtPort_GotFocus();
        } else if (watched == txtPassword) {
            txtPassword_GotFocus();
        } else if (watched == txtLocalFolder) {
            txtLocalFolder_GotFocus();
        } else if (watched == txtRemoteFolder) {
            txtRemoteFolder_GotFocus();
        }
    }
    // The base result is returned and the event is not consumed, so the boxes still receive their
    // focus event.
    return QWidget::eventFilter(watched, event);
}

void Form1::closeEvent(QCloseEvent* event) {
    // Whatever command is running, the program ends here.
    EndProgram();
    // Accepting lets the window close once EndProgram has returned.
    event->accept();
}
