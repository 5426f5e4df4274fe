#pragma once

#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "ftp/FtpSession.h"
#include "ftp/RetryDecision.h"
#include "ftp/ServerIdentity.h"

class QFile;

// Sets libcurl up once for the program (its TLS library reads its configuration then).
void CurlGlobalInit();

// One curl easy handle driven through a multi handle: the requests of a session, one at a time,
// each prepared, started, driven until it ends (or the caller has enough) and finished. The
// server's reply lines and the sockets curl holds are kept for the running request; received
// bytes go to a listing reader or a file.
class CurlRequest {
  public:
    CurlRequest() = default;
    ~CurlRequest();
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    // Makes the handles with the options every request shares. `onRead` gives an upload's bytes.
    bool Open(const FtpTimeouts& timeouts, curl_read_callback onRead, void* readData);
    bool IsOpen() const { return easy_ != nullptr; }
    // Abandons a running request and closes every connection.
    void Close();
    CURL* Easy() const { return easy_; }

    // Called about every 50 ms while a request waits on the network.
    void SetWaitHook(std::function<void()> hook) { waitHook_ = std::move(hook); }
    const std::function<void()>& WaitHook() const { return waitHook_; }

    // The address of a remote path below `baseUrl` (ftp://host:port), relative to the login
    // folder or absolute (starting with "/"), each segment escaped; folder addresses end with "/".
    QByteArray UrlFor(const QByteArray& baseUrl, const QString& path, bool folder) const;

    // Sets the options that differ between requests to a plain request for `url`, with nothing
    // received yet.
    void Prepare(const QByteArray& url);
    void Start();
    void Finish();
    // Lets curl work until the request has ended or `enough` holds. True when the request ended.
    bool Drive(const std::function<bool()>& enough);
    // Forgets the reply lines of an attempt that is tried again.
    void ClearReplyLines() { replyLines_.clear(); }

    bool Running() const { return running_; }
    bool Done() const { return done_; }
    CURLcode Result() const { return result_; }
    long ReplyCode() const;
    const QByteArray& ReplyLines() const { return replyLines_; }
    RequestOutcome Outcome() const { return {result_, ReplyCode(), replyLines_}; }
    // curl's description of the request's failure.
    QString Detail() const;

    // How the next login asks for TLS (CURLUSESSL_*) and checks the certificate: by the system's
    // trusted roots, else (when `pin` is set) by the public key it must carry, else not at all.
    void UseTls(long useSsl, bool systemCheck, const QByteArray& pin);
    // Closes the connections curl keeps (with the multi handle that holds them), so that the next
    // request logs in anew. False when no new multi handle could be made.
    bool NewConnections();
    // The session's data connections go unencrypted from now on, its control connection stays
    // encrypted: the next request logs in anew (over TLS) and asks for clear data.
    bool UseClearData();
    // The certificate the last TLS handshake met, where it can be read.
    std::optional<CertificateIdentity> Certificate() const;
    // With `stop`, the next request ends at the first reply that arrives over TLS, once the
    // server's certificate is read from the TLS session: before the login goes on.
    void StopAtCertificate(bool stop) { stopAtCertificate_ = stop; }
    // The certificate the running (or last) request's TLS session told at its first reply over
    // TLS, where curl's own information can stay empty (Schannel); nothing elsewhere.
    std::optional<CertificateIdentity> SessionCertificate() const {
        return CertificateFromDer(sessionCertificate_);
    }
    // Decides on an SFTP server's host key (its type and the key as the server sent it) before
    // the login: true lets the login go on.
    void CheckHostKey(std::function<bool(QByteArrayView key)> check);

    // Where the received bytes go (neither: the request fails when bytes come).
    void ReceiveInto(ListingReader* listing) { sinkListing_ = listing; }
    void ReceiveInto(QFile* file) { sinkFile_ = file; }
    // The bytes could not be taken: the file could not be written, or the listing passed its
    // limits.
    bool ReceiveFailed() const { return sinkFailed_; }
    qint64 ListingLines() const { return sinkLines_; }
    void ForgetListingCounts() { sinkBytes_ = sinkLines_ = 0; }

    // The control connection, and the data connection while a transfer runs (curl names no
    // socket of a request while it runs, so they are tracked as curl opens and closes them).
    bool HasDataConnection() const { return openSockets_.size() >= 2; }
    curl_socket_t ControlSocket() const { return openSockets_.front(); }
    curl_socket_t DataSocket() const { return openSockets_.back(); }
    // Resets a connection now: nothing more is sent on it, neither by this side nor by curl.
    void ResetNow(curl_socket_t socket);
    // Whether the running request's control connection is encrypted (curl holds a TLS session
    // for it).
    bool ControlIsEncrypted() const;
    // The network wait while an upload only waits for the system to send its bytes (0: none).
    void SetAcknowledgementWait(qint64 ms) { acknowledgementWaitMs_ = ms; }
    qint64 AcknowledgementWait() const { return acknowledgementWaitMs_; }

  private:
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);
    static size_t OnReply(char* data, size_t size, size_t count, void* self);
    static int OnSocketOpened(void* self, curl_socket_t socket, curlsocktype);
    static int OnSocketClosing(void* self, curl_socket_t socket);
    static int OnHostKey(void* self, int type, const char* key, size_t length);
    long PollMilliseconds() const;
    void Poll(qint64 waitMs);

    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    std::function<void()> waitHook_;
    bool running_ = false;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
    char errorText_[CURL_ERROR_SIZE] = {};
    QByteArray replyLines_;  // the server's replies of the running request
    // The server's certificate (DER) as the running request's TLS session tells it, read at its
    // first reply over TLS; only where curl's own certificate information can stay empty.
    QByteArray sessionCertificate_;
    bool stopAtCertificate_ = false;

    // Where the bytes of the running request go: a listing is read as it arrives.
    ListingReader* sinkListing_ = nullptr;
    QFile* sinkFile_ = nullptr;
    bool sinkFailed_ = false;
    qint64 sinkBytes_ = 0;  // bytes of the listing being received
    qint64 sinkLines_ = 0;  // line ends seen in the listing being received

    // The sockets curl holds open, oldest first: the control connection, then a data connection
    // while a transfer runs.
    std::vector<curl_socket_t> openSockets_;
    // Sockets this side closed itself to reset their connection (Windows), which curl must not
    // close a second time.
    std::vector<curl_socket_t> resetSockets_;
    bool controlWoke_ = false;  // the last wait ended because the control connection had data
    qint64 acknowledgementWaitMs_ = 0;
    std::function<bool(QByteArrayView key)> checkHostKey_;
};
