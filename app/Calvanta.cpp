#include "app/Calvanta.h"

#include <QTreeView>

#include "app/StartUp.h"
#include "base/ProgramEnd.h"
#include "base/SettingsBackend.h"
#include "ftp/TestConnection.h"
#include "locallist/LocalListCommands.h"
#include "platform/Platform.h"
#include "remotepicker/SelectFTPFolder.h"
#include "shell/WindowUtils.h"
#include "transfer/Download.h"
#include "transfer/RefreshList.h"
#include "transfer/Upload.h"

Calvanta::Calvanta(Desktop& desktop, SettingsStore settings, const QString& programFolder,
                   FtpSessionFactory sessions)
    : programFolder_(programFolder),
      desktop_(desktop),
      settings_(std::move(settings)),
      form_(desktop_, settings_, programFolder),
      knownSection_(settings_.Section(QStringLiteral("Known Servers"))),
      knownServers_(
          [this](const QString& key) { return knownSection_->Text(key).value_or(QString()); },
          [this](const QString& key, const QString& text) {
              return knownSection_->Store(key, text);
          }),
      // Every session checks and remembers the servers it reaches in the same place.
      sessions_([this, make = std::move(sessions)] {
          std::unique_ptr<FtpSession> session = make();
          if (session)
              session->SetKnownServers(&knownServers_);
          return session;
      }) {
    // Settings are stored at every keystroke; when that fails the user hears it once per run,
    // and the program goes on with the texts it shows.
    settings_.SetSaveFailureHandler([this](const QString& path) {
        desktop_.MessageBox(QStringLiteral("Your settings could not be saved in ") + path +
                                QStringLiteral(". Changes made now will be lost when Calvanta "
                                               "ends."),
                            AppTitle(), MsgIcon::Exclamation, MsgButtons::Ok);
    });
    // The window's lists show the program's rows.
    form_.ListView1->setModel(&localFiles_.Model());
    form_.ListView2->setModel(&remoteFiles_.Model());
    // The window runs the program's own start-up steps at their places in its load step.
    form_.startUp.MaybeOpenHomePage = [this] { MaybeOpenHomePage(desktop_); };
    form_.startUp.CheckSpreadsheetApp = [this] { CheckSpreadsheetApp(desktop_); };
    WireCommands();
}

void Calvanta::WireCommands() {
    Form1Commands& c = form_.commands;
    // Every command reads the window's texts and lists at the moment it runs; the window only
    // calls them, through the gate that holds a command started during another one's network
    // wait.
    c.ClearLocalList = [this] { command::ClearLocalList(desktop_, localFiles_); };
    c.RemoveCurrentLocalRow = [this] {
        command::RemoveCurrentLocalRow(localFiles_, form_.ListView1->CurrentRow());
    };
    c.RemoveCurrentLocalRowOnKey = [this] {
        command::RemoveCurrentLocalRowOnKey(localFiles_, Qt::Key_Delete,
                                            form_.ListView1->CurrentRow());
    };
    c.AddDroppedFiles = [this](const QStringList& paths) {
        command::AddDroppedFiles(localFiles_, paths);
    };
    c.AddFilesByDialog = [this] { command::AddFilesByDialog(desktop_, localFiles_); };
    c.AddFolderFiles = [this] {
        command::AddFolderFiles(desktop_, settings_, localFiles_, form_.Pointer());
    };
    c.LoadSampleFiles = [this] { command::LoadSampleFiles(desktop_, localFiles_, programFolder_); };
    c.PickLocalFolder = [this] { command::PickLocalFolder(desktop_, form_); };
    c.TestConnection = [this] { command::TestConnection(desktop_, form_, sessions_); };
    c.UploadLocalFiles = [this] {
        command::UploadLocalFiles(desktop_, form_, localFiles_, form_.Pointer(), sessions_);
    };
    c.RefreshRemoteList = [this] {
        command::RefreshRemoteList(desktop_, form_, remoteFiles_, sessions_);
    };
    c.PickRemoteFolder = [this] {
        command::PickRemoteFolder(desktop_, form_, [this] {
            return SelectFTPFolder(desktop_, form_, sessions_, picker_);
        });
    };
    c.DownloadTickedFiles = [this] {
        command::DownloadTickedFiles(desktop_, form_, remoteFiles_, sessions_);
    };
    for (std::function<void()>* each :
         {&c.AddFilesByDialog, &c.UploadLocalFiles, &c.LoadSampleFiles, &c.RefreshRemoteList,
          &c.AddFolderFiles, &c.PickRemoteFolder, &c.ClearLocalList, &c.PickLocalFolder,
          &c.TestConnection, &c.DownloadTickedFiles, &c.RemoveCurrentLocalRow,
          &c.RemoveCurrentLocalRowOnKey}) {
        *each = [this, run = std::move(*each)] { desktop_.Gate().Run(run); };
    }
    c.AddDroppedFiles = [this, add = std::move(c.AddDroppedFiles)](const QStringList& paths) {
        desktop_.Gate().Run([add, paths] { add(paths); });
    };
}

void Calvanta::Start() {
    // SIGTERM and SIGINT end the program as closing the window by hand does; a window that was
    // never shown ends it the same way.
    platform::OnTerminationSignals([this] {
        if (form_.isVisible()) {
            form_.close();
        } else {
            EndProgram();
        }
    });
    form_.Form_Load();
    form_.show();
    form_.activateWindow();
    // libcurl, with the twenty-five libraries it brings, is loaded once the window is on the
    // screen: linked to the program it took a quarter of the start before main(), and loaded by
    // the first server command it made that command about 8 ms slower.
    RunAfterFirstPaint(form_, PrepareFtpSessions);
}
