#include "ftp/FtpSession.h"

#include <curl/curl.h>

#include <algorithm>

#include "base/FileNameMatch.h"
#include "base/PartialFile.h"
#include "base/ServerNames.h"
#include "ftp/CurlRequest.h"
#include "ftp/ListingStrategy.h"
#include "ftp/PacedUpload.h"
#include "ftp/RetryDecision.h"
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

    ~Impl() { Close(); }

    class FolderListing;

    void Close() {
        upload.Forget();
        request.Close();
        connected = false;
    }

    QByteArray UrlFor(const QString& path, bool folder) const {
        return request.UrlFor(baseUrl, path, folder);
    }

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
            case RetryDecision::FallBackToPlain:
                if (!request.UsePlainFtp())
                    return false;
                tlsAllowed = false;
                loggedInOverTls = false;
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

bool FtpSession::Connect(const QString& host, const QString& portText, const QString& user,
                         const QString& password) {
    const int port = PortFromText(portText);
    Impl& s = *impl_;
    s.failure = {};
    if (!s.request.IsOpen() || s.upload.IsOpen())
        return s.Fail(FtpFailureKind::NotSent);
    s.connected = false;
    const std::optional<QByteArray> hostPart = HostForUrl(host);
    // A line break in a text would smuggle a command of its own to the server.
    if (!hostPart || !FitsInCommand(user) || !FitsInCommand(password))
        return s.Fail(FtpFailureKind::NotSent);
    s.baseUrl = "ftp://" + *hostPart + ':' + QByteArray::number(port);
    const QByteArray userText = user.toUtf8();
    const QByteArray passwordText = password.toUtf8();
    CURL* easy = s.request.Easy();
    curl_easy_setopt(easy, CURLOPT_USERNAME, userText.constData());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, passwordText.constData());
    // The login alone (curl asks PWD with it, always). Whether MLSD is offered is asked only
    // before a listing that needs to know: a connection test, an upload or a download would wait
    // a round trip for nothing.
    s.Prepare(s.UrlFor(QString(), true));
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    if (s.Run() != CURLE_OK)
        return s.Fail();
    const char* entry = nullptr;
    curl_easy_getinfo(easy, CURLINFO_FTP_ENTRY_PATH, &entry);
    s.entryPath = entry != nullptr ? ServerNameText(entry) : QString();
    s.loggedInOverTls = s.tlsAllowed && HasReplyCode(s.request.ReplyLines(), "234");
    s.listing = ListingStrategy(
        InitialListingState(GreetingNamesListOptionsServer(s.request.ReplyLines())));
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
    s.failure = {};
    if (s.CannotAsk(folder))
        return s.Fail(FtpFailureKind::NotSent);
    const QString pattern = namePattern.isEmpty() ? QStringLiteral("*") : namePattern;
    const auto keep = [&take, &pattern](FtpEntry&& entry) {
        // A name with a control character in it can neither be shown nor made a local file
        // name faithfully (a NUL cuts it short), nor sent back in a command.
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
