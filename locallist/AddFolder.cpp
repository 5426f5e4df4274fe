#include "locallist/AddFolder.h"

#include <QFile>

#include "base/ErrorReport.h"
#include "platform/Platform.h"

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#else
#include <QFileInfo>
#include <cwchar>
#include <string>

#include <windows.h>
#endif

namespace {

#ifdef Q_OS_UNIX

// One entry of a directory listing. The name stays in the file system's bytes until it is needed
// as text, which keeps a walk over many thousands of entries cheap.
class DirEntry {
  public:
    DirEntry(DIR* dir, const dirent* entry) : dir_(dir), entry_(entry) {}

    bool IsHidden() const { return entry_->d_name[0] == '.'; }
    bool NameContains(char c) const { return std::strchr(entry_->d_name, c) != nullptr; }
    QString Name() const { return QFile::decodeName(entry_->d_name); }
    // The name if it matches the pattern, else an empty text. A name of ASCII characters only
    // is matched as it is, without making a text of every name in the folder. A name whose bytes
    // are not valid in the local encoding reads with U+FFFD for them: its text opens another file
    // (one named with that character itself) or none, so it is left out, as the walk leaves out
    // such folders.
    QString NameIfMatching(QStringView pattern) const {
        const char* raw = entry_->d_name;
        const char* end = raw;
        bool ascii = true;
        for (; *end != '\0'; ++end) {
            ascii = ascii && static_cast<unsigned char>(*end) < 0x80;
        }
        if (ascii) {
            const QLatin1String name(raw, end);
            return FileNameMatches(pattern, name) ? QString(name) : QString();
        }
        QString name = Name();
        return FileNameMatches(pattern, name) && NameRoundTrips(name) ? name : QString();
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

// Calls visit(DirEntry) for every entry of `folder` in listing order. A folder that does not exist
// (or vanished) has no entries; one that cannot be read throws UnexpectedFailure.
template <class Visit>
void ForEachEntry(const QString& folder, Visit&& visit) {
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return;
        }
        throw UnexpectedFailure(QStringLiteral("Cannot read the folder %1: %2")
                                    .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct Closer {
        DIR* dir;
        ~Closer() { closedir(dir); }
    } closer{dir};
    while (const dirent* entry = readdir(dir)) {
        visit(DirEntry(dir, entry));
    }
}

#else

// One entry of a directory listing as FindFirstFileExW gives it: the attributes come with the
// name, so an entry costs no call of its own.
class DirEntry {
  public:
    DirEntry(const QString& folder, const WIN32_FIND_DATAW& data) : folder_(folder), data_(data) {}

    // Hidden or system (the walk enters neither, nor anything below them), or "." and "..".
    bool IsHidden() const {
        return (data_.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0 ||
               std::wcscmp(data_.cFileName, L".") == 0 || std::wcscmp(data_.cFileName, L"..") == 0;
    }
    bool NameContains(char c) const {
        return std::wcschr(data_.cFileName, static_cast<wchar_t>(c)) != nullptr;
    }
    QString Name() const { return QString::fromWCharArray(data_.cFileName); }
    QString NameIfMatching(QStringView pattern) const {
        QString name = Name();
        return FileNameMatches(pattern, name) ? name : QString();
    }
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
               QFileInfo(FolderWithSeparator(folder_) + Name()).isFile();
    }

  private:
    const QString& folder_;
    const WIN32_FIND_DATAW& data_;
};

// Calls visit(DirEntry) for every entry of `folder` in listing order. A folder that does not exist
// (or vanished) has no entries; one that cannot be read throws UnexpectedFailure. (Qt does not
// look at NTFS rights by default: its listing could show a folder the user may not read as empty.)
template <class Visit>
void ForEachEntry(const QString& folder, Visit&& visit) {
    const auto fail = [&folder](DWORD error) {
        throw UnexpectedFailure(QStringLiteral("Cannot read the folder %1: %2")
                                    .arg(folder, qt_error_string(static_cast<int>(error))));
    };
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(
        platform::ExtendedLengthPath(FolderWithSeparator(folder) + QLatin1Char('*'))
            .toStdWString()
            .c_str(),
        FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // An empty drive root lists nothing; a missing folder, a file or a name that cannot be a
        // folder has no entries.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME) {
            return;
        }
        fail(error);
    }
    struct Closer {
        HANDLE find;
        ~Closer() { FindClose(find); }
    } closer{find};
    do {
        visit(DirEntry(folder, data));
    } while (FindNextFileW(find, &data));
    if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) {
        fail(error);
    }
}

#endif

// Appends the entry's name to `names` when it is a file matching the pattern.
void AddIfMatchingFile(const DirEntry& item, QStringView pattern, QStringList& names) {
    QString name = item.NameIfMatching(pattern);
    if (!name.isEmpty() && item.IsFile()) {
        names << std::move(name);
    }
}

}  // namespace

QString BrowseForFolder(Desktop& desktop, const QString& title) {
    return QDir::toNativeSeparators(desktop.BrowseForFolder(title));
}

void CollectSubfolders(Desktop& desktop, QStringList& folders, bool recurse) {
    CollectSubfolders(desktop, folders, recurse, nullptr);
}

void CollectSubfolders(Desktop& desktop, QStringList& folders, bool recurse, FolderFiles* files) {
    const auto yield = [&desktop] { desktop.DoEvents(); };
    const QChar separator = QDir::separator();
    // Level by level: the folders found one level below `level` become the next level. Nothing
    // reaches `folders` until the whole walk has succeeded.
    QStringList found;
    std::vector<QStringList> filesFound;
    QStringList level = folders;
    while (!level.isEmpty()) {
        QStringList next;
        for (const QString& entry : std::as_const(level)) {
            yield();
            QStringList* names = nullptr;
            if (files != nullptr) {
                names = &filesFound.emplace_back();
            }
            ForEachEntry(entry, [&](const DirEntry& item) {
                yield();
                if (names != nullptr) {
                    AddIfMatchingFile(item, files->pattern, *names);
                }
                if (item.IsHidden() || item.NameContains('?') || !item.IsFolder()) {
                    return;
                }
                // A name the listing cannot give as text is skipped like one shown with "?".
                const QString name = item.Name();
                if (item.NameRoundTrips(name)) {
                    next << entry + name + separator;
                }
            });
        }
        found << next;
        if (!recurse) {
            break;
        }
        level = std::move(next);
    }
    if (files != nullptr) {
        files->names = std::move(filesFound);
    }
    folders.reserve(folders.size() + found.size());
    for (QString& folder : found) {
        yield();
        folders << std::move(folder);
    }
}

QStringList ListFolderFiles(const QString& folder, const QString& pattern) {
    QStringList names;
    ForEachEntry(FolderWithSeparator(folder),
                 [&](const DirEntry& item) { AddIfMatchingFile(item, pattern, names); });
    return names;
}
