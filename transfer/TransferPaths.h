#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <optional>

#include "base/LocalPaths.h"

// Remote names and paths shared by the upload, the remote list and the download. Remote paths
// always use "/"; the local path rules are in base/LocalPaths.h.

// A remote folder text as the prefix of a remote path: one leading "/" removed (paths are relative
// to the login folder), and a "/" appended when a non-empty folder lacks its trailing one.
// "" and "/" give "", "/reports" and "reports/" give "reports/".
QString RemoteFolderPrefix(const QString& folderText);

// The remote name an uploaded file gets in the remote folder.
QString UploadRemoteName(const QString& folderText, const QString& fileName);

// Whether a listed name is a spreadsheet: it has a "." and the text after its last "." contains
// "xls" in any letter case (report.xls, book.XLSM, .xls; not notes.txt, old.xls.bak, xls, file.).
bool IsSpreadsheetName(QStringView name);

// Whether a line of a folder listing (its UTF-8 bytes) may name a spreadsheet: false only when the
// line holds no "xls" in any letter case, so that no name in it can pass IsSpreadsheetName.
bool MayNameSpreadsheet(QByteArrayView listingLine);

// Whether a name from a listing can stand for a file inside the listed folder: never "." or "..",
// never a name with a "/" or "\" or a control character in it.
bool IsPlainEntryName(QStringView name);
