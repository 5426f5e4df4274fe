#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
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

// One LIST line (UTF-8, without its line end); nothing for lines that name no entry ("total 12",
// blank, unreadable).
std::optional<FtpEntry> ParseListLine(QByteArrayView line);

// One MLSD line ("type=dir;modify=...; name"). Entries for the listed folder itself or its
// parent (type=cdir / pdir) are kept only when the server names them "." or "..".
std::optional<FtpEntry> ParseMlsdLine(QByteArrayView line);

// Reads a reply (UTF-8, CR LF or LF line ends) as it arrives, in pieces cut anywhere (inside a
// line, between CR and LF, inside a character): every whole line goes through `parseLine`, and
// each entry it gives goes to `take`, in the server's order. The reply itself is never kept, only
// the start of a line whose end has not arrived yet.
class ListingReader {
  public:
    using LineParser = std::optional<FtpEntry> (*)(QByteArrayView line);
    // A quick look at a line's bytes before it is read: false when the line cannot give an entry
    // the caller wants, which then goes unread. Null reads every line.
    using LineFilter = bool (*)(QByteArrayView line);
    ListingReader(LineParser parseLine, std::function<void(FtpEntry&&)> take,
                  LineFilter wanted = nullptr);

    // Returns the number of line ends in `bytes`.
    qsizetype Feed(QByteArrayView bytes);
    // The last line, when the reply did not end with a line end.
    void Finish();
    // Forgets a line begun, for a reply that starts over.
    void Reset();
    // Whether a line named the listed folder itself ("."), which a LIST shows only when it was
    // asked for every name ("LIST -a"). Looked for before `wanted` turns lines down.
    bool SawCurrentFolder() const { return sawCurrentFolder_; }

  private:
    void Line(QByteArrayView line);

    LineParser parseLine_;
    std::function<void(FtpEntry&&)> take_;
    LineFilter wanted_;
    QByteArray partial_;
    bool sawCurrentFolder_ = false;
};

// A whole reply (UTF-8, CR LF or LF line ends) in the server's order.
std::vector<FtpEntry> ParseListReply(const QByteArray& reply);
std::vector<FtpEntry> ParseMlsdReply(const QByteArray& reply);

// Whether the reply lines of a FEAT command offer MLST (and with it MLSD).
bool FeaturesOfferMlst(const QByteArray& replyLines);

// Whether the server's greeting, the first of the login's reply lines, names a server that reads
// ls options in a LIST argument, so that "LIST -a" shows the names beginning with a dot, which
// its plain LIST leaves out: proftpd and vsftpd, as they greet unless the site changed it.
bool GreetingNamesListOptionsServer(const QByteArray& replyLines);
