#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// What differs between the operating systems Calvanta runs on, behind small functions. Everything
// else in the program is written once for all of them.
namespace platform {

// Where the user's settings file lives: $XDG_CONFIG_HOME/Marrowick/Marrowick.ini on Linux.
QString DefaultSettingsPath();

// Leaves the process at once with `code`, running no destructors and no exit handlers.
[[noreturn]] void ExitNow(int code);

// Runs `onSignal` from the event loop when the process receives SIGTERM or SIGINT. Call once,
// after the application object exists. Windows has no such signals: nothing to do there.
void OnTerminationSignals(std::function<void()> onSignal);

// The folders of the executable search path (PATH), in order.
QStringList ExecutableSearchPath();

// Whether a spreadsheet application is installed: one of the known spreadsheet programs in
// `pathFolders`, or a .desktop file below `applicationFolders` declaring a spreadsheet type.
bool SpreadsheetAppFound(const QStringList& pathFolders, const QStringList& applicationFolders);
// The same on this computer's search path and application folders.
bool SpreadsheetAppInstalled();

}  // namespace platform
