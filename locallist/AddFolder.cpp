#include "locallist/AddFolder.h"

#include "base/ErrorReport.h"
#include "platform/FolderEntries.h"

namespace {

using platform::FolderEntry;

// The entry's name if it matches the pattern, else an empty text. A name of ASCII characters only
// is matched as it is, without making a text of every name in the folder. A name whose bytes are
// not valid in the local encoding reads with U+FFFD for them: its text opens another file (one
// named with that character itself) or none, so it is left out, as the walk leaves out such
// folders.
QString NameIfMatching(const FolderEntry& item, QStringView pattern) {
    if (const std::optional<QLatin1String> ascii = item.AsciiName()) {
        return FileNameMatches(pattern, *ascii) ? QString(*ascii) : QString();
    }
    QString name = item.Name();
    return FileNameMatches(pattern, name) && item.NameRoundTrips(name) ? name : QString();
}

// Calls visit(FolderEntry) for every entry of `folder` in listing order. A folder that does not
// exist (or vanished) has no entries; one that cannot be read throws UnexpectedFailure.
template <class Visit>
void ForEachEntry(const QString& folder, Visit&& visit) {
    if (const std::optional<QString> reason =
            platform::ForEachFolderEntry(folder, std::forward<Visit>(visit))) {
        throw UnexpectedFailure(
            QStringLiteral("Cannot read the folder %1: %2").arg(folder, *reason));
    }
}

// Appends the entry's name to `names` when it is a file matching the pattern.
void AddIfMatchingFile(const FolderEntry& item, QStringView pattern, QStringList& names) {
    QString name = NameIfMatching(item, pattern);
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
            ForEachEntry(entry, [&](const FolderEntry& item) {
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
                 [&](const FolderEntry& item) { AddIfMatchingFile(item, pattern, names); });
    return names;
}
