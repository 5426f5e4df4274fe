/*
 * Public operations mostly follow one pattern: clear `failure`, refuse with NotSent when
 * `CannotAsk` turns the name down, prepare a curl request for the name's URL, run it with a
 * callback for when it starts over, then record the outcome through `Fail`. Listings do not run
 * their own request: `FolderListing` is handed to `listing.List` as its `ListingServer`, and that
 * calls `Receive` once for each command it tries. An upload must go `OpenForWrite`, then `Write`
 * any number of times, then `CloseWrite` or `AbortWrite`.
 */
#include "ftp/FtpSession.h"

#include "ftp/SessionImpl.h"

using namespace sessionimpl;

// The listing's requests, for one folder: each starts from nothing taken (`restart`), as an
// earlier request may have taken part of its listing.
class FtpSession::Impl::FolderListing : public ListingServer {
  public:
    // The folder and the restart callback are held by reference, so this object must not outlive
    // the `ListEach` call that builds it on its stack.
    FolderListing(Impl& session, const QString& folder, const std::function<void()>& restart)
        : s_(session), folder_(folder), restart_(restart) {}

    bool Receive(const char* request, ListingReader& reader) override {
        CurlRequest& r = s_.request;
        // Called before the request is even prepared, so entries that an earlier command of the
        // same listing handed over are dropped first.
        restart_();
        s_.Prepare(s_.UrlFor(folder_, true));
        curl_easy_setopt(r.Easy(), CURLOPT_CUSTOMREQUEST, request);
        curl_easy_setopt(r.Easy(), CURLOPT_BUFFERSIZE, kListingBuffer);
        // A server that sends a line now and then would otherwise keep the listing, and the
        // window waiting on it, going for ever: the other limits only catch a stalled one.
        curl_easy_setopt(r.Easy(), CURLOPT_TIMEOUT, static_cast<long>(s_.timeouts.listingSeconds));
        r.ReceiveInto(&reader);
        // The callback runs when the request starts over; it clears the half-read line, the line
        // counts and the caller's entries so that nothing is counted twice.
        const bool arrived = s_.Run([&] {
            reader.Reset();
            r.ForgetListingCounts();
            restart_();
        }) == CURLE_OK && !r.ReceiveFailed();
        // The request stops pointing at `reader`, which belongs to the caller and may be gone once
        // this returns.
        r.ReceiveInto(static_cast<ListingReader*>(nullptr));
        // The unterminated last line is parsed only for a listing that arrived whole; a cut-off
        // one would give a truncated name.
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

// The timeouts are kept in `Impl`; `Open` passes them to the request and `Receive` reads
// `listingSeconds` from them.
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
    // An empty pattern means every name.
    const QString pattern = namePattern.isEmpty() ? QStringLiteral("*") : namePattern;
    const bool sftp = s.IsSftp();
    // Entries turned down here never reach `take`; for example "a\tb" is dropped for its tab, and
    // on SFTP so are "." and "..".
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
    // `Failed` leaves the switch and ends in the plain `Fail()` below, with no kind given here.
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
    // A retried download truncates the part file through `Restart` rather than appending to the
    // bytes of the broken attempt.
    const bool arrived =
        s.Run([&part] { part.Restart(); }) == CURLE_OK && !s.request.ReceiveFailed();
    s.request.ReceiveInto(static_cast<QFile*>(nullptr));
    const bool written = part.Close();
    // `transferred` is only ever set here, never cleared: once anything arrived in this session it
    // stays true.
    s.transferred = s.transferred || arrived;
    if (arrived && written && part.ReplaceTarget())
        return true;
    // Once bytes arrived, or the receive itself failed, the failure counts as the local file's;
    // otherwise the request's own outcome decides the kind.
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
    // Nothing is sent when no upload is open, the request already ended, the source failed, or the
    // size is negative.
    if (!s.upload.IsOpen() || s.request.Done() || s.upload.SourceFailed() || size < 0)
        return s.FailUpload();
    return s.upload.Write(size) || s.FailUpload();
}

bool FtpSession::CloseWrite() {
    Impl& s = *impl_;
    if (!s.upload.IsOpen())
        return s.FailUpload();
    // The rest is sent only while the request still runs and the source is fine; a source failure
    // aborts instead of ending, so the server is told not to keep the part it received.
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
    // Every other kind counts as not arrived, for example TooLarge, TimedOut or ConnectionLost.
    return failure.kind != FtpFailureKind::None && failure.kind != FtpFailureKind::Refused &&
           failure.kind != FtpFailureKind::NotSent;
}

bool HasControlCharacter(QStringView name) {
    // Compares UTF-16 code units: U+0009 and U+007F count, while U+0085 and every character above
    // U+007F do not.
    return std::any_of(name.cbegin(), name.cend(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

void PrepareFtpSessions() {
    CurlGlobalInit();
}

FtpSessionFactory MakeFtpSessionFactory(std::function<void()> waitHook, FtpTimeouts timeouts) {
    // Each call makes a new session with the same time limits and its own copy of the wait hook.
    return [waitHook = std::move(waitHook), timeouts] {
        auto session = std::make_unique<FtpSession>(timeouts);
        session->SetWaitHook(waitHook);
        return session;
    };
}
