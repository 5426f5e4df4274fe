// The login of a session: how it asks for TLS and checks who answers (ftp/LoginPlan.h), what it
// remembers of the server, and the SFTP login with its host key.
#include "ftp/SessionImpl.h"

using namespace sessionimpl;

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
    if (request.Result() != CURLE_SSL_PINNEDPUBKEYNOTMATCH)
        return std::nullopt;
    if (const auto certificate = request.Certificate())
        return certificate;
    // Schannel tells no certificate it refused for its key. Another attempt takes any
    // certificate and ends at the first reply over TLS, where the session tells it: the greeting
    // of implicit TLS, else the reply to a USER that names no one (curl's anonymous login, so
    // that neither the user's name nor the password reaches the changed server).
    request.UseTls(CURLUSESSL_ALL, false, QByteArray());
    if (!request.NewConnections())
        return std::nullopt;
    Prepare(UrlFor(QString(), true));
    curl_easy_setopt(request.Easy(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(request.Easy(), CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(request.Easy(), CURLOPT_PASSWORD, nullptr);
    request.StopAtCertificate(true);
    Run();
    request.StopAtCertificate(false);
    return request.SessionCertificate();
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
        failure.detail = HostKeyFingerprint(hostKeySeen);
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
