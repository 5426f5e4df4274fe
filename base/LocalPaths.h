#pragma once

#include <QChar>
#include <QDir>
#include <QString>
#include <optional>

// The rules of local paths, each taking the separator it works with: the platform's native one
// in the program, so that the Windows forms ("C:\data\") can be tested on any platform. "/" is
// taken as a separator too wherever a path is read, since no file name can contain it.

// True when the path names an existing file or folder; false for anything else. Never fails.
bool FileExists(const QString& path);

// The folder the program runs from; the optional extras (cursor, skin, splash, samples) lie there.
QString ProgramFolder();

// The path up to and including its last separator, or "" when it has none
// (C:\data\a\b.xls gives C:\data\a\ with '\\').
QString FolderOfPath(const QString& path, QChar separator = QDir::separator());

// The folder text followed by exactly one separator: one is added unless the text already ends
// with one, so a root ("/", "C:\") stays as it is and "//" or "C:\\" never arises.
QString FolderWithSeparator(const QString& folder, QChar separator = QDir::separator());

// The text after the last separator of a path (the whole path when it has none).
QString FileNameOfPath(const QString& path, QChar separator = QDir::separator());

// A drive root followed by a doubled separator ("C:\\x") collapsed to one ("C:\x").
QString RepairDriveRoot(QString path, QChar separator = QDir::separator());

// The local path a remote row is downloaded to: the local folder (its separator added when it is
// missing) followed by the row's text with "/" turned into the separator and a byte the server
// named outside UTF-8 as its Latin-1 character (base/ServerNames.h), the drive root repaired. No
// value when the path would lie outside the local folder (a ".." piece, a drive piece, an empty
// name).
std::optional<QString> DownloadTarget(const QString& localFolder, const QString& row,
                                      QChar separator);
