#include "remotepicker/Form2.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "base/ConnectionSettings.h"
#include "base/Desktop.h"
#include "base/ErrorReport.h"
#include "ftp/OpenSession.h"
#include "shell/WindowPointer.h"

namespace {

void Place(QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(Twips(left), Twips(top), Twips(width), Twips(height));
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// The folder the session lists for a picker path: the path without its leading "/".
QString ListedFolderOf(const QString& path) {
    return path.mid(1);
}

}  // namespace

Form2::Form2(Desktop& desktop, const ConnectionSettings& settings, FtpSessionFactory sessions,
             RemotePickerState& state, QString programFolder)
    : desktop_(desktop),
      settings_(settings),
      sessions_(std::move(sessions)),
      programFolder_(std::move(programFolder)),
      state_(state) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Select FTP Folder"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(Twips(6015), Twips(4200));

    lblPath = new QLabel(this);
    lblPath->setObjectName(QStringLiteral("lblPath"));
    Place(lblPath, 120, 120, 4455, 255);
    PushButton1 = MakeButton(this, "PushButton1", "Up");
    Place(PushButton1, 4800, 120, 1095, 360);
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setAccessibleName(QStringLiteral("Folders"));
    ListView1->setColumnCount(1);
    ListView1->setHeaderLabels({QString()});
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->header()->setStretchLastSection(false);
    ListView1->viewport()->installEventFilter(this);
    Place(ListView1, 120, 600, 5775, 3015);
    PushButton2 = MakeButton(this, "PushButton2", "OK");
    Place(PushButton2, 3600, 3720, 1095, 360);
    PushButton3 = MakeButton(this, "PushButton3", "Cancel");
    Place(PushButton3, 4800, 3720, 1095, 360);
    setTabOrder(ListView1, PushButton2);
    setTabOrder(PushButton2, PushButton3);
    setTabOrder(PushButton3, PushButton1);

    pointer_ = new WindowPointer(this);
    for (QPushButton* button : {PushButton1, PushButton2, PushButton3}) {
        pointer_->HandOver(button);
    }
    for (QWidget* surface :
         {static_cast<QWidget*>(this), static_cast<QWidget*>(lblPath), ListView1->viewport()}) {
        pointer_->ArrowOver(surface);
    }

    connect(PushButton1, &QPushButton::clicked, this, [this] { Run(&Form2::PushButton1_Click); });
    connect(PushButton2, &QPushButton::clicked, this, [this] { Run(&Form2::PushButton2_Click); });
    connect(PushButton3, &QPushButton::clicked, this, [this] { Run(&Form2::PushButton3_Click); });
}

Form2::~Form2() {
    CloseSession();
}

bool Form2::HasSession() const {
    return session_ && session_->IsConnected();
}

void Form2::CloseSession() {
    if (session_)
        session_->Close();
    session_.reset();
}

void Form2::Form_Activate() {
    if (openedThisShowing_)
        return;
    openedThisShowing_ = true;
    // The opening has no error trap of its own in the program's design; a failure here (a port
    // text that is no port, a server that names no current folder) is reported like any other
    // and the window stays usable.
    StepGuard guard(desktop_, Location(u"Form2.Form_Activate"));
    RemotePickerState& state = state_;
    guard.Run(100, [&] { pointer_->SetCustomCursor(LoadHandCursor(programFolder_)); });
    guard.Run(102, [&] {
        ListView1->setHeaderLabels({QStringLiteral("Folders -- Double click")});
        ListView1->setColumnWidth(0, Twips(4000));
    });
    CloseSession();
    if (OpenSession(guard, settings_, sessions_, session_,
                    {.open = 104,
                     .openTest = 104,
                     .connect = 106,
                     .connectTest = 106,
                     .message = 108,
                     .close = 108},
                    [this] { TellCouldNotConnect(desktop_); }) != SessionResult::Connected) {
        Q_EMIT Opened();
        return;
    }
    QString folder;
    guard.Run(110, [&] {
        folder = session_->CurrentDirectory();
        if (folder.isEmpty()) {
            throw UnexpectedFailure(
                QStringLiteral("The server did not report its current folder."));
        }
    });
    // Without a current folder the login folder itself is listed.
    folder_ =
        folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    state.path = QStringLiteral("/");
    guard.Run(112, [&] { ListFolders(); });
    Q_EMIT Opened();
}

void Form2::ListFolders() {
    if (!session_ || !session_->IsOpen() || !session_->IsConnected()) {
        desktop_.MessageBox(QStringLiteral("Could not connect"), AppTitle(), MsgIcon::None,
                            MsgButtons::Ok);
        return;
    }
    pointer_->SetPointer(PointerKind::Busy);
    lblPath->setText(QStringLiteral("Current Path: ") + state_.path);
    const std::optional<std::vector<FtpEntry>> entries = session_->List(folder_, EveryName());
    ListView1->clear();
    if (entries) {
        for (const FtpEntry& entry : *entries) {
            if (entry.isDirectory) {
                new QTreeWidgetItem(ListView1, QStringList{entry.name + QLatin1Char('/')});
            }
        }
    }
    pointer_->SetPointer(PointerKind::Default);
    // A folder the server refuses to list shows empty; one whose listing did not arrive whole
    // is told, as a failed login is, so that its empty list does not read as a folder without
    // subfolders.
    if (!entries && ListingDidNotArrive(session_->LastFailure()))
        TellCouldNotConnect(desktop_);
}

void Form2::ListView1_DblClick() {
    StepGuard guard(desktop_, Location(u"Form2.ListView1_DblClick"));
    RemotePickerState& state = state_;
    QString row;
    guard.Run(100, [&] {
        const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
        if (selected.isEmpty()) {
            throw UnexpectedFailure(QStringLiteral("No folder is selected."));
        }
        row = selected.first()->text(0);
    });
    if (row.isEmpty())
        return;  // nothing to go into
    guard.Run(102, [&] { state.path += row; });
    guard.Run(104, [&] { folder_ = ListedFolderOf(state.path); });
    guard.Run(106, [&] { ListFolders(); });
}

void Form2::PushButton1_Click() {
    StepGuard guard(desktop_, Location(u"Form2.PushButton1_Click"));
    RemotePickerState& state = state_;
    if (guard.Test(100, [&] { return state.path == QLatin1String("/"); }))
        return;
    QString parent;
    guard.Run(102, [&] {
        // The last "/" before the final character: /data/2013/ gives /data/, /data/ gives /.
        const qsizetype slash =
            state.path.size() < 2 ? -1 : state.path.lastIndexOf(QLatin1Char('/'), -2);
        parent = state.path.left(slash + 1);
    });
    guard.Run(104, [&] { folder_ = ListedFolderOf(parent); });
    guard.Run(106, [&] { state.path = parent; });
    guard.Run(108, [&] { ListFolders(); });
}

void Form2::PushButton2_Click() {
    StepGuard guard(desktop_, Location(u"Form2.PushButton2_Click"));
    guard.Run(100, [&] { state_.result = state_.path; });
    guard.Run(102, [&] { close(); });
}

void Form2::PushButton3_Click() {
    StepGuard guard(desktop_, Location(u"Form2.PushButton3_Click"));
    guard.Run(100, [&] { close(); });
}

void Form2::Run(void (Form2::*handler)()) {
    // The window takes clicks also while its session waits on the server; what the user does
    // meanwhile runs once that wait is over, never on top of it.
    desktop_.Gate().Run([self = QPointer<Form2>(this), handler] {
        if (self)
            (self->*handler)();
    });
}

void Form2::done(int result) {
    // Closing ends the session, which must not go while a listing or login waits on it.
    if (desktop_.Gate().Waiting()) {
        desktop_.Gate().Run([self = QPointer<Form2>(this), result] {
            if (self)
                self->done(result);
        });
        return;
    }
    CloseSession();
    QDialog::done(result);
}

void Form2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Deferred to the window's own event loop, so that the window is on screen (and modal)
    // before the login starts; not every desktop sends an activation to wait for.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            Run(&Form2::Form_Activate);
    });
}

void Form2::hideEvent(QHideEvent* event) {
    // Minimising hides the window as well, also while a login or listing waits on the server
    // through this session; the window is still open then and keeps its session and folder.
    if (!event->spontaneous()) {
        CloseSession();
        openedThisShowing_ = false;
    }
    QDialog::hideEvent(event);
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListView1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        Run(&Form2::ListView1_DblClick);
        return true;  // the list rebuilt itself; nothing else to do with this click
    }
    return QDialog::eventFilter(watched, event);
}
