#include "locallist/AddFolder.h"

#include <QFile>

#include "base/ErrorReport.h"

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#else
#include <QDirIterator>
#include <QFileInfo>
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
    // is matched as it is, without making a text of every name in the folder.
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
        return FileNameMatches(pattern, name) ? name : QString();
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

class DirEntry {
  public:
    explicit DirEntry(const QFileInfo& info) : info_(info) {}

    bool IsHidden() const { return info_.isHidden(); }
    bool NameContains(char c) const { return info_.fileName().contains(QLatin1Char(c)); }
    QString Name() const { return info_.fileName(); }
    QString NameIfMatching(QStringView pattern) const {
        return FileNameMatches(pattern, info_.fileName()) ? info_.fileName() : QString();
    }
    bool NameRoundTrips(const QString&) const { return true; }
    bool IsFolder() const { return info_.isDir() && !info_.isSymLink() && !info_.isJunction(); }
    bool IsFile() const { return info_.isFile(); }

  private:
    const QFileInfo& info_;
};

template <class Visit>
void ForEachEntry(const QString& folder, Visit&& visit) {
    const QDir dir(folder);
    if (!dir.exists()) {
        return;
    }
    if (!dir.isReadable()) {
        throw UnexpectedFailure(QStringLiteral("Cannot read the folder %1").arg(folder));
    }
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        visit(DirEntry(it.fileInfo()));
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
