#include "ftp/FtpSession.h"

#include <curl/curl.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "base/ErrorReport.h"
#include "base/FileNameMatch.h"
#include "base/ProgramEnd.h"
#include "base/ServerNames.h"
#include "ftp/FtpListing.h"
#include "ftp/Tuning.h"
#include "platform/Platform.h"
#include "platform/Socket.h"

namespace {

using namespace tuning;

// A transfer slower than this for the no-progress time counts as stalled. A server that sent a
// few bytes a second passed a floor of one byte a second, and kept a download, and the window
// waiting on it, going for ever; a link slower than 1 KiB a second for a whole minute is as good
// as broken.
constexpr long kStalledBytesPerSecond = 1024;
// A listing larger than this is refused as a failed listing: a server that streams a listing
// without end would otherwise take all memory. A million entries of a typical LIST line are
// about 65 MB; the byte limit catches servers that send few but very long lines.
constexpr qsizetype kMaxListingBytes = 128 * 1024 * 1024;
constexpr qint64 kMaxListingLines = 1'000'000;
// How long an aborted upload waits for the server to answer ABOR (or, on an encrypted control
// connection, to close the data connection) before the data connection is reset. A server that
// reads its control connection during a transfer answers within a round trip (pyftpdlib: at once
// on loopback); vsftpd reads it only after the data connection ended, so there the aborted row
// waits this long and the reset is what tells it (it then logs a failed upload).
constexpr qint64 kAbortReplyMs = 3000;
// The same wait when the program ends (the main window was closed): the program goes within a
// second of the close, and a server that has not answered by then learns of the abort from the
// reset data connection.
constexpr qint64 kAbortAtEndMs = 300;
#ifdef Q_OS_WIN
constexpr int kNoSignal = 0;  // Winsock raises no signal on a broken connection
#else
constexpr int kNoSignal = MSG_NOSIGNAL;
#endif

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The host part of the address: IPv6 literals in brackets; anything that would change the
// meaning of the address (a path, a user part, blanks) is refused.
std::optional<QByteArray> HostForUrl(const QString& host) {
    if (host.isEmpty())
        return std::nullopt;
    for (QChar c : host) {
        if (c.isSpace() || c.unicode() < 0x20 || QStringLiteral("/\\?#@").contains(c)) {
            return std::nullopt;
        }
    }
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        return host.toUtf8();
    }
    if (host.contains(QLatin1Char('[')))
        return std::nullopt;
    if (host.contains(QLatin1Char(':'))) {
        QByteArray literal = host.toUtf8();
        literal.replace("%", "%25");  // a zone index, as in fe80::1%eth0
        return "[" + literal + "]";
    }
    return host.toUtf8();
}

// Whether a text can go into one FTP command line: a carriage return or line feed would end the
// command early and make the rest a command of its own, and a NUL would cut it short.
bool FitsInCommand(const QString& text) {
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0;
    });
}

// The code of the last reply line (e.g. "234"), or an empty text when there was none.
QByteArray LastReplyCode(const QByteArray& replies) {
    const QList<QByteArray> lines = replies.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->size() >= 3)
            return line->left(3);
    }
    return {};
}

// Whether any reply line has this code (e.g. "234").
bool HasReplyCode(const QByteArray& replies, const char* code) {
    return replies.startsWith(code) || replies.contains(QByteArray("\n") + code);
}

std::filesystem::path FsPath(const QString& path) {
#ifdef Q_OS_WIN
    // The library hands the path to the system as it is, which stops at 260 characters.
    return std::filesystem::path(platform::ExtendedLengthPath(path).toStdU16String());
#else
    // Encoded as Qt encodes every other path of the program (a text the local encoding cannot
    // hold, such as a lone surrogate, made the library's own conversion throw).
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

}  // namespace

struct FtpSession::Impl {
    FtpTimeouts timeouts;
    std::function<void()> waitHook;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    bool connected = false;
    bool offersMlsd = false;
    bool asksListOptions = false;  // lists with "LIST -a" (see ListEach)
    // TLS is asked for until it failed once in this session; from then on the session is plain.
    bool tlsAllowed = true;
    bool loggedInOverTls = false;  // the server accepted AUTH at the login
    // A listing or transfer of this session got through: its data connections work as they are.
    bool transferred = false;
    QByteArray baseUrl;  // ftp://host:port
    QString entryPath;

    // Where the bytes of the running request go: a listing is read as it arrives.
    ListingReader* sinkListing = nullptr;
    QFile* sinkFile = nullptr;
    bool sinkFailed = false;
    QByteArray replyLines;  // the server's replies of the running request
    qint64 sinkBytes = 0;   // bytes of the listing being received
    qint64 sinkLines = 0;   // line ends seen in the listing being received

    // The running request.
    bool running = false;
    bool done = false;
    CURLcode result = CURLE_OK;

    // The pushed upload.
    bool uploading = false;
    bool readCalled = false;
    bool endOfData = false;     // the caller closed the upload: the source is read to its end
    bool sourceFailed = false;  // the source could not give the bytes the caller wrote
    UploadSource source;
    qint64 written = 0;    // bytes the caller has got to
    qint64 read = 0;       // bytes read from the source into curl's send buffer
    qint64 delivered = 0;  // bytes the server's side has acknowledged, as last looked up
    qint64 acknowledgementWaitMs = 0;  // the network wait while only acknowledgements are due
    // The sockets curl holds open, oldest first: the control connection, then a data connection
    // while a transfer runs.
    std::vector<curl_socket_t> openSockets;
    // Sockets this side closed itself to reset their connection (Windows), which curl must not
    // close a second time.
    std::vector<curl_socket_t> resetSockets;

    ~Impl() { Close(); }

    bool Open() {
        if (easy != nullptr)
            return true;
        GlobalInit();
        easy = curl_easy_init();
        multi = curl_multi_init();
        if (easy == nullptr || multi == nullptr) {
            Close();
            return false;
        }
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
        // Paths go to the server as they are: curl drops "." and ".." segments otherwise, so the
        // picker's "../" listed the login folder again, and an upload into "../" landed there.
        curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
        // Explicit TLS when the server offers it (AUTH before the login, then PROT P for the data
        // connections); a server that refuses AUTH gets plain FTP as before. The certificate is
        // not checked: the program cannot ask the user about an unknown one, and many servers
        // sign their own. That keeps the password and the files from anyone who only listens.
        curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        // At most TLS 1.2. Servers such as vsftpd require each data connection to resume the
        // control connection's TLS session; under TLS 1.3 the session tickets arrive after the
        // handshake and curl takes them in only when it reads the connection, which it never
        // does on an upload's data connection. Measured against vsftpd 3.0.3 with curl 7.88
        // under TLS 1.3: 5 of 10 single 300 KB uploads by curl's own tool failed, and this
        // session's upload command failed in 5 of 6 runs (426 after a data connection reset on
        // closing, or 522 "session reuse required"); under TLS 1.2 none did.
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
        curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
        curl_easy_setopt(easy, CURLOPT_FTPPORT, nullptr);  // passive
        curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts.connectSeconds));
        curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                         static_cast<long>(timeouts.replySeconds));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, kStalledBytesPerSecond);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(timeouts.noProgressSeconds));
        // The receive buffer is set with each request (`Prepare`): a download and a listing
        // take sizes of their own.
        curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kPushChunk));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Impl::OnRead);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnReply);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Impl::OnSocketOpened);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Impl::OnSocketClosing);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
        return true;
    }

    void Close() {
        if (running && easy != nullptr && multi != nullptr) {
            curl_multi_remove_handle(multi, easy);  // abandons an unfinished upload
        }
        running = uploading = connected = false;
        ForgetAbortAtProgramEnd();
        if (easy != nullptr)
            curl_easy_cleanup(easy);
        if (multi != nullptr)
            curl_multi_cleanup(multi);  // ends the control connection
        easy = nullptr;
        multi = nullptr;
    }

    static size_t OnWrite(char* data, size_t size, size_t count, void* self) {
        auto* s = static_cast<Impl*>(self);
        const qint64 n = static_cast<qint64>(size * count);
        if (s->sinkListing != nullptr) {
            s->sinkBytes += n;
            // The lines are counted by the reader as it reads them (counting them apart was a
            // second pass over the listing), so a listing may pass the line limit by the lines
            // of one piece (at most the receive buffer) before it is refused.
            if (s->sinkBytes <= kMaxListingBytes)
                s->sinkLines += s->sinkListing->Feed(QByteArrayView(data, n));
            if (s->sinkBytes > kMaxListingBytes || s->sinkLines > kMaxListingLines) {
                s->sinkFailed = true;
                return 0;  // ends the transfer
            }
        } else if (s->sinkFile == nullptr || s->sinkFile->write(data, n) != n) {
            s->sinkFailed = true;
            return 0;  // ends the transfer
        }
        return size * count;
    }

    // curl asks for the next bytes once it has sent the last ones. The source is read at most
    // one send buffer ahead of where the caller has got (to its end once the caller closed the
    // upload): the caller waits for its bytes to leave this computer, and meanwhile curl keeps the
    // connection busy with the next ones.
    static size_t OnRead(char* buffer, size_t size, size_t count, void* self) {
        auto* s = static_cast<Impl*>(self);
        s->readCalled = true;
        if (s->sourceFailed || (!s->endOfData && s->read >= s->written + kPushChunk))
            return CURL_READFUNC_PAUSE;
        const qint64 got = s->source(buffer, static_cast<qint64>(size * count));
        // A source that ends before the bytes written fails too. Paused rather than aborted:
        // the caller aborts the upload so that the server does not keep the part.
        if (got < 0 || (got == 0 && s->read < s->written)) {
            s->sourceFailed = true;
            return CURL_READFUNC_PAUSE;
        }
        // Read ahead to the source's end: only the caller's close ends the file (curl takes no
        // bytes as the end).
        if (got == 0 && !s->endOfData)
            return CURL_READFUNC_PAUSE;
        s->read += got;
        return static_cast<size_t>(got);
    }

    // curl names no socket of a request while it runs, so the session keeps track of them.
    static int OnSocketOpened(void* self, curl_socket_t socket, curlsocktype) {
        static_cast<Impl*>(self)->openSockets.push_back(socket);
        return CURL_SOCKOPT_OK;
    }

    static int OnSocketClosing(void* self, curl_socket_t socket) {
        Impl& s = *static_cast<Impl*>(self);
        std::erase(s.openSockets, socket);
#ifdef Q_OS_WIN
        if (std::erase(s.resetSockets, socket) > 0)
            return 0;
        return closesocket(socket);
#else
        return ::close(socket);
#endif
    }

    static size_t OnReply(char* data, size_t size, size_t count, void* self) {
        static_cast<Impl*>(self)->replyLines.append(data, static_cast<qsizetype>(size * count));
        return size * count;
    }

    // The address of a remote path relative to the login folder (or absolute, starting with
    // "/"), each segment escaped; folder addresses end with "/".
    QByteArray UrlFor(const QString& path, bool folder) const {
        QByteArray url = baseUrl + '/';
        QString rest = path;
        if (rest.startsWith(QLatin1Char('/'))) {
            url += "%2F";
            rest.remove(0, 1);
        } else if (folder && rest.startsWith(QLatin1Char('-'))) {
            // Servers read a LIST argument that starts with "-" as ls options: a folder "-la"
            // listed the login folder.
            url += "./";
        }
        const QStringList segments = rest.split(QLatin1Char('/'));
        for (qsizetype i = 0; i < segments.size(); ++i) {
            if (i > 0)
                url += '/';
            const QByteArray raw = ServerNameBytes(segments[i]);
            char* escaped = curl_easy_escape(easy, raw.constData(), static_cast<int>(raw.size()));
            if (escaped != nullptr) {
                url += escaped;
                curl_free(escaped);
            }
        }
        if (folder && !url.endsWith('/'))
            url += '/';
        return url;
    }

    // Sets the options that differ between requests.
    void Prepare(const QByteArray& url) {
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kCurlBuffer);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, 0L);
        sinkListing = nullptr;
        sinkFile = nullptr;
        sinkFailed = false;
        sinkBytes = 0;
        sinkLines = 0;
        replyLines.clear();
    }

    void Start() {
        done = false;
        result = CURLE_OK;
        running = curl_multi_add_handle(multi, easy) == CURLM_OK;
        if (!running) {
            done = true;
            result = CURLE_FAILED_INIT;
        }
    }

    void Finish() {
        if (running)
            curl_multi_remove_handle(multi, easy);
        running = false;
    }

    // How long to wait for the network before curl works again. Right after the server named the
    // data connection's port, curl has no socket to wait on yet and opens the connection only at
    // its next call (measured: the full 50 ms of every listing, upload and download went there);
    // curl asks for a short wait then.
    long PollMilliseconds() const {
        fd_set read, write, error;
        FD_ZERO(&read);
        FD_ZERO(&write);
        FD_ZERO(&error);
        int maxFd = -1;
        curl_multi_fdset(multi, &read, &write, &error, &maxFd);
        if (acknowledgementWaitMs > 0)
            return static_cast<long>(acknowledgementWaitMs);
        return maxFd < 0 ? kNoSocketWaitMs : kHookIntervalMs;
    }

    // Lets curl work until the request has ended or `enough` holds. True when the request ended.
    // The wait hook runs about every 50 ms meanwhile.
    bool Drive(const std::function<bool()>& enough) {
        QElapsedTimer sinceHook;
        sinceHook.start();
        while (!done) {
            int stillRunning = 0;
            if (curl_multi_perform(multi, &stillRunning) != CURLM_OK) {
                done = true;
                result = CURLE_FAILED_INIT;
                break;
            }
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                    done = true;
                    result = msg->data.result;
                }
            }
            if (done || (enough && enough()))
                break;
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(PollMilliseconds()), nullptr);
            if (waitHook && sinceHook.elapsed() >= kHookIntervalMs) {
                waitHook();
                sinceHook.restart();
            }
        }
        return done;
    }

    // A server that ended an idle control connection answers the next command with 421; curl
    // takes a new connection (and logs in again) for the request after that one.
    bool ServerEndedTheConnection() const {
        return result != CURLE_OK && ReplyCode() == 421;
    }

    // A server that accepted AUTH but whose TLS then failed is used in plain FTP, as it was used
    // before the session asked for TLS: at the login when nothing came back through the encrypted
    // control connection (a broken handshake), at the first listing or transfer when its data
    // connection failed after a login over TLS (PROT P accepted, data TLS broken). A refused
    // login, a refused command, or a failure after a data connection of the session worked, is
    // no reason. Switches the session to plain FTP and tells whether it did. The connections
    // curl keeps are closed with the multi handle that holds them, so that the retry logs in
    // anew on a plain connection.
    bool FallBackToPlain() {
        if (!tlsAllowed || result == CURLE_OK)
            return false;
        const bool tlsFailed = connected ? loggedInOverTls && !transferred && DataTlsFailed()
                                         : LastReplyCode(replyLines) == "234";
        if (!tlsFailed)
            return false;
        CURLM* fresh = curl_multi_init();
        if (fresh == nullptr)
            return false;
        curl_multi_cleanup(multi);
        multi = fresh;
        tlsAllowed = false;
        loggedInOverTls = false;
        curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
        return true;
    }

    // How the first data connection of a session fails when its TLS does not work. curl reports
    // the broken handshake (or a connection that ends while curl reads or writes its TLS
    // records); when that happens on a connection made after EPSV, curl takes it for a failed
    // EPSV, tries PASV and misreads the reply still due to another command ("weird PASV reply").
    // The server's answer to the broken handshake (522) lands on whichever command comes next.
    bool DataTlsFailed() const {
        return result == CURLE_SSL_CONNECT_ERROR || result == CURLE_RECV_ERROR ||
               result == CURLE_SEND_ERROR || result == CURLE_FTP_WEIRD_PASV_REPLY ||
               HasReplyCode(replyLines, "522");
    }

    bool WorthRetrying() {
        return ServerEndedTheConnection() || FallBackToPlain();
    }

    // Runs one whole request, and once more when the server had ended the connection meanwhile
    // or its TLS failed (`beforeRetry` discards what the first attempt received).
    CURLcode Run(const std::function<void()>& beforeRetry = {}) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt > 0) {
                if (!WorthRetrying())
                    break;
                if (beforeRetry)
                    beforeRetry();
                replyLines.clear();
            }
            Start();
            Drive(nullptr);
            Finish();
        }
        return result;
    }

    long ReplyCode() const {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    // The bytes of the upload that have left this computer: those curl has sent, less those the
    // system still holds in the data connection's send queue. A send buffer taken whole by the
    // system counts only as the other side acknowledges it: on a slow link the system takes
    // megabytes at once, and the row showed 100% while most of the file had not left.
    qint64 UpdateDelivered() {
        curl_off_t sent = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
        const qint64 queued =
            openSockets.size() >= 2 ? platform::UnacknowledgedBytes(openSockets.back()) : 0;
        delivered = std::max(delivered, static_cast<qint64>(sent) - queued);
        return delivered;
    }

    // Lets curl read and send the source until the bytes the caller has got to have left this
    // computer. False when the transfer ended or the source failed. Kept out of `Write`, which runs
    // at every 1 KiB block and gets here about once per send buffer on a fast link: inlined, its
    // wait made every block save and restore six registers.
    Q_NEVER_INLINE bool LetCurlSend() {
        acknowledgementWaitMs = 0;
        const auto enough = [this] {
            if (sourceFailed)
                return true;
            if (read < written)
                return false;
            if (UpdateDelivered() >= written)
                return true;
            // Only the other side's acknowledgement is awaited, which wakes no wait on curl's
            // sockets once curl has nothing more to send: look again soon, then less often.
            acknowledgementWaitMs =
                std::min(kHookIntervalMs, std::max<qint64>(1, 2 * acknowledgementWaitMs));
            return false;
        };
        if (read < written + kPushChunk)
            curl_easy_pause(easy, CURLPAUSE_CONT);
        const bool sent = enough() ? !sourceFailed : !Drive(enough) && !sourceFailed;
        acknowledgementWaitMs = 0;
        return sent;
    }

    // Ends an unfinished upload so that the server does not keep it as a complete file: ABOR on
    // the control connection, and the data connection reset rather than closed (a closed one
    // reads as the end of the file). curl then drops the connection and logs in again for the
    // next request.
    //
    // An ABOR written past curl into an encrypted control connection would break its TLS stream,
    // so an encrypted session sends none. The server sees instead its control connection reset
    // in the middle of the upload, its client gone: pyftpdlib then ends the transfer as aborted
    // and closes the data connection, which this side awaits. (A FIN alone does not do: pyftpdlib
    // answers it with its TLS closing message and waits for the client's, keeping the transfer
    // open.) Then the data connection is reset at once, before curl closes its TLS with a
    // closing message, which reads as the end of the file just as a plain close does. A server
    // that reads only the data connection during a transfer (vsftpd) sees that reset as a failed
    // transfer (426), as it does after ABOR.
    void AbortUpload(qint64 waitMs = kAbortReplyMs) {
        if (running && !done && openSockets.size() >= 2) {
            const curl_socket_t control = openSockets.front();
            const curl_socket_t data = openSockets.back();
            if (ControlIsEncrypted()) {
                ResetNow(control);
                AwaitServer(data, waitMs, [](const QByteArray&) { return true; });
                ResetNow(data);
            } else {
                if (::send(control, "ABOR\r\n", 6, kNoSignal) == 6) {
                    AwaitServer(control, waitMs, [](const QByteArray& replies) {
                        const QList<QByteArray> lines = replies.split('\n');
                        return std::any_of(lines.cbegin(), lines.cend(), [](const QByteArray& l) {
                            return l.size() > 3 && l.startsWith('2') && l.at(3) == ' ';
                        });
                    });
                }
                ResetOnClose(data);
            }
        }
        EndUpload();
    }

    // Whether the running request's control connection is encrypted (curl holds a TLS session
    // for it).
    bool ControlIsEncrypted() const {
        curl_tlssessioninfo* info = nullptr;
        return curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK &&
               info != nullptr && info->internals != nullptr;
    }

    // Makes the connection end with a reset (not the usual closing) when curl closes it.
    static void ResetOnClose(curl_socket_t socket) {
        const linger reset{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                     sizeof reset);
    }

    // Resets a TCP connection now: nothing more is sent on it, neither by this side nor by curl.
    void ResetNow(curl_socket_t socket) {
        ResetOnClose(socket);
#ifdef Q_OS_WIN
        // Winsock has no way to reset a connection but closing its socket. curl still holds the
        // socket and closes it later through OnSocketClosing, which then leaves it alone; what
        // curl sends on it meanwhile fails.
        resetSockets.push_back(socket);
        closesocket(socket);
#else
        // Dissolving the association resets the connection and leaves the socket open for curl.
        sockaddr unspecified{};
        unspecified.sa_family = AF_UNSPEC;
        ::connect(socket, &unspecified, sizeof unspecified);
#endif
    }

    // Reads a connection until `enough` holds for what arrived (the server confirmed the abort),
    // the connection ends or `waitMs` passed. The connection is dropped afterwards, so
    // nothing read here is missed by anyone.
    void AwaitServer(curl_socket_t socket, qint64 waitMs,
                     const std::function<bool(const QByteArray&)>& enough) {
        QElapsedTimer waited;
        waited.start();
        QByteArray received;
        while (waited.elapsed() < waitMs) {
            if (Readable(socket, static_cast<int>(kHookIntervalMs))) {
                char buffer[512];
                const auto got = ::recv(socket, buffer, sizeof buffer, 0);
                if (got <= 0)
                    return;
                received.append(buffer, static_cast<qsizetype>(got));
                if (enough(received))
                    return;
            }
            if (waitHook)
                waitHook();
        }
    }

    // Whether the socket has something to read (or has ended) within `ms`.
    static bool Readable(curl_socket_t socket, int ms) {
#ifdef Q_OS_WIN
        WSAPOLLFD p{socket, POLLRDNORM, 0};
        return WSAPoll(&p, 1, ms) > 0;
#else
        pollfd p{socket, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
#endif
    }

    // While an upload is open, ending the program (the main window closed) aborts it as a failed
    // upload is aborted: the connections would otherwise just close, which the server reads as
    // the end of the file, and it would keep the part as the whole upload.
    int abortAtProgramEnd = 0;

    void ForgetAbortAtProgramEnd() {
        if (abortAtProgramEnd != 0)
            UnregisterCleanupAction(abortAtProgramEnd);
        abortAtProgramEnd = 0;
    }

    void EndUpload() {
        ForgetAbortAtProgramEnd();
        Finish();
        uploading = false;
        source = nullptr;
    }
};

FtpSession::FtpSession(FtpTimeouts timeouts) : impl_(std::make_unique<Impl>()) {
    impl_->timeouts = timeouts;
}

FtpSession::~FtpSession() = default;

void FtpSession::SetWaitHook(std::function<void()> hook) {
    impl_->waitHook = std::move(hook);
}

bool FtpSession::Open() {
    return impl_->Open();
}

bool FtpSession::IsOpen() const {
    return impl_->easy != nullptr;
}

bool FtpSession::Connect(const QString& host, const QString& portText, const QString& user,
                         const QString& password) {
    const int port = PortFromText(portText);
    Impl& s = *impl_;
    if (s.easy == nullptr || s.uploading)
        return false;
    s.connected = false;
    const std::optional<QByteArray> hostPart = HostForUrl(host);
    // A line break in a text would smuggle a command of its own to the server.
    if (!hostPart || !FitsInCommand(user) || !FitsInCommand(password))
        return false;
    s.baseUrl = "ftp://" + *hostPart + ':' + QByteArray::number(port);
    const QByteArray userText = user.toUtf8();
    const QByteArray passwordText = password.toUtf8();
    curl_easy_setopt(s.easy, CURLOPT_USERNAME, userText.constData());
    curl_easy_setopt(s.easy, CURLOPT_PASSWORD, passwordText.constData());
    // The login alone (USER, PASS, PWD), plus FEAT to learn whether MLSD is offered; a server
    // that refuses FEAT still logs in.
    s.Prepare(s.UrlFor(QString(), true));
    curl_slist* quote = curl_slist_append(nullptr, "*FEAT");
    curl_easy_setopt(s.easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(s.easy, CURLOPT_QUOTE, quote);
    const CURLcode result = s.Run();
    curl_easy_setopt(s.easy, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(quote);
    if (result != CURLE_OK)
        return false;
    const char* entry = nullptr;
    curl_easy_getinfo(s.easy, CURLINFO_FTP_ENTRY_PATH, &entry);
    s.entryPath = entry != nullptr ? ServerNameText(entry) : QString();
    s.loggedInOverTls = s.tlsAllowed && HasReplyCode(s.replyLines, "234");
    s.offersMlsd = FeaturesOfferMlst(s.replyLines);
    s.asksListOptions = GreetingNamesListOptionsServer(s.replyLines);
    s.connected = true;
    return true;
}

bool FtpSession::IsConnected() const {
    return impl_->connected;
}

void FtpSession::Close() {
    impl_->Close();
}

bool FtpSession::ListEach(const QString& folder, const QString& namePattern,
                          const std::function<void(const FtpEntry& entry)>& take,
                          const std::function<void()>& restart, ListingReader::LineFilter wanted) {
    Impl& s = *impl_;
    if (!s.connected || s.uploading || !FitsInCommand(folder))
        return false;
    const QString pattern = namePattern.isEmpty() ? QStringLiteral("*") : namePattern;
    const auto keep = [&take, &pattern](FtpEntry&& entry) {
        // A name with a control character in it can neither be shown nor made a local file
        // name faithfully (a NUL cuts it short), nor sent back in a command.
        if (!HasControlCharacter(entry.name) && WildcardMatch(pattern, entry.name))
            take(entry);
    };
    // Asks for the listing with `request` (LIST when null) and reads it with this line reader,
    // from nothing taken (an earlier request may have taken part of its listing); false when it
    // did not arrive whole.
    const auto receive = [&s, &restart, &folder](const char* request, ListingReader& reader) {
        restart();
        s.Prepare(s.UrlFor(folder, true));
        curl_easy_setopt(s.easy, CURLOPT_CUSTOMREQUEST, request);
        curl_easy_setopt(s.easy, CURLOPT_BUFFERSIZE, kListingBuffer);
        // A server that sends a line now and then would otherwise keep the listing, and the
        // window waiting on it, going for ever: the other limits only catch a stalled one.
        curl_easy_setopt(s.easy, CURLOPT_TIMEOUT, static_cast<long>(s.timeouts.listingSeconds));
        s.sinkListing = &reader;
        const bool arrived = s.Run([&] {
            reader.Reset();
            s.sinkBytes = s.sinkLines = 0;
            restart();
        }) == CURLE_OK && !s.sinkFailed;
        s.sinkListing = nullptr;
        if (arrived)
            reader.Finish();
        return arrived;
    };
    // The server's reply says it does not know the request (or its argument).
    const auto notUnderstood = [&s] {
        const long code = s.ReplyCode();
        return code == 500 || code == 501 || code == 502 || code == 504;
    };
    bool listed = false;
    // proftpd builds an MLSD listing in twice the time of a LIST one (100,000 names: 4.6 s against
    // 2.4 s, its own access checks, which it makes twice for MLSD), and vsftpd offers no MLSD; but
    // their plain LIST leaves out every name that begins with a dot. "LIST -a" names them all at
    // LIST's cost. It is taken only when it named the folder itself ("."): a site that makes the
    // server ignore ls options gets the listing the ordinary way.
    if (s.asksListOptions) {
        // The folder itself and its parent come with the option; the plain LIST names neither.
        ListingReader reader(
            ParseListLine,
            [&keep](FtpEntry&& entry) {
                if (entry.name != u"." && entry.name != u"..")
                    keep(std::move(entry));
            },
            wanted);
        const bool arrived = receive("LIST -a", reader);
        if (s.sinkFailed)
            return false;
        listed = arrived && reader.SawCurrentFolder();
        if (!listed) {
            if (!arrived && s.ReplyCode() < 400)
                return false;  // no answer in time, or the connection was lost
            // The option was ignored (a listing without the folder itself; vsftpd lists a
            // folder that is not there as empty) or not understood.
            if ((arrived && s.sinkLines > 0) || notUnderstood())
                s.asksListOptions = false;
        }
    }
    if (!listed && s.offersMlsd) {
        ListingReader reader(ParseMlsdLine, keep, wanted);
        listed = receive("MLSD", reader);
        if (s.sinkFailed)
            return false;
        if (!listed) {
            if (!notUnderstood())
                return false;
            s.offersMlsd = false;  // announced but not understood: LIST from now on
        }
    }
    if (!listed) {
        ListingReader reader(ParseListLine, keep, wanted);
        if (!receive(nullptr, reader))
            return false;
    }
    s.transferred = true;
    return true;
}

std::optional<std::vector<FtpEntry>> FtpSession::List(const QString& folder,
                                                      const QString& namePattern) {
    std::vector<FtpEntry> entries;
    if (!ListEach(
            folder, namePattern, [&entries](const FtpEntry& entry) { entries.push_back(entry); },
            [&entries] { entries.clear(); })) {
        return std::nullopt;
    }
    return entries;
}

bool FtpSession::GetFile(const QString& remoteName, const QString& localPath) {
    Impl& s = *impl_;
    if (!s.connected || s.uploading || !FitsInCommand(remoteName))
        return false;
    const QFileInfo target(localPath);
    if (!target.absoluteDir().exists() || target.fileName().isEmpty())
        return false;
    // The bytes go to a hidden file beside the target, which replaces the target only when the
    // whole file has arrived. Its name has a fixed length, so that every name the local folder
    // accepts can be downloaded. It is written unbuffered: curl hands the bytes over in pieces of
    // 16 KiB, the size of QFile's own buffer, so a buffered file copied every byte into that buffer
    // first (a 1 GiB download through the window: 3% of its CPU in memmove, 14% more CPU than a
    // bare libcurl download that writes each piece straight to its file).
    QFile part;
    for (int attempt = 0; attempt < 10 && !part.isOpen(); ++attempt) {
        part.setFileName(target.absoluteDir().filePath(
            QStringLiteral(".calvanta-%1.part")
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))));
        part.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
    }
    if (!part.isOpen())
        return false;
    // Closing the main window ends the program at once, also in the middle of this download:
    // the partial file goes with it.
    const DeleteAtProgramEnd partGoesAtEnd(part.fileName());
    s.Prepare(s.UrlFor(remoteName, false));
    curl_easy_setopt(s.easy, CURLOPT_BUFFERSIZE, kDownloadBuffer);
    s.sinkFile = &part;
    const bool arrived = s.Run([&part] {
        part.seek(0);
        part.resize(0);
    }) == CURLE_OK && !s.sinkFailed;
    s.sinkFile = nullptr;
    const bool flushed = part.flush() && part.error() == QFileDevice::NoError;
    part.close();
    // A network or quota-limited folder may report a write failure first when the file closes:
    // such a file must not take the place of the user's copy.
    const bool written = flushed && part.error() == QFileDevice::NoError;
    std::error_code error;
    s.transferred = s.transferred || arrived;
    if (arrived && written) {
        // A replaced file keeps its permissions (a private file stays private). Only the
        // read/write/execute bits: set-id bits never pass to downloaded content.
        const std::filesystem::file_status old = std::filesystem::status(FsPath(localPath), error);
        if (!error && std::filesystem::is_regular_file(old)) {
            std::filesystem::permissions(FsPath(part.fileName()),
                                         old.permissions() & std::filesystem::perms::all, error);
        }
        error.clear();
        std::filesystem::rename(FsPath(part.fileName()), FsPath(target.absoluteFilePath()), error);
        if (!error)
            return true;
    }
    part.remove();
    return false;
}

bool FtpSession::OpenForWrite(const QString& remoteName, UploadSource source) {
    Impl& s = *impl_;
    if (!s.connected || s.uploading || !source || !FitsInCommand(remoteName))
        return false;
    s.Prepare(s.UrlFor(remoteName, false));
    curl_easy_setopt(s.easy, CURLOPT_UPLOAD, 1L);
    s.uploading = true;
    s.readCalled = false;
    s.endOfData = false;
    s.sourceFailed = false;
    s.source = std::move(source);
    s.written = s.read = s.delivered = 0;
    // curl asks for the first bytes once the server accepted the file; a refusal ends the
    // request before that.
    for (int attempt = 0; attempt < 2; ++attempt) {
        s.Start();
        if (!s.Drive([&s] { return s.readCalled; })) {
            s.transferred = true;  // the data connection is up and takes the bytes
            // At the program's end nothing else of the program may run: the abort waits for
            // the server's answer without handing the event loop a turn.
            s.abortAtProgramEnd = RegisterCleanupAction([&s] {
                s.waitHook = nullptr;
                s.AbortUpload(kAbortAtEndMs);
            });
            return true;
        }
        s.Finish();
        if (!s.WorthRetrying())
            break;
    }
    s.EndUpload();
    return false;
}

bool FtpSession::Write(qint64 size) {
    Impl& s = *impl_;
    if (!s.uploading || s.done || s.sourceFailed || size < 0)
        return false;
    s.written += size;
    return s.delivered >= s.written || s.LetCurlSend();
}

bool FtpSession::CloseWrite() {
    Impl& s = *impl_;
    if (!s.uploading)
        return false;
    bool ok = !s.done && !s.sourceFailed;
    if (ok) {
        s.endOfData = true;
        curl_easy_pause(s.easy, CURLPAUSE_CONT);
        s.Drive([&s] { return s.sourceFailed; });  // the server's final reply confirms the file
        ok = s.done && s.result == CURLE_OK;
    }
    if (s.sourceFailed) {
        s.AbortUpload();
        return false;
    }
    s.EndUpload();
    return ok;
}

void FtpSession::AbortWrite() {
    if (impl_->uploading)
        impl_->AbortUpload();
}

QString FtpSession::CurrentDirectory() {
    return impl_->connected ? impl_->entryPath : QString();
}

int PortFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    double value = QLocale().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || std::isnan(value))
        throw UnexpectedFailure(QStringLiteral("Type mismatch"));
    // Halves go to the even neighbour, as the numeric conversion of the original program did.
    double whole = std::floor(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    if (!(whole >= 0.0 && whole <= 65535.0))
        throw UnexpectedFailure(QStringLiteral("Overflow"));
    const int port = static_cast<int>(whole);
    return port == 0 ? 21 : port;
}

bool WildcardMatch(const QString& pattern, const QString& name) {
    return FileNameMatches(pattern, name);
}

bool HasControlCharacter(QStringView name) {
    return std::any_of(name.cbegin(), name.cend(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

FtpSessionFactory MakeFtpSessionFactory(std::function<void()> waitHook, FtpTimeouts timeouts) {
    // libcurl and OpenSSL set themselves up (OpenSSL reads its configuration file: 0.5 ms,
    // measured) when the program wires its commands, not inside the user's first command.
    GlobalInit();
    return [waitHook = std::move(waitHook), timeouts] {
        auto session = std::make_unique<FtpSession>(timeouts);
        session->SetWaitHook(waitHook);
        return session;
    };
}
