#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QLatin1String>
#include <QString>
#include <optional>
#include <utility>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#else
#include <QFileInfo>
#include <QtGlobal>
#include <cwchar>
#include <string>

#include <windows.h>

#include "platform/Platform.h"
#endif

// Reading a local folder's entries with the system's own listing calls. The walk is the hot loop
// of a folder scan (many thousands of entries), so it lives in this header as a template: the
// caller's visitor is called inline for each entry, with nothing made per entry that the caller
// does not ask for.
namespace platform {

#ifdef Q_OS_UNIX

// One entry of a directory listing. The name stays in the file system's bytes until it is needed
// as text, which keeps a walk over many thousands of entries cheap.
class FolderEntry {
  public:
    FolderEntry(DIR* dir, const dirent* entry) : dir_(dir), entry_(entry) {}

    bool IsHidden() const { return entry_->d_name[0] == '.'; }
    bool NameContains(char c) const { return std::strchr(entry_->d_name, c) != nullptr; }
    QString Name() const { return QFile::decodeName(entry_->d_name); }
    // The name as it stands when it is made of ASCII characters only, so that it can be looked at
    // without making a text of every name in the folder; nothing for any other name.
    std::optional<QLatin1String> AsciiName() const {
        const char* raw = entry_->d_name;
        const char* end = raw;
        bool ascii = true;
        for (; *end != '\0'; ++end) {
            ascii = ascii && static_cast<unsigned char>(*end) < 0x80;
        }
        if (!ascii) {
            return std::nullopt;
        }
        return QLatin1String(raw, end);
    }
    // Whether Name() gives back exactly the bytes on disk (false for bytes that are not valid in
    // the local encoding: such a name cannot be opened through its text).
    bool NameRoundTrips(const QString& name) const {
        return QFile::encodeName(name) == QByteArrayView(entry_->d_name);
    }

    // A folder of its own; a symbolic link to a folder is not one.
    bool IsFolder() const {
        if (entry_->d_type != DT_UNKNOWN) {
            return entry_->d_type == DT_DIR;
        }
        struct stat st {};
        return fstatat(dirfd(dir_), entry_->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(st.st_mode);
    }

    // A file whose bytes can be read: a regular file, or a link to one.
    bool IsFile() const {
        if (entry_->d_type == DT_REG) {
            return true;
        }
        if (entry_->d_type != DT_LNK && entry_->d_type != DT_UNKNOWN) {
            return false;
        }
        struct stat st {};
        return fstatat(dirfd(dir_), entry_->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }

  private:
    DIR* dir_;
    const dirent* entry_;
};

// Calls visit(FolderEntry) for every entry of `folder` in listing order. A folder that does not
// exist (or vanished) has no entries. Returns the system's reason when the folder cannot be read,
// nothing when it was read to its end.
template <class Visit>
[[nodiscard]] std::optional<QString> ForEachFolderEntry(const QString& folder, Visit&& visit) {
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    struct Closer {
        DIR* dir;
        ~Closer() { closedir(dir); }
    } closer{dir};
    while (const dirent* entry = readdir(dir)) {
        visit(FolderEntry(dir, entry));
    }
    return std::nullopt;
}

#else

// The folder text followed by exactly one separator ("\" added unless it ends with "\" or "/").
inline QString FolderWithBackslash(const QString& folder) {
    return !folder.isEmpty() &&
                   (folder.back() == QLatin1Char('\\') || folder.back() == QLatin1Char('/'))
               ? folder
               : folder + QLatin1Char('\\');
}

// One entry of a directory listing as FindFirstFileExW gives it: the attributes come with the
// name, so an entry costs no call of its own.
class FolderEntry {
  public:
    FolderEntry(const QString& folder, const WIN32_FIND_DATAW& data)
        : folder_(folder), data_(data) {}

    // Hidden or system (the walk enters neither, nor anything below them), or "." and "..".
    bool IsHidden() const {
        return (data_.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0 ||
               std::wcscmp(data_.cFileName, L".") == 0 || std::wcscmp(data_.cFileName, L"..") == 0;
    }
    bool NameContains(char c) const {
        return std::wcschr(data_.cFileName, static_cast<wchar_t>(c)) != nullptr;
    }
    QString Name() const { return QString::fromWCharArray(data_.cFileName); }
    // Names come as UTF-16 text already: there is nothing to save by looking at their bytes.
    std::optional<QLatin1String> AsciiName() const { return std::nullopt; }
    bool NameRoundTrips(const QString&) const { return true; }

    // A folder of its own; a symbolic link or junction to a folder is not one. Other reparse
    // points (a cloud drive's folders) are folders.
    bool IsFolder() const {
        return (data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
               ((data_.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
                (data_.dwReserved0 != IO_REPARSE_TAG_SYMLINK &&
                 data_.dwReserved0 != IO_REPARSE_TAG_MOUNT_POINT));
    }

    // A file whose bytes can be read: a file, or a link that leads to one.
    bool IsFile() const {
        if ((data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return false;
        return (data_.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
               QFileInfo(FolderWithBackslash(folder_) + Name()).isFile();
    }

  private:
    const QString& folder_;
    const WIN32_FIND_DATAW& data_;
};

// Calls visit(FolderEntry) for every entry of `folder` in listing order. A folder that does not
// exist (or vanished) has no entries. Returns the system's reason when the folder cannot be read,
// nothing when it was read to its end. (Qt does not look at NTFS rights by default: its listing
// could show a folder the user may not read as empty.)
template <class Visit>
[[nodiscard]] std::optional<QString> ForEachFolderEntry(const QString& folder, Visit&& visit) {
    const auto reason = [](DWORD error) { return qt_error_string(static_cast<int>(error)); };
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(
        ExtendedLengthPath(FolderWithBackslash(folder) + QLatin1Char('*')).toStdWString().c_str(),
        FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // An empty drive root lists nothing; a missing folder, a file or a name that cannot be a
        // folder has no entries.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME) {
            return std::nullopt;
        }
        return reason(error);
    }
    struct Closer {
        HANDLE find;
        ~Closer() { FindClose(find); }
    } closer{find};
    do {
        visit(FolderEntry(folder, data));
    } while (FindNextFileW(find, &data));
    if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) {
        return reason(error);
    }
    return std::nullopt;
}

#endif

}  // namespace platform
