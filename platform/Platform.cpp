/*
 * Implements the platform functions declared in Platform.h, with each function choosing its
 * Windows or POSIX path at compile time. Termination signals reach the program through signalPipe:
 * the handler writes a byte to it, and a socket notifier on the event loop reads that byte and
 * runs the callback. This means OnTerminationSignals must run after the application object exists.
 * Spreadsheet detection first tries the known program names on PATH, then scans .desktop files.
 * FileSystemPath on Windows goes through ExtendedLengthPath.
 */
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>

#include <string>
#include <vector>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace platform {
namespace {

// Program names looked up on the search path by SpreadsheetAppFound; the list is built once, on
// the first call.
const QStringList& SpreadsheetPrograms() {
    static const QStringList programs = {
        QStringLiteral("libreoffice"),    QStringLiteral("localc"),
        QStringLiteral("soffice"),        QStringLiteral("gnumeric"),
        QStringLiteral("calligrasheets"), QStringLiteral("onlyoffice-desktopeditors"),
    };
    return programs;
}

// Desktop files are a few KiB; larger ones are not read.
constexpr qint64 kLargestDesktopFile = 1 << 20;

// True at the first listed type that is the legacy binary type, any OOXML spreadsheetml type or
// the ODF spreadsheet type. For example, "MimeType=text/csv;application/vnd.ms-excel;" splits into
// two types, and the second matches.
bool DeclaresSpreadsheetType(const QString& desktopFile) {
    // Regular files only: a link to a pipe made the open wait for a writer for ever, and the
    // main window never showed.
    const QFileInfo info(desktopFile);
    if (!info.isFile() || info.size() > kLargestDesktopFile) {
        return false;
    }
    QFile file(desktopFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QStringLiteral("MimeType="))) {
            continue;
        }
        // mid(9) skips the 9 characters of "MimeType="; SkipEmptyParts drops the empty entry after
        // a trailing ";".
        const QStringList types = line.mid(9).split(u';', Qt::SkipEmptyParts);
        for (const QString& type : types) {
            if (type == QStringLiteral("application/vnd.ms-excel") ||
                type.startsWith(QStringLiteral("application/vnd.openxmlformats-officedocument."
                                               "spreadsheetml")) ||
                type == QStringLiteral("application/vnd.oasis.opendocument.spreadsheet")) {
                return true;
            }
        }
    }
    return false;
}

#ifndef Q_OS_WIN
// Read end [0] and write end [1]. They stay -1 until OnTerminationSignals makes the pipe, which
// also marks it as made.
int signalPipe[2] = {-1, -1};

// Writes one byte per signal; the reader never looks at the byte's value.
extern "C" void OnTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop reads the pipe and acts.
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}
#endif

}  // namespace

SettingsLocation DefaultSettingsLocation() {
#ifdef Q_OS_WIN
    return {QStringLiteral("HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Marrowick"),
            true};
#else
    // Qt takes XDG_CONFIG_HOME when set, otherwise HOME plus "/.config".
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Started without HOME (from a service, or with a cleared environment), Qt names a folder
    // below the root ("//.config"), where a user's settings were never saved (or, for root,
    // were saved outside any home). The user's home is then the one the user database names.
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME") && qEnvironmentVariableIsEmpty("HOME")) {
        // Only an absolute home directory is taken; otherwise Qt's answer stays.
        if (const passwd* user = getpwuid(getuid());
            user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
            config = QFile::decodeName(user->pw_dir) + QStringLiteral("/.config");
        }
    }
    return {config + QStringLiteral("/Marrowick/Marrowick.ini"), false};
#endif
}

QString ExtendedLengthPath(const QString& path) {
#ifdef Q_OS_WIN
    // Below 248 characters, or already in "\\?\" or "\\.\" form, a path only gets native
    // separators.
    constexpr qsizetype kFolderLimit = 248;
    const QString native = QDir::toNativeSeparators(path);
    if (native.size() < kFolderLimit || native.startsWith(QStringLiteral("\\\\?\\")) ||
        native.startsWith(QStringLiteral("\\\\.\\")))
        return native;
    const std::wstring given = native.toStdWString();
    // The first call gets room for the given path plus its end. On success GetFullPathNameW
    // returns the characters written without the end; when the room is too small, it returns the
    // size needed with the end counted.
    std::wstring full(given.size() + 1, L'\0');
    DWORD length =
        GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {  // the room it needs, its end included
        full.assign(length, L'\0');
        length = GetFullPathNameW(given.c_str(), length, full.data(), nullptr);
    }
    // A failure, or a second result that still does not fit, leaves the path native and
    // unextended.
    if (length == 0 || length >= full.size())
        return native;
    full.resize(length);
    const QString absolute = QString::fromStdWString(full);
    // A UNC result "\\server\share\x" becomes "\\?\UNC\server\share\x", its two leading
    // backslashes replaced; "C:\x" becomes "\\?\C:\x".
    return absolute.startsWith(QStringLiteral("\\\\"))
               ? QStringLiteral("\\\\?\\UNC\\") + absolute.mid(2)
               : QStringLiteral("\\\\?\\") + absolute;
#else
    return path;
#endif
}

bool MakeFilePrivate(const QString& path) {
#ifdef Q_OS_WIN
    if (!QFileInfo(path).isFile())
        return false;
    const QFileDevice::Permissions now = QFile::permissions(path);
    constexpr QFileDevice::Permissions owner =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Returns true with nothing written when group and others hold no right; otherwise only the
    // owner's bits are kept.
    return !(now & others) || QFile::setPermissions(path, now & owner);
#else
    const QByteArray name = QFile::encodeName(path);
    struct stat checked = {};
    // stat follows links, so a link to a regular file passes, while a link to a device or pipe is
    // refused before any open.
    if (::stat(name.constData(), &checked) != 0 || !S_ISREG(checked.st_mode))
        return false;
    // The rights change through the opened file, once it is seen to be the file just checked: a
    // link changed in between never takes the change elsewhere. The open does not wait, should a
    // pipe stand there by then.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened = {};
    // Matching device and inode show that the opened file is the one stat checked.
    bool done = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                opened.st_dev == checked.st_dev && opened.st_ino == checked.st_ino;
    // The mask S_IRWXU also drops the setuid, setgid and sticky bits. A file whose group and
    // others already have no rights stays untouched and counts as done.
    if (done && (opened.st_mode & (S_IRWXG | S_IRWXO)))
        done = ::fchmod(fd, opened.st_mode & S_IRWXU) == 0;
    ::close(fd);
    return done;
#endif
}

std::optional<QString> RegistryString(const QString& keyPath, const QString& name) {
#ifdef Q_OS_WIN
    // Only paths under HKEY_CURRENT_USER are read; any other root gives nothing.
    const QString root = QStringLiteral("HKEY_CURRENT_USER\\");
    if (!keyPath.startsWith(root))
        return std::nullopt;
    const std::wstring subkey = keyPath.sliced(root.size()).toStdWString();
    const std::wstring valueName = name.toStdWString();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    std::vector<wchar_t> data;
    // The first query asks only the size in bytes. The buffer then gets one zero-filled wchar_t
    // beyond it, so a string stored without its end mark still ends: 10 bytes give 6 elements.
    LONG status = RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        data.assign(size / sizeof(wchar_t) + 1, L'\0');  // room for a missing end mark
        status = RegQueryValueExW(key, valueName.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &size);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    // Strings end at their first NUL; texts holding a NUL are kept as binary values.
    if (type == REG_SZ || type == REG_EXPAND_SZ)
        return QString::fromWCharArray(data.data());
    // Takes size / sizeof(wchar_t) characters with embedded NULs kept, so 7 bytes give 3
    // characters and the odd byte is dropped.
    if (type == REG_BINARY || type == REG_NONE)
        return QString::fromWCharArray(data.data(), static_cast<qsizetype>(size / sizeof(wchar_t)));
    return std::nullopt;
#else
    Q_UNUSED(keyPath);
    Q_UNUSED(name);
    return std::nullopt;
#endif
}

bool SetRegistryString(const QString& keyPath, const QString& name, const QString& text) {
#ifdef Q_OS_WIN
    // Written through QSettings as earlier versions wrote it: the key's parent opened, the key
    // itself as the group the value goes in.
    const qsizetype last = keyPath.lastIndexOf(QLatin1Char('\\'));
    QSettings settings(keyPath.left(last), QSettings::NativeFormat);
    settings.setValue(keyPath.mid(last + 1) + QLatin1Char('/') + name, text);
    // The sync writes at once, so status() reports the outcome of this store.
    settings.sync();
    return settings.status() == QSettings::NoError;
#else
    Q_UNUSED(keyPath);
    Q_UNUSED(name);
    Q_UNUSED(text);
    return false;
#endif
}

void ExitNow(int code) {
#ifdef Q_OS_WIN
    std::_Exit(code);
#else
    ::_exit(code);
#endif
}

void OnTerminationSignals(std::function<void()> onSignal) {
#ifdef Q_OS_WIN
    Q_UNUSED(onSignal);
#else
    // A second call, or a pipe that cannot be made, returns with no handler installed.
    if (signalPipe[0] >= 0 || ::pipe(signalPipe) != 0) {
        return;
    }
    // Parented to the application object, so the notifier lives as long as it does. Each wakeup
    // reads one byte and runs onSignal once.
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [onSignal = std::move(onSignal)] {
                         char byte = 0;
                         [[maybe_unused]] ssize_t got = ::read(signalPipe[0], &byte, 1);
                         onSignal();
                     });
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
#endif
}

QStringList ExecutableSearchPath() {
    // PATH is decoded from the local 8-bit encoding and split on the platform's list separator.
    // Empty entries are dropped, so an unset PATH gives an empty list.
    return QString::fromLocal8Bit(qgetenv("PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts);
}

bool SpreadsheetAppFound(const QStringList& pathFolders, const QStringList& applicationFolders) {
    // The cheap executable lookup runs first; the recursive .desktop scan only runs if it finds
    // nothing, and both stop at the first hit.
    for (const QString& program : SpreadsheetPrograms()) {
        if (!QStandardPaths::findExecutable(program, pathFolders).isEmpty()) {
            return true;
        }
    }
    for (const QString& folder : applicationFolders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (DeclaresSpreadsheetType(it.next())) {
                return true;
            }
        }
    }
    return false;
}

bool SpreadsheetAppInstalled() {
#ifdef Q_OS_WIN
    // The class counts as registered when its key has a CLSID subkey, in any letter case.
    const QSettings classes(QStringLiteral("HKEY_CLASSES_ROOT\\Excel.Application"),
                            QSettings::NativeFormat);
    return classes.childGroups().contains(QStringLiteral("CLSID"), Qt::CaseInsensitive);
#else
    return SpreadsheetAppFound(ExecutableSearchPath(), QStandardPaths::standardLocations(
                                                           QStandardPaths::ApplicationsLocation));
#endif
}

std::filesystem::path FileSystemPath(const QString& path) {
#ifdef Q_OS_WIN
    // On Windows the extended-length form is handed over as UTF-16; elsewhere the bytes are those
    // QFile::encodeName gives.
    return std::filesystem::path(ExtendedLengthPath(path).toStdU16String());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

}  // namespace platform
