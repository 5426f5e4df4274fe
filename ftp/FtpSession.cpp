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

namespace {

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

}  // namespace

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
        return !connected || upload.IsOpen() || !FitsInCommand(name);
    }
};

// The listing's requests, for one folder: each starts from nothing taken (`restart`), as an
// earlier request may have taken part of its listing.
class FtpSession::Impl::FolderListing : public ListingServer {
  public:
    FolderListing(Impl& session, const QString& folder, const std::function<void()>& restart)
        : s_(session), folder_(folder), restart_(restart) {}

    bool Receive(const char* request, ListingReader& reader) override {
        CurlRequest& r = s_.request;
        restart_();
        s_.Prepare(s_.UrlFor(folder_, true));
        curl_easy_setopt(r.Easy(), CURLOPT_CUSTOMREQUEST, request);
        curl_easy_setopt(r.Easy(), CURLOPT_BUFFERSIZE, kListingBuffer);
        // A server that sends a line now and then would otherwise keep the listing, and the
        // window waiting on it, going for ever: the other limits only catch a stalled one.
        curl_easy_setopt(r.Easy(), CURLOPT_TIMEOUT, static_cast<long>(s_.timeouts.listingSeconds));
        r.ReceiveInto(&reader);
        const bool arrived = s_.Run([&] {
            reader.Reset();
            r.ForgetListingCounts();
            restart_();
        }) == CURLE_OK && !r.ReceiveFailed();
        r.ReceiveInto(static_cast<ListingReader*>(nullptr));
        if (arrived)
            reader.Finish();
        return arrived;
    }
    std::optional<bool> AskOffersMlsd() override { return s_.AskOffersMlsd(); }
    bool TooLarge() const override { return s_.request.ReceiveFailed(); }
    qint64 LinesReceived() const override { return s_.request.ListingLines(); }
    FtpFailureKind LastOutcome() const override { return s_.OutcomeKind(); }
    long LastReplyCode() const override { return s_.request.ReplyCode(); }

  private:
    Impl& s_;
    const QString& folder_;
    const std::function<void()>& restart_;
};

FtpSession::FtpSession(FtpTimeouts timeouts) : impl_(std::make_unique<Impl>()) {
    impl_->timeouts = timeouts;
}

FtpSession::~FtpSession() = default;

void FtpSession::SetWaitHook(std::function<void()> hook) {
    impl_->request.SetWaitHook(std::move(hook));
}

bool FtpSession::Open() {
    return impl_->request.Open(impl_->timeouts, &PacedUpload::OnRead, &impl_->upload);
}

bool FtpSession::IsOpen() const {
    return impl_->request.IsOpen();
}

void FtpSession::SetKnownServers(KnownServers* known) {
    impl_->known = known;
}

void FtpSession::AcceptAnswer() {
    impl_->answered = impl_->plan.has_value() || !impl_->hostKeySeen.isEmpty();
}

bool FtpSession::Connect(const QString& host, const QString& portText, const QString& user,
                         const QString& password) {
    const int port = PortFromText(portText);
    Impl& s = *impl_;
    s.failure = {};
    if (!s.request.IsOpen() || s.upload.IsOpen())
        return s.Fail(FtpFailureKind::NotSent);
    s.connected = false;
    const ServerAddress address = AddressOf(host, port);
    const std::optional<QByteArray> hostPart = HostForUrl(address.host);
    // A line break in a text would smuggle a command of its own to the server.
    if (!hostPart || !FitsInCommand(user) || !FitsInCommand(password))
        return s.Fail(FtpFailureKind::NotSent);
    const QString key = KnownServers::Key(address.SchemeName(), address.host, address.port);
    if (key != s.planFor) {
        s.plan.reset();
        s.answered = false;
        s.hostKeySeen.clear();
    }
    s.planFor = key;
    s.address = address;
    s.baseUrl = address.SchemeName().toLatin1() + "://" + *hostPart + ':' +
                QByteArray::number(address.port);
    const QByteArray userText = user.toUtf8();
    const QByteArray passwordText = password.toUtf8();
    CURL* easy = s.request.Easy();
    curl_easy_setopt(easy, CURLOPT_USERNAME, userText.constData());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, passwordText.constData());
    return s.IsSftp() ? s.ConnectSftp() : s.ConnectFtp();
}

namespace {
// How a login attempt ended, as far as trust goes.
LoginPlan::Outcome TrustOutcome(const RequestOutcome& outcome) {
    switch (outcome.result) {
        case CURLE_OK:
            return LoginPlan::Outcome::LoggedIn;
        case CURLE_PEER_FAILED_VERIFICATION:
            return LoginPlan::Outcome::NotVouched;
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return LoginPlan::Outcome::KeyChanged;
        case CURLE_USE_SSL_FAILED:
            // AUTH refused where TLS was required (a refused PROT P after an accepted AUTH is
            // not about trust).
            return HasReplyCode(outcome.replyLines, "234") ? LoginPlan::Outcome::OtherFailure
                                                           : LoginPlan::Outcome::TlsRefused;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            // The connection broke in the TLS handshake that followed AUTH (or, with implicit
            // TLS, the first one).
            return HasReplyCode(outcome.replyLines, "234") || outcome.replyLines.isEmpty()
                       ? LoginPlan::Outcome::HandshakeFailed
                       : LoginPlan::Outcome::OtherFailure;
        default:
            return LoginPlan::Outcome::OtherFailure;
    }
}
}  // namespace

bool FtpSession::Impl::ConnectFtp() {
    const bool implicitTls = address.scheme == ServerAddress::Scheme::Ftps;
    if (!plan) {
        plan.emplace(known != nullptr
                         ? known->Find(address.SchemeName(), address.host, address.port)
                         : std::nullopt,
                     known != nullptr);
    } else if (answered) {
        plan->AcceptAnswer();
    }
    answered = false;
    for (;;) {
        const LoginPlan::Attempt& attempt = plan->Current();
        const bool require = implicitTls || attempt.tls == LoginPlan::Tls::Require;
        request.UseTls(require ? CURLUSESSL_ALL : CURLUSESSL_TRY, attempt.systemCheck, attempt.pin);
        // Each attempt on a connection of its own, with a fresh start for the data's TLS.
        if (!request.NewConnections())
            return Fail(FtpFailureKind::NotSent);
        tlsAllowed = true;
        // The login alone (curl asks PWD with it, always). Whether MLSD is offered is asked only
        // before a listing that needs to know: a connection test, an upload or a download would
        // wait a round trip for nothing.
        Prepare(UrlFor(QString(), true));
        curl_easy_setopt(request.Easy(), CURLOPT_NOBODY, 1L);
        Run();
        const RequestOutcome outcome = request.Outcome();
        const LoginPlan::Outcome trust = TrustOutcome(outcome);
        // A certificate that does not carry the remembered key was read before the login
        // stopped: it is the one to show if the user is asked.
        if (trust == LoginPlan::Outcome::KeyChanged)
            changedCertificate = request.Certificate();
        switch (plan->After(trust)) {
            case LoginPlan::Next::Done: {
                loggedInOverTls = implicitTls || HasReplyCode(outcome.replyLines, "234");
                std::optional<KnownServer> seen;
                if (const auto certificate = request.Certificate())
                    seen = KnownServer{KnownServer::Kind::Tls, false, certificate->sha256,
                                       certificate->keyPin};
                Remember(plan->ToRemember(loggedInOverTls, seen), plan->Forgotten());
                plan.reset();
                LoggedIn();
                return true;
            }
            case LoginPlan::Next::TryAgain:
                continue;
            case LoginPlan::Next::AskCertificateChanged: {
                const auto certificate =
                    changedCertificate ? changedCertificate : ReadCertificate();
                changedCertificate.reset();
                Fail(FtpFailureKind::ServerChanged);
                failure.detail = certificate ? FingerprintText(certificate->sha256) : QString();
                return false;
            }
            case LoginPlan::Next::AskTlsGone:
                return Fail(FtpFailureKind::TlsGone);
            case LoginPlan::Next::Fail:
                plan.reset();
                // A handshake that broke after AUTH was accepted: a refused login, never a plain
                // retry.
                return Fail();
        }
    }
}

std::optional<CertificateIdentity> FtpSession::Impl::ReadCertificate() {
    // A key no certificate carries stops the attempt right after the handshake, before the login,
    // with the certificate read.
    static const QByteArray kNoKey = "sha256//" + QByteArray(32, '\0').toBase64();
    request.UseTls(CURLUSESSL_ALL, false, kNoKey);
    if (!request.NewConnections())
        return std::nullopt;
    Prepare(UrlFor(QString(), true));
    curl_easy_setopt(request.Easy(), CURLOPT_NOBODY, 1L);
    Run();
    return request.Result() == CURLE_SSL_PINNEDPUBKEYNOTMATCH ? request.Certificate()
                                                              : std::nullopt;
}

bool FtpSession::Impl::ConnectSftp() {
    const std::optional<KnownServer> remembered =
        known != nullptr ? known->Find(address.SchemeName(), address.host, address.port)
                         : std::nullopt;
    const bool letIn = answered;
    answered = false;
    // The host key is checked before the password is sent: one remembered must come again,
    // unless the user let the new one in.
    request.CheckHostKey([this, &remembered, letIn](QByteArrayView key) {
        hostKeySeen = QCryptographicHash::hash(key, QCryptographicHash::Sha256);
        return letIn || !remembered || remembered->kind != KnownServer::Kind::Ssh ||
               remembered->sha256 == hostKeySeen;
    });
    hostKeySeen.clear();
    if (!request.NewConnections())
        return Fail(FtpFailureKind::NotSent);
    Prepare(UrlFor(QString(), true));
    curl_easy_setopt(request.Easy(), CURLOPT_NOBODY, 1L);
    Run();
    request.CheckHostKey(nullptr);
    if (request.Result() == CURLE_PEER_FAILED_VERIFICATION && !hostKeySeen.isEmpty()) {
        Fail(FtpFailureKind::ServerChanged);
        failure.detail = QStringLiteral("SHA256:") +
                         QString::fromLatin1(hostKeySeen.toBase64(QByteArray::OmitTrailingEquals));
        return false;
    }
    if (request.Result() != CURLE_OK)
        return Fail();
    if (!hostKeySeen.isEmpty())
        Remember(KnownServer{KnownServer::Kind::Ssh, false, hostKeySeen, {}}, false);
    loggedInOverTls = false;
    tlsAllowed = false;
    LoggedIn();
    listing = ListingStrategy(ListingState::List);
    return true;
}

void FtpSession::Impl::Remember(const std::optional<KnownServer>& entry, bool forget) {
    if (known == nullptr)
        return;
    const QString scheme = address.SchemeName();
    if (forget && !entry)
        known->Forget(scheme, address.host, address.port);
    if (entry && known->Find(scheme, address.host, address.port) != entry)
        known->Remember(scheme, address.host, address.port, *entry);
}

void FtpSession::Impl::LoggedIn() {
    const char* entry = nullptr;
    curl_easy_getinfo(request.Easy(), CURLINFO_FTP_ENTRY_PATH, &entry);
    entryPath = entry != nullptr ? ServerNameText(entry) : QString();
    listing =
        ListingStrategy(InitialListingState(GreetingNamesListOptionsServer(request.ReplyLines())));
    connected = true;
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
    s.failure = {};
    if (s.CannotAsk(folder))
        return s.Fail(FtpFailureKind::NotSent);
    const QString pattern = namePattern.isEmpty() ? QStringLiteral("*") : namePattern;
    const bool sftp = s.IsSftp();
    const auto keep = [&take, &pattern, sftp](FtpEntry&& entry) {
        // A name with a control character in it can neither be shown nor made a local file
        // name faithfully (a NUL cuts it short), nor sent back in a command. An SFTP folder
        // names itself and its parent too.
        if (sftp && (entry.name == u"." || entry.name == u".."))
            return;
        if (!HasControlCharacter(entry.name) && FileNameMatches(pattern, entry.name))
            take(entry);
    };
    Impl::FolderListing server(s, folder, restart);
    switch (s.listing.List(server, keep, wanted)) {
        case ListingResult::Listed:
            s.transferred = true;
            return true;
        case ListingResult::TooLarge:
            return s.Fail(FtpFailureKind::TooLarge);
        case ListingResult::Failed:
            break;
    }
    return s.Fail();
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
    s.failure = {};
    if (s.CannotAsk(remoteName))
        return s.Fail(FtpFailureKind::NotSent);
    PartialFile part(localPath);
    if (!part.Open())
        return s.Fail(FtpFailureKind::LocalFile);
    s.Prepare(s.UrlFor(remoteName, false));
    curl_easy_setopt(s.request.Easy(), CURLOPT_BUFFERSIZE, kDownloadBuffer);
    s.request.ReceiveInto(&part.File());
    const bool arrived =
        s.Run([&part] { part.Restart(); }) == CURLE_OK && !s.request.ReceiveFailed();
    s.request.ReceiveInto(static_cast<QFile*>(nullptr));
    const bool written = part.Close();
    s.transferred = s.transferred || arrived;
    if (arrived && written && part.ReplaceTarget())
        return true;
    return s.Fail(arrived || s.request.ReceiveFailed() ? FtpFailureKind::LocalFile
                                                       : s.OutcomeKind());
}

bool FtpSession::OpenForWrite(const QString& remoteName, UploadSource source) {
    Impl& s = *impl_;
    s.failure = {};
    if (!source || s.CannotAsk(remoteName))
        return s.Fail(FtpFailureKind::NotSent);
    s.Prepare(s.UrlFor(remoteName, false));
    curl_easy_setopt(s.request.Easy(), CURLOPT_UPLOAD, 1L);
    s.upload.Begin(std::move(source));
    // curl asks for the first bytes once the server accepted the file; a refusal ends the
    // request before that.
    for (int attempt = 0; attempt < 2; ++attempt) {
        s.request.Start();
        if (!s.request.Drive([&s] { return s.upload.ReadCalled(); })) {
            s.transferred = true;  // the data connection is up and takes the bytes
            s.upload.AbortAtProgramEnd();
            return true;
        }
        s.request.Finish();
        if (!s.WorthRetrying())
            break;
    }
    s.upload.End();
    return s.Fail();
}

bool FtpSession::Write(qint64 size) {
    Impl& s = *impl_;
    if (!s.upload.IsOpen() || s.request.Done() || s.upload.SourceFailed() || size < 0)
        return s.FailUpload();
    return s.upload.Write(size) || s.FailUpload();
}

bool FtpSession::CloseWrite() {
    Impl& s = *impl_;
    if (!s.upload.IsOpen())
        return s.FailUpload();
    bool ok = !s.request.Done() && !s.upload.SourceFailed();
    if (ok)
        ok = s.upload.SendRest();
    if (!ok)
        s.FailUpload();
    if (s.upload.SourceFailed()) {
        s.upload.Abort();
        return false;
    }
    s.upload.End();
    return ok;
}

void FtpSession::AbortWrite() {
    if (impl_->upload.IsOpen())
        impl_->upload.Abort();
}

QString FtpSession::CurrentDirectory() {
    return impl_->connected ? impl_->entryPath : QString();
}

const FtpFailure& FtpSession::LastFailure() const {
    return impl_->failure;
}

bool ListingDidNotArrive(const FtpFailure& failure) {
    return failure.kind != FtpFailureKind::None && failure.kind != FtpFailureKind::Refused &&
           failure.kind != FtpFailureKind::NotSent;
}

bool HasControlCharacter(QStringView name) {
    return std::any_of(name.cbegin(), name.cend(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

FtpSessionFactory MakeFtpSessionFactory(std::function<void()> waitHook, FtpTimeouts timeouts) {
    // libcurl and OpenSSL set themselves up (OpenSSL reads its configuration file) when the
    // program wires its commands, not inside the user's first command.
    CurlGlobalInit();
    return [waitHook = std::move(waitHook), timeouts] {
        auto session = std::make_unique<FtpSession>(timeouts);
        session->SetWaitHook(waitHook);
        return session;
    };
}
