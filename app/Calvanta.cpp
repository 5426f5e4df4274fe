#include "app/Calvanta.h"

#include "shell/ProgramEnd.h"

Calvanta::Calvanta(const QString& programFolder) : form_(desktop_, settings_, programFolder) {
    desktop_.SetMainWindow(&form_);
    WireCommands();
}

void Calvanta::WireCommands() {
    Form1Commands& c = form_.commands;
    // Every command reads the window's texts and lists at the moment it runs; the window only
    // calls them.
    //
    // WIRE: local file list (Clear List, double-click and Delete removal, drops)
    //   c.PushButton7_Click, c.ListView1_DblClick, c.ListView1_KeyDown, c.ListView1_OLEDragDrop
    // WIRE: adding files (Add Excel Files, Add All Excel Files In Folder, samples)
    //   c.PushButton1_Click, c.PushButton5_Click, c.PushButton3_Click
    // WIRE: local folder picker: c.PushButton8_Click
    // WIRE: connection test: c.PushButton9_Click
    //   (FTP sessions wait with QtDesktop::RepaintOnly as their wait hook)
    // WIRE: transfers: upload c.PushButton2_Click, remote list c.PushButton4_Click,
    //   download c.PushButton10_Click
    // WIRE: remote folder picker: c.PushButton6_Click
    (void)c;
}

void Calvanta::Start() {
    CloseOnTerminationSignals(&form_);
    form_.Form_Load();
    form_.show();
    form_.activateWindow();
}
