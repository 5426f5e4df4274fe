#pragma once

#include <QChar>
#include <QString>
#include <optional>

// Name and path building shared by the upload, the remote list and the download. Local paths use
// the separator passed in (the platform's native one in the commands, so that the Windows forms
// can be tested on any platform); remote paths always use "/".

// The text after the last separator of a local path (the whole path when it has none). "/" counts
// as a separator too, since no file name can contain it.
QString FileNameOfPath(const QString& path, QChar separator);

// A remote folder text as the prefix of a remote path: one leading "/" removed (paths are relative
// to the login folder), and a "/" appended when a non-empty folder lacks its trailing one.
// "" and "/" give "", "/reports" and "reports/" give "reports/".
QString RemoteFolderPrefix(const QString& folderText);

// The remote name an uploaded file gets in the remote folder.
QString UploadRemoteName(const QString& folderText, const QString& fileName);

// The listing pattern of a remote folder: its prefix followed by "*.*".
QString SearchPattern(const QString& folderText);

// Whether a listed name is a spreadsheet: it has a "." and the text after its last "." contains
// "xls" in any letter case (report.xls, book.XLSM, .xls; not notes.txt, old.xls.bak, xls, file.).
bool IsSpreadsheetName(const QString& name);

// Whether a name from a listing can stand for a file inside the listed folder: never "." or "..",
// never a name with a "/" or "\" or a control character in it.
bool IsPlainEntryName(const QString& name);

// The local path a remote row is downloaded to: the local folder (its separator added when it is
// missing) followed by the row's text with "/" turned into the separator, and ":" plus a doubled
// separator (a drive root typed as "C:\\") repaired to a single one. No value when the path would
// lie outside the local folder (a ".." piece, a drive piece, an empty name).
std::optional<QString> DownloadTarget(const QString& localFolder, const QString& rowText,
                                      QChar separator);
