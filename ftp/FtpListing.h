#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// One entry of a remote folder listing.
struct FtpEntry {
    QString name;      // bare name as the server reports it
    bool isDirectory;  // the entry is a folder
};

// Readers of the server's folder listings. Servers differ: MLSD lines are machine-readable;
// LIST lines are whatever the server's "ls" prints, so the LIST reader accepts the common Unix
// forms (with or without a group column, symbolic links, names with blanks, long ISO dates) and
// the DOS/IIS form, and skips lines it cannot read.

// One LIST line; nothing for lines that name no entry ("total 12", blank, unreadable).
std::optional<FtpEntry> ParseListLine(const QString& line);

// One MLSD line ("type=dir;modify=...; name"). Entries for the listed folder itself or its
// parent (type=cdir / pdir) are kept only when the server names them "." or "..".
std::optional<FtpEntry> ParseMlsdLine(const QString& line);

// A whole reply (UTF-8, CR LF or LF line ends) in the server's order.
std::vector<FtpEntry> ParseListReply(const QByteArray& reply);
std::vector<FtpEntry> ParseMlsdReply(const QByteArray& reply);

// Whether the reply lines of a FEAT command offer MLST (and with it MLSD).
bool FeaturesOfferMlst(const QByteArray& replyLines);
