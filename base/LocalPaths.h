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

// Whether Windows keeps a file or folder of this name under exactly this name: false for a name
// that ends in a dot or a blank (the system drops those, so "report.xls." is "report.xls"), that
// holds a control character or one of < > : " / \ | ? * (a ":" opens a stream), or whose text
// before its first dot, blanks at its end dropped, is a device in any letter case (CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, COM0-COM9, LPT0-LPT9, also with the digits 1, 2 and 3 written
// superscript): "CON .xls" and "nul.xlsx" write into the device. False for "", "." and "..".
bool WindowsCanHoldName(QStringView name);

// The local path a remote row is downloaded to: the local folder (its separator added when it is
// missing) followed by the row's text with "/" turned into the separator and a byte the server
// named outside UTF-8 as its Latin-1 character (base/ServerNames.h), the drive root repaired. No
// value when the path would lie outside the local folder (a ".." piece, a drive piece, an empty
// name), or, with "\\" as separator (Windows), when a piece of the row is a name Windows would
// not keep as it stands (WindowsCanHoldName): the file would be written under another name, into
// a device or into a stream.
std::optional<QString> DownloadTarget(const QString& localFolder, const QString& row,
                                      QChar separator);

// The text two paths share exactly when the local file system takes them for one file, as far as
// their texts tell: doubled separators taken as one, "." and ".." pieces resolved; with "\\" as
// separator (Windows) also letters in any case (each character's simple upper case, as NTFS
// compares names) and a last piece's ending dots and blanks, which Windows drops.
// "C:\Files\Book.xls. " and "c:/files/./BOOK.XLS" give one text in Windows form; "a/B.xls" and
// "a/b.xls" two in POSIX form.
QString LocalFileKey(const QString& path, QChar separator = QDir::separator());

// Whether the path's text names its file exactly: false when a piece of it could stand for
// another entry of its folder as well, or names none. A name whose bytes are not valid in the
// local encoding reads with the stand-in character U+FFFD, and such a text opens whichever entry
// has that character's own bytes: "\xfe.xls" and "\xef\xbf\xbd.xls" both read "\uFFFD.xls".
// A text without U+FFFD is always exact; on Windows, whose names are UTF-16 text themselves, every
// text of an existing file is. Lists a folder only for a piece that holds U+FFFD.
bool PathNamesItsFileExactly(const QString& path);
