#pragma once

#include "shell/Form1.h"
#include "shell/QtDesktop.h"
#include "shell/SettingsStore.h"

// The program: the real desktop, the user's settings and the main window, with the window's
// controls wired to their commands.
class Calvanta {
  public:
    // `programFolder` holds the optional extras (cursor, skin, splash, samples, icon).
    explicit Calvanta(const QString& programFolder);
    Calvanta(const Calvanta&) = delete;
    Calvanta& operator=(const Calvanta&) = delete;

    // Runs the start-up sequence and shows the main window.
    void Start();

    Form1& MainWindow() { return form_; }
    QtDesktop& Desk() { return desktop_; }
    SettingsStore& Settings() { return settings_; }

  private:
    void WireCommands();

    QtDesktop desktop_;
    SettingsStore settings_;
    Form1 form_;
};
