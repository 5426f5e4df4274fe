#include "app/Calvanta.h"

#include "ftp/ConnectionTest.h"
#include "locallist/LocalListCommands.h"
#include "remotepicker/SelectFTPFolder.h"
#include "shell/ProgramEnd.h"
#include "transfer/Download.h"
#include "transfer/RefreshList.h"
#include "transfer/Upload.h"

Calvanta::Calvanta(Desktop& desktop, SettingsStore settings, const QString& programFolder,
                   FtpSessionFactory sessions)
    : programFolder_(programFolder),
      desktop_(desktop),
      settings_(std::move(settings)),
      form_(desktop_, settings_, programFolder),
      localFiles_(form_.ListView1),
      remoteFiles_(form_.ListView2),
      sessions_(std::move(sessions)) {
    // Settings are stored at every keystroke; when that fails the user hears it once per run,
    // and the program goes on with the texts it shows.
    settings_.SetSaveFailureHandler([this](const QString& path) {
        desktop_.MessageBox(QStringLiteral("Your settings could not be saved in ") + path +
                                QStringLiteral(". Changes made now will be lost when Calvanta "
                                               "ends."),
                            AppTitle(), MsgIcon::Exclamation, MsgButtons::Ok);
    });
    WireCommands();
}

void Calvanta::WireCommands() {
    Form1Commands& c = form_.commands;
    // Every command reads the window's texts and lists at the moment it runs; the window only
    // calls them.
    c.PushButton7_Click = [this] { ::PushButton7_Click(desktop_, localFiles_); };
    c.ListView1_DblClick = [this] { ::ListView1_DblClick(localFiles_); };
    c.ListView1_KeyDown = [this] { ::ListView1_KeyDown(localFiles_, Qt::Key_Delete); };
    c.ListView1_OLEDragDrop = [this](const QStringList& paths) {
        ::ListView1_OLEDragDrop(localFiles_, paths);
    };
    c.PushButton1_Click = [this] { ::PushButton1_Click(desktop_, localFiles_); };
    c.PushButton5_Click = [this] {
        ::PushButton5_Click(desktop_, settings_, localFiles_, form_.Pointer());
    };
    c.PushButton3_Click = [this] { ::PushButton3_Click(desktop_, localFiles_, programFolder_); };
    c.PushButton8_Click = [this] { ::PushButton8_Click(desktop_, form_); };
    c.PushButton9_Click = [this] { ::PushButton9_Click(desktop_, form_, sessions_); };
    c.PushButton2_Click = [this] {
        ::PushButton2_Click(desktop_, form_, localFiles_, form_.Pointer(), sessions_);
    };
    c.PushButton4_Click = [this] { ::PushButton4_Click(desktop_, form_, remoteFiles_, sessions_); };
    c.PushButton6_Click = [this] {
        ::PushButton6_Click(desktop_, form_,
                            [this] { return SelectFTPFolder(desktop_, form_, sessions_); });
    };
    c.PushButton10_Click = [this] {
        ::PushButton10_Click(desktop_, form_, remoteFiles_, sessions_);
    };
}

void Calvanta::Start() {
    CloseOnTerminationSignals(&form_);
    form_.Form_Load();
    form_.show();
    form_.activateWindow();
}
