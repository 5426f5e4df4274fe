#pragma once

#include "base/Desktop.h"
#include "base/KnownServers.h"
#include "base/SettingsBackend.h"
#include "base/SettingsStore.h"
#include "ftp/FtpSession.h"
#include "locallist/LocalFileList.h"
#include "remotepicker/Form2.h"
#include "shell/Form1.h"
#include "transfer/RemoteFileList.h"

// The program: the desktop, the user's settings and the main window, with the window's controls
// wired to their commands.
class Calvanta {
  public:
    // `programFolder` holds the optional extras (cursor, skin, splash, samples, icon);
    // `sessions` makes the FTP session of each command.
    Calvanta(Desktop& desktop, SettingsStore settings, const QString& programFolder,
             FtpSessionFactory sessions);
    Calvanta(const Calvanta&) = delete;
    Calvanta& operator=(const Calvanta&) = delete;

    // Runs the start-up sequence and shows the main window.
    void Start();

    Form1& MainWindow() { return form_; }
    LocalFileList& LocalFiles() { return localFiles_; }
    RemoteFileList& RemoteFiles() { return remoteFiles_; }
    SettingsStore& Settings() { return settings_; }

  private:
    void WireCommands();

    QString programFolder_;
    Desktop& desktop_;
    SettingsStore settings_;
    // The lists' rows outlive the window that shows them.
    LocalFileList localFiles_;
    RemoteFileList remoteFiles_;
    Form1 form_;
    // The servers reached over TLS or SSH, remembered beside the settings (never inside the
    // "Calvanta" section, whose keys the earlier program reads).
    std::unique_ptr<SettingsBackend> knownSection_;
    KnownServers knownServers_;
    FtpSessionFactory sessions_;
    RemotePickerState picker_;  // the remote folder picker's folder and choice, for the whole run
};
