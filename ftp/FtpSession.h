#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/KnownServers.h"
#include "base/PortText.h"
#include "ftp/FtpListing.h"

// Time limits of every wait on the server, in seconds.
struct FtpTimeouts {
    int connectSeconds = 20;     // TCP connect and the server's greeting
    int replySeconds = 60;       // any reply of the server
    int noProgressSeconds = 60;  // a transfer that moves less than 1 KiB a second for this long
    int listingSeconds = 600;    // a whole folder listing, however steadily its lines come
};

// Why an operation of a session failed.
enum class FtpFailureKind {
    None,            // it did not fail
    NotSent,         // nothing was asked: no login, an upload still open, or a name or text that
                     // cannot go into a command (a line break)
    Refused,         // the server refused the request with an error reply before anything moved
                     // (a wrong password, a folder or file that is not there or may not be used)
    NoConnection,    // a connection could not be made: the host is unknown, the server or the
                     // port the server named for the data refused it, or the server no longer
                     // takes the login
    TimedOut,        // the server did not answer, or the data did not come, within a time limit
    ConnectionLost,  // a connection broke in the middle of the request
    Aborted,         // the transfer had begun, then the server ended it with an error reply
    TlsFailed,       // the encryption failed, and plain FTP did not get the request through
    LocalFile,       // a local file could not be written or read
    TooLarge,        // a folder listing passed a million lines or 128 MiB
    ServerChanged,   // before the login: the server's certificate or host key is not the one
                     // remembered, and nothing vouches for the new one (detail: its fingerprint
                     // where it could be read)
    TlsGone,         // before the login: a server remembered as a TLS server offers no TLS now
};

// The failure of a session's latest operation: its kind, the server's last reply (code and
// line) and curl's own description. Kept for the program's own decisions; never shown.
struct FtpFailure {
    FtpFailureKind kind = FtpFailureKind::None;
    int replyCode = 0;  // 0 when the server's reply did not come
    QString reply;      // the server's last reply line, e.g. "550 No such file or directory."
    QString detail;     // curl's error text
};

// Whether a failed listing means that the folder's entries did not arrive whole (it broke, timed
// out, passed its limits, or its connection could not be made), rather than that the server
// refused to list the folder (it is not there) or no command could name it.
bool ListingDidNotArrive(const FtpFailure& failure);

// The FTP session of one command: the "Internet handle" (Open) and the logged-in connection
// (Connect). Paths are relative to the folder the server puts the user in at login; the session
// never changes the server's current folder. Failures are false or empty results, never
// exceptions, except a port text that is not a valid port (an UnexpectedFailure); LastFailure
// tells why.
// Every wait is bounded by the time limits. While it waits, the session calls the wait hook so
// that windows can repaint (without taking user input).
class FtpSession {
  public:
    explicit FtpSession(FtpTimeouts timeouts = {});
    ~FtpSession();  // closes whatever is still open
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Called repeatedly while waiting on the network. Default: nothing.
    void SetWaitHook(std::function<void()> hook);

    // Prepares the session (the "Internet handle"). False when that is impossible.
    bool Open();
    bool IsOpen() const;

    // The servers this session remembers and checks (see KnownServers); none: every server is
    // met as new and nothing is remembered.
    void SetKnownServers(KnownServers* known);

    // Logs in, passive mode, with the texts as typed. The host may name the protocol
    // ("sftp://", "ftps://", "ftp://"; see AddressOf). The port text is converted by
    // PortFromText (which throws UnexpectedFailure). False on any failure to log in; a host,
    // user name or password holding a line break or NUL is refused before anything is sent.
    // The password is sent only to a server that is the one remembered, or one vouched for by
    // the system's trusted roots, or one met for the first time; once a server accepted AUTH,
    // never in clear. A server that is no longer what it was fails with ServerChanged or TlsGone
    // before the login: after the user's Yes (AcceptAnswer), Connect again goes on.
    bool Connect(const QString& host, const QString& portText, const QString& user,
                 const QString& password);
    // The user let the changed server of the last Connect in: its new certificate or host key
    // is remembered, or a former TLS server is forgotten, at the next Connect's login.
    void AcceptAnswer();
    bool IsConnected() const;

    // Closes the connection, then the session. Safe to call more than once.
    void Close();

    // The entries of a remote folder ("" the login folder, "data/" below it, "/home/u/" from the
    // server's root) whose names match a wildcard pattern ("*.*" every name), matched on this side
    // with Windows wildcard rules. Entries come in the server's order; names holding a control
    // character are left out. Empty optional: the folder could not be listed, or its listing
    // passed a million lines or 128 MiB (LastFailure tells which).
    std::optional<std::vector<FtpEntry>> List(const QString& folder, const QString& namePattern);
    // The same entries handed to `take` one by one as their lines arrive, without a list of them
    // and without keeping the listing. When the listing starts over (the server had ended the
    // connection, TLS failed, or MLSD was announced but not understood), `restart` is called and
    // the entries taken so far no longer count; when it returns false (where List gives an empty
    // optional), none count. Lines that `wanted` turns down are not read at all.
    bool ListEach(const QString& folder, const QString& namePattern,
                  const std::function<void(const FtpEntry& entry)>& take,
                  const std::function<void()>& restart, ListingReader::LineFilter wanted = nullptr);

    // Downloads a remote file to a local path. The local file is replaced only when the whole
    // file arrived; on failure an existing local file is untouched and no partial file remains.
    bool GetFile(const QString& remoteName, const QString& localPath);

    // Pushed upload: creates (or replaces) the remote file, whose bytes come from `source`: it
    // places up to `size` bytes of what remains of the file at `into` and returns how many (0 at
    // the end), or -1 when it cannot. They are read straight into curl's send buffer when curl
    // asks for them. Write(size) tells that the caller has got `size` bytes further: it returns
    // once the bytes that far have left this computer (sent on the network where the system
    // tells), reading ahead by at most four send buffers.
    // CloseWrite sends the rest and ends the file.
    // OpenForWrite false: the server refused to create the file. Write false: the transfer
    // failed, or the source did. CloseWrite false: the server did not confirm the file after its
    // last byte, or the source failed (the upload is then aborted as by AbortWrite).
    using UploadSource = std::function<qint64(char* into, qint64 size)>;
    bool OpenForWrite(const QString& remoteName, UploadSource source);
    bool Write(qint64 size);
    bool CloseWrite();
    // Ends the pushed upload without completing it, after a failure on this side (a local file
    // that could not be read): the server is told to abort, so that it does not keep the part it
    // received as a complete file.
    void AbortWrite();

    // The server's current folder right after login (for example "/" or "/home/u"), or an empty
    // text when the server did not report one.
    QString CurrentDirectory();

    // Why the latest operation failed: Connect, a listing, GetFile, or an upload from
    // OpenForWrite to CloseWrite (or its failing Write). Kind None while it went well.
    const FtpFailure& LastFailure() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The name pattern that matches every name.
inline QString EveryName() {
    return QStringLiteral("*.*");
}

// Whether a name holds a control character (below 0x20, or 0x7F). Listings leave such names out.
bool HasControlCharacter(QStringView name);

// Makes the FtpSession of one command (with its time limits and wait hook). Commands take one of
// these so that tests can hand in sessions with short time limits.
using FtpSessionFactory = std::function<std::unique_ptr<FtpSession>()>;

// The program's factory: sessions with the given time limits whose waits run `waitHook` (the
// window repaint) about every 50 ms.
FtpSessionFactory MakeFtpSessionFactory(std::function<void()> waitHook, FtpTimeouts timeouts = {});

// Loads and sets up libcurl now (OpenSSL reads its configuration file then), rather than in the
// first session. Sessions do it themselves when nothing did before them.
void PrepareFtpSessions();
