#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <vector>

#include "base/Desktop.h"
#include "base/FileNameMatch.h"
#include "base/LocalPaths.h"

// Folder browsing and folder walks on the local disk.

// The desktop's folder browser with this title. Returns the chosen folder with native separators,
// without a trailing separator except at a root ("/" or "C:\"), or an empty text on cancel.
QString BrowseForFolder(Desktop& desktop, const QString& title);

// Extends `folders` (entries ending with a separator) in place with every subfolder below them,
// breadth first: all folders one level below, grouped by parent in collection order and in the
// file system's listing order within a parent, then two levels below, and so on. Hidden folders
// (names starting with "."; on Windows, folders with the hidden or the system attribute) and names
// containing "?" are never entered, nor are symbolic links (or junctions) to folders, so a link
// back up the tree cannot make the walk loop. Without `recurse` only one
// level is added. A folder that cannot be listed throws UnexpectedFailure and leaves `folders`
// as it was; a folder that vanished meanwhile counts as empty. Yields to the event loop while it
// works.
void CollectSubfolders(Desktop& desktop, QStringList& folders, bool recurse);

// The files a folder walk saw while it read the folders, so that no folder is read twice: the
// names ListFolderFiles would give for `pattern`, for each folder the walk read, in the order of
// `folders` (with `recurse`, every folder it ends with).
struct FolderFiles {
    QString pattern;
    std::vector<QStringList> names;
};

// CollectSubfolders that also gathers the files of each folder it reads into `files` (when not
// null); a walk that fails leaves `files` as it was. Most of a folder scan is the kernel reading
// folders, so reading each folder once instead of twice takes about a third off it.
void CollectSubfolders(Desktop& desktop, QStringList& folders, bool recurse, FolderFiles* files);

// The bare names of the files directly in `folder` (with or without its trailing separator) that
// match `pattern`, in the file system's listing order (unsorted). Hidden files count; folders
// do not, nor do names the program's text cannot hold (bytes that are not valid in the local
// encoding), whose text would open another file or none. A missing folder gives no names; a folder
// that cannot be read throws UnexpectedFailure.
QStringList ListFolderFiles(const QString& folder, const QString& pattern);
