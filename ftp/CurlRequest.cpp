#include "ftp/CurlRequest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <mutex>

#include "base/ServerNames.h"
#include "ftp/FtpListing.h"
#include "ftp/Tuning.h"
#include "platform/Socket.h"
#include "platform/Tls.h"

void CurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlRequest::~CurlRequest() {
    Close();
}

bool CurlRequest::Open(const FtpTimeouts& timeouts, curl_read_callback onRead, void* readData) {
    if (easy_ != nullptr)
        return true;
    CurlGlobalInit();
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (easy_ == nullptr || multi_ == nullptr) {
        Close();
        return false;
    }
    CURL* easy = easy_;
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp,ftps,sftp");
    // Paths go to the server as they are: curl drops "." and ".." segments otherwise, so the
    // picker's "../" listed the login folder again, and an upload into "../" landed there.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    // Explicit TLS when the server offers it (AUTH before the login, then PROT P for the data
    // connections); how each login asks for it and checks the certificate is the login's
    // (`UseTls`). The certificate met is kept, so that it can be remembered or shown.
    curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(easy, CURLOPT_CERTINFO, 1L);
    // AUTH TLS, the command's standard name, first: curl's default asks for the old "AUTH
    // SSL" first, which costs a plain server, or one that knows only the standard name, a
    // round trip more at every login.
    curl_easy_setopt(easy, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    // At most TLS 1.2. Servers such as vsftpd require each data connection to resume the
    // control connection's TLS session; under TLS 1.3 the session tickets arrive after the
    // handshake and curl takes them in only when it reads the connection, which it never
    // does on an upload's data connection, and such uploads failed (426 after a data connection
    // reset on closing, or 522 "session reuse required"); under TLS 1.2 none did.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(easy, CURLOPT_FTPPORT, nullptr);  // passive
    curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts.connectSeconds));
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>(timeouts.replySeconds));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, kStalledBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.noProgressSeconds));
    // The receive buffer is set with each request (`Prepare`): a download and a listing
    // take sizes of their own.
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kPushChunk);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlRequest::OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, readData);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlRequest::OnReply);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &CurlRequest::OnSocketOpened);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlRequest::OnSocketClosing);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    return true;
}

void CurlRequest::Close() {
    if (running_ && easy_ != nullptr && multi_ != nullptr) {
        curl_multi_remove_handle(multi_, easy_);  // abandons an unfinished upload
    }
    running_ = false;
    if (easy_ != nullptr)
        curl_easy_cleanup(easy_);
    if (multi_ != nullptr)
        curl_multi_cleanup(multi_);  // ends the control connection
    easy_ = nullptr;
    multi_ = nullptr;
}

size_t CurlRequest::OnWrite(char* data, size_t size, size_t count, void* self) {
    auto* s = static_cast<CurlRequest*>(self);
    const qint64 n = static_cast<qint64>(size * count);
    if (s->sinkListing_ != nullptr) {
        s->sinkBytes_ += n;
        // The lines are counted by the reader as it reads them (counting them apart was a
        // second pass over the listing), so a listing may pass the line limit by the lines
        // of one piece (at most the receive buffer) before it is refused.
        if (s->sinkBytes_ <= kMaxListingBytes)
            s->sinkLines_ += s->sinkListing_->Feed(QByteArrayView(data, n));
        if (s->sinkBytes_ > kMaxListingBytes || s->sinkLines_ > kMaxListingLines) {
            s->sinkFailed_ = true;
            return 0;  // ends the transfer
        }
    } else if (s->sinkFile_ == nullptr || s->sinkFile_->write(data, n) != n) {
        s->sinkFailed_ = true;
        return 0;  // ends the transfer
    }
    return size * count;
}

// curl names no socket of a request while it runs, so the request keeps track of them.
int CurlRequest::OnSocketOpened(void* self, curl_socket_t socket, curlsocktype) {
    static_cast<CurlRequest*>(self)->openSockets_.push_back(socket);
    return CURL_SOCKOPT_OK;
}

int CurlRequest::OnSocketClosing(void* self, curl_socket_t socket) {
    CurlRequest& s = *static_cast<CurlRequest*>(self);
    std::erase(s.openSockets_, socket);
    if (std::erase(s.resetSockets_, socket) > 0)
        return 0;
    return platform::CloseSocket(socket);
}

size_t CurlRequest::OnReply(char* data, size_t size, size_t count, void* self) {
    auto& r = *static_cast<CurlRequest*>(self);
    r.replyLines_.append(data, static_cast<qsizetype>(size * count));
    // Schannel fills curl's certificate information only after a handshake that passed every
    // check: a certificate refused for its pinned key is never told. The session itself tells
    // it at the first reply over TLS, which comes before the password is sent.
    if (r.sessionCertificate_.isEmpty()) {
        curl_tlssessioninfo* info = nullptr;
        if (curl_easy_getinfo(r.easy_, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK &&
            info != nullptr && info->backend == CURLSSLBACKEND_SCHANNEL) {
            r.sessionCertificate_ = platform::SchannelServerCertificate(info->internals);
        }
    }
    if (r.stopAtCertificate_ && !r.sessionCertificate_.isEmpty())
        return 0;  // ends the request
    return size * count;
}

QByteArray CurlRequest::UrlFor(const QByteArray& baseUrl, const QString& path, bool folder) const {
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
        char* escaped = curl_easy_escape(easy_, raw.constData(), static_cast<int>(raw.size()));
        if (escaped != nullptr) {
            url += escaped;
            curl_free(escaped);
        }
    }
    if (folder && !url.endsWith('/'))
        url += '/';
    return url;
}

void CurlRequest::Prepare(const QByteArray& url) {
    curl_easy_setopt(easy_, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(easy_, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(easy_, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(easy_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kCurlBuffer);
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT, 0L);
    sinkListing_ = nullptr;
    sinkFile_ = nullptr;
    sinkFailed_ = false;
    sinkBytes_ = 0;
    sinkLines_ = 0;
    replyLines_.clear();
    sessionCertificate_.clear();
    errorText_[0] = '\0';
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
}

void CurlRequest::Start() {
    done_ = false;
    result_ = CURLE_OK;
    running_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
    if (!running_) {
        done_ = true;
        result_ = CURLE_FAILED_INIT;
    }
}

void CurlRequest::Finish() {
    if (running_)
        curl_multi_remove_handle(multi_, easy_);
    running_ = false;
}

// How long to wait for the network before curl works again. Right after the server named the
// data connection's port, curl has no socket to wait on yet and opens the connection only at
// its next call (every listing, upload and download waited the full hook interval there); curl
// asks for a short wait then.
long CurlRequest::PollMilliseconds() const {
    fd_set read, write, error;
    FD_ZERO(&read);
    FD_ZERO(&write);
    FD_ZERO(&error);
    int maxFd = -1;
    curl_multi_fdset(multi_, &read, &write, &error, &maxFd);
    if (acknowledgementWaitMs_ > 0)
        return static_cast<long>(acknowledgementWaitMs_);
    return maxFd < 0 ? kNoSocketWaitMs : static_cast<long>(kHookIntervalMs);
}

// Waits until curl has something to do, or the wait hook is due. While a data connection
// is being set up (its TLS handshake above all), curl waits on that connection only, though
// the server's reply to the command sent meanwhile (SIZE before a download) may be waiting on
// the control connection, and the server starts its side of the handshake only after the
// command that follows that reply: every TLS download waited a full hook interval for it. So the
// control connection wakes the wait too. When curl does not read it in its next turn (the
// transfer's final reply while data is still coming), the control connection is left out
// of the next wait, so that its unread reply does not turn the wait into a busy loop.
void CurlRequest::Poll(qint64 waitMs) {
    curl_waitfd control{};
    unsigned extra = 0;
    // (A socket this side reset and closed itself is no longer there to wait on.)
    if (openSockets_.size() >= 2 && !std::ranges::count(resetSockets_, openSockets_.front()) &&
        !(controlWoke_ && platform::Readable(openSockets_.front(), 0))) {
        control.fd = openSockets_.front();
        control.events = CURL_WAIT_POLLIN;
        extra = 1;
    }
    curl_multi_poll(multi_, &control, extra, static_cast<int>(waitMs), nullptr);
    controlWoke_ = extra > 0 && (control.revents & CURL_WAIT_POLLIN) != 0;
}

// The wait hook runs about every hook interval meanwhile.
bool CurlRequest::Drive(const std::function<bool()>& enough) {
    QElapsedTimer sinceHook;
    sinceHook.start();
    while (!done_) {
        int stillRunning = 0;
        if (curl_multi_perform(multi_, &stillRunning) != CURLM_OK) {
            done_ = true;
            result_ = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
                done_ = true;
                result_ = msg->data.result;
            }
        }
        if (done_ || (enough && enough()))
            break;
        // The wait ends when the hook is due, so that the window's passes come every
        // interval, not up to two intervals apart.
        const qint64 hookDue = waitHook_ ? kHookIntervalMs - sinceHook.elapsed() : kHookIntervalMs;
        Poll(std::clamp<qint64>(hookDue, 0, PollMilliseconds()));
        if (waitHook_ && sinceHook.elapsed() >= kHookIntervalMs) {
            waitHook_();
            sinceHook.restart();
        }
    }
    return done_;
}

long CurlRequest::ReplyCode() const {
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

QString CurlRequest::Detail() const {
    return QString::fromUtf8(
        errorText_[0] != '\0' || result_ == CURLE_OK ? errorText_ : curl_easy_strerror(result_));
}

void CurlRequest::UseTls(long useSsl, bool systemCheck, const QByteArray& pin) {
    curl_easy_setopt(easy_, CURLOPT_USE_SSL, useSsl);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, systemCheck ? 1L : 0L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, systemCheck ? 2L : 0L);
    curl_easy_setopt(easy_, CURLOPT_PINNEDPUBLICKEY,
                     pin.isEmpty() || systemCheck ? nullptr : pin.constData());
}

bool CurlRequest::NewConnections() {
    CURLM* fresh = curl_multi_init();
    if (fresh == nullptr)
        return false;
    curl_multi_cleanup(multi_);
    multi_ = fresh;
    return true;
}

bool CurlRequest::UseClearData() {
    if (!NewConnections())
        return false;
    curl_easy_setopt(easy_, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_CONTROL));
    return true;
}

std::optional<CertificateIdentity> CurlRequest::Certificate() const {
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr ||
        info->num_of_certs < 1) {
        return CertificateFromDer(sessionCertificate_);
    }
    // The server's own certificate comes first.
    for (const curl_slist* field = info->certinfo[0]; field != nullptr; field = field->next) {
        const QByteArrayView text(field->data);
        if (text.startsWith("Cert:"))
            return CertificateFromPem(text);
    }
    return std::nullopt;
}

void CurlRequest::CheckHostKey(std::function<bool(QByteArrayView key)> check) {
    checkHostKey_ = std::move(check);
    curl_easy_setopt(easy_, CURLOPT_SSH_HOSTKEYFUNCTION, checkHostKey_ ? &OnHostKey : nullptr);
    curl_easy_setopt(easy_, CURLOPT_SSH_HOSTKEYDATA, this);
}

int CurlRequest::OnHostKey(void* self, int, const char* key, size_t length) {
    auto& r = *static_cast<CurlRequest*>(self);
    const bool accepted =
        r.checkHostKey_ && r.checkHostKey_(QByteArrayView(key, static_cast<qsizetype>(length)));
    return accepted ? CURLKHMATCH_OK : CURLKHMATCH_MISMATCH;
}

void CurlRequest::ResetNow(curl_socket_t socket) {
    // curl still holds the socket. Where the reset closed it (Windows), curl closes it later
    // through OnSocketClosing, which then leaves it alone.
    if (platform::ResetNow(socket))
        resetSockets_.push_back(socket);
}

bool CurlRequest::ControlIsEncrypted() const {
    curl_tlssessioninfo* info = nullptr;
    return curl_easy_getinfo(easy_, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info != nullptr &&
           info->internals != nullptr;
}
