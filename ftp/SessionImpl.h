#pragma once

// The state of one FTP session and the steps its parts share: the login (ftp/Login.cpp) and the
// requests after it (ftp/FtpSession.cpp). Only those two files include this.

#include "ftp/FtpSession.h"

#include <curl/curl.h>

#include <QCryptographicHash>
#include <algorithm>

#include "base/FileNameMatch.h"
#include "base/PartialFile.h"
#include "base/ServerNames.h"
#include "ftp/CurlRequest.h"
#include "ftp/ListingStrategy.h"
#include "ftp/LoginPlan.h"
#include "ftp/PacedUpload.h"
#include "ftp/RetryDecision.h"
#include "ftp/ServerAddress.h"
#include "ftp/ServerIdentity.h"
#include "ftp/Tuning.h"

namespace sessionimpl {

// The host part of the address: IPv6 literals in brackets; anything that would change the
// meaning of the address (a path, a user part, blanks) is refused.
inline std::optional<QByteArray> HostForUrl(const QString& host) {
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
inline bool FitsInCommand(const QString& text) {
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0;
    });
}

}  // namespace sessionimpl

struct FtpSession::Impl {
    FtpTimeouts timeouts;
    CurlRequest request;
    PacedUpload upload{request};
    ListingStrategy listing;
    bool connected = false;
    // TLS is asked for until it failed once in this session; from then on the session is plain.
    bool tlsAllowed = true;
    bool loggedInOverTls = false;  // the server accepted AUTH at the login
    // A listing or transfer of this session got through: its data connections work as they are.
    bool transferred = false;
    // The running request was tried again in plain FTP after its TLS failed.
    bool tlsGaveWay = false;
    QByteArray baseUrl;  // ftp://host:port
    QString entryPath;
    FtpFailure failure;  // why the latest operation failed
    ServerAddress address;
    KnownServers* known = nullptr;
    // The login that stopped at a question, kept for the Connect that follows the user's Yes.
    std::optional<LoginPlan> plan;
    QString planFor;         // the server of `plan` (its key)
    bool answered = false;   // the user said Yes to the question
    QByteArray hostKeySeen;  // SFTP: the SHA-256 of the host key the server showed

    ~Impl() { Close(); }

    class FolderListing;

    void Close() {
        upload.Forget();
        request.Close();
        connected = false;
    }

    QByteArray UrlFor(const QString& path, bool folder) const {
        // An SFTP path relative to the login folder is one below the home folder ("~").
        if (IsSftp() && !path.startsWith(QLatin1Char('/')))
            return request.UrlFor(baseUrl + "/~", path, folder);
        return request.UrlFor(baseUrl, path, folder);
    }

    bool IsSftp() const { return address.scheme == ServerAddress::Scheme::Sftp; }

    bool ConnectFtp();
    bool ConnectSftp();
    void Remember(const std::optional<KnownServer>& entry, bool forget);
    // The certificate the server shows now, read without logging in.
    std::optional<CertificateIdentity> ReadCertificate();
    std::optional<CertificateIdentity> changedCertificate;
    // Ends a login as connected: the entry folder and how listings begin.
    void LoggedIn();

    void Prepare(const QByteArray& url) {
        request.Prepare(url);
        tlsGaveWay = false;
    }

    SessionState State() const {
        return {connected, tlsAllowed, loggedInOverTls, transferred, tlsGaveWay};
    }

    // Whether the request that just ended goes once more: the server had ended the connection
    // meanwhile, or its TLS failed and the session now goes plain.
    bool WorthRetrying() {
        switch (DecideRetry(request.Outcome(), State())) {
            case RetryDecision::Retry:
                return true;
            case RetryDecision::FallBackToClearData:
                if (!request.UseClearData())
                    return false;
                tlsAllowed = false;
                tlsGaveWay = true;
                return true;
            case RetryDecision::Fail:
                break;
        }
        return false;
    }

    // Runs one whole request, and once more when it is worth retrying (`beforeRetry` discards
    // what the first attempt received).
    CURLcode Run(const std::function<void()>& beforeRetry = {}) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt > 0) {
                if (!WorthRetrying())
                    break;
                if (beforeRetry)
                    beforeRetry();
                request.ClearReplyLines();
            }
            request.Start();
            request.Drive(nullptr);
            request.Finish();
        }
        return request.Result();
    }

    // Whether the server offers MLSD, asked with FEAT; a server that refuses FEAT offers none.
    // Empty when FEAT got no answer at all (a server that no longer answers would otherwise make
    // the listing wait its time limit a second time).
    std::optional<bool> AskOffersMlsd() {
        Prepare(UrlFor(QString(), true));
        curl_slist* quote = curl_slist_append(nullptr, "*FEAT");
        curl_easy_setopt(request.Easy(), CURLOPT_NOBODY, 1L);
        curl_easy_setopt(request.Easy(), CURLOPT_QUOTE, quote);
        const CURLcode asked = Run();
        curl_easy_setopt(request.Easy(), CURLOPT_QUOTE, nullptr);
        curl_slist_free_all(quote);
        if (asked != CURLE_OK && LastReplyCode(request.ReplyLines()).isEmpty())
            return std::nullopt;
        return FeaturesOfferMlst(request.ReplyLines());
    }

    // Why the request that just ended failed, from curl's result and the server's replies.
    FtpFailureKind OutcomeKind() const { return ClassifyFailure(request.Outcome(), State()); }

    // Records the failure of the operation, of this kind, with the last request's reply and
    // curl's description, and returns false. Nothing was sent for NotSent: it has neither.
    bool Fail(FtpFailureKind kind) {
        failure = {kind, 0, {}, {}};
        if (kind != FtpFailureKind::NotSent && request.IsOpen()) {
            failure.replyCode = static_cast<int>(request.ReplyCode());
            failure.reply = LastReplyLine(request.ReplyLines());
            failure.detail = request.Detail();
        }
        return false;
    }

    // Records the failure of the operation as the last request's outcome tells it.
    bool Fail() { return Fail(OutcomeKind()); }

    // Records why the pushed upload cannot go on: its source failed, its transfer ended, or
    // there is none open.
    bool FailUpload() {
        if (upload.IsOpen() && upload.SourceFailed())
            return Fail(FtpFailureKind::LocalFile);
        return upload.IsOpen() && request.Done() ? Fail() : Fail(FtpFailureKind::NotSent);
    }

    // A request that cannot be made while an upload is open or before the login, or whose name
    // cannot go into a command.
    bool CannotAsk(const QString& name) const {
        return !connected || upload.IsOpen() || !sessionimpl::FitsInCommand(name);
    }
};
