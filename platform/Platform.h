#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What differs between the operating systems Calvanta runs on, behind small functions. Everything
// else in the program is written once for all of them.
namespace platform {

// Where the user's settings live: on Windows the registry key the earlier Windows program kept
// them under (HKEY_CURRENT_USER\Software\VB and VBA Program Settings\Marrowick), so that its
// values are read; elsewhere the INI file $XDG_CONFIG_HOME/Marrowick/Marrowick.ini.
struct SettingsLocation {
    QString path;
    bool registry;
};
SettingsLocation DefaultSettingsLocation();

// The string value `name` of the registry key `keyPath` ("HKEY_CURRENT_USER\..."), exactly as
// stored; nothing when it is absent or not a string. Only on Windows; elsewhere always nothing.
std::optional<QString> RegistryString(const QString& keyPath, const QString& name);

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
// Whether a spreadsheet application is installed on this computer: on Windows the registered
// "Excel.Application" class (HKEY_CLASSES_ROOT\Excel.Application\CLSID), elsewhere
// SpreadsheetAppFound on the search path and the application folders.
bool SpreadsheetAppInstalled();

}  // namespace platform
