#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>

// What differs between the operating systems Calvanta runs on, behind small functions. Everything
// else in the program is written once for all of them. The folder listing of the folder scan is in
// platform/FolderEntries.h, what the FTP session asks of its sockets in platform/Socket.h.
namespace platform {

// Where the user's settings live: on Windows the registry key the earlier Windows program kept
// them under (HKEY_CURRENT_USER\Software\VB and VBA Program Settings\Marrowick), so that its
// values are read; elsewhere the INI file $XDG_CONFIG_HOME/Marrowick/Marrowick.ini.
struct SettingsLocation {
    QString path;
    bool registry;
};
SettingsLocation DefaultSettingsLocation();

// Takes the group's and others' rights from the regular file at `path` (a link is followed to
// it) and keeps the owner's, so that a file the user made read-only stays so. False, with nothing
// changed, when `path` is not a regular file (a device or a pipe a link points to is shared with
// every user of the computer: its rights are never touched) or its rights cannot be changed. On
// Windows the rights go through Qt, which there can only set or clear the read-only flag.
bool MakeFilePrivate(const QString& path);

// The string value `name` of the registry key `keyPath` ("HKEY_CURRENT_USER\..."), exactly as
// stored; nothing when it is absent or not a string. Only on Windows; elsewhere always nothing.
std::optional<QString> RegistryString(const QString& keyPath, const QString& name);
// Stores `text` as the string value `name` of the registry key `keyPath`, creating the key when it
// is missing; false when it could not be stored. Only on Windows; elsewhere nothing is stored.
bool SetRegistryString(const QString& keyPath, const QString& name, const QString& text);

// A local path in the form Windows takes past its 260-character limit: at 248 characters and
// more (the limit for a folder), the full path as the system itself makes it (GetFullPathNameW:
// "." and ".." resolved, "/" as "\\", a last piece without its ending dots and blanks), then
// "\\?\" or "\\?\UNC\" before it, since the system takes such a path as it stands. Qt opens long
// paths this way by itself; the program's own calls to the system need it too. Shorter paths and
// paths already in that form only get "\\" for "/"; elsewhere than on Windows paths stay as they
// are.
QString ExtendedLengthPath(const QString& path);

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

// The path as std::filesystem hands it to the system: on Windows in the extended-length form (the
// library passes a path on as it is, which stops at 260 characters there); elsewhere encoded as Qt
// encodes every other path of the program (a text the local encoding cannot hold, such as a lone
// surrogate, made the library's own conversion throw).
std::filesystem::path FileSystemPath(const QString& path);

}  // namespace platform
