#include "ftp/LoginPlan.h"

namespace {
// Each question is asked at most once per login, and each answer leads to one more attempt:
// no login takes more attempts than this.
constexpr int kMostAttempts = 4;
}  // namespace

LoginPlan::LoginPlan(std::optional<KnownServer> known, bool remembering)
    : known_(std::move(known)) {
    if (known_ && known_->kind != KnownServer::Kind::Tls)
        known_.reset();
    attempt_.systemCheck = remembering;
    if (known_) {
        attempt_.tls = Tls::Require;
        attempt_.systemCheck = known_->systemTrusted;
        if (!known_->systemTrusted)
            attempt_.pin = known_->keyPin;
    }
}

LoginPlan::Next LoginPlan::After(Outcome outcome) {
    if (++attempts_ > kMostAttempts)
        return Next::Fail;
    switch (outcome) {
        case Outcome::LoggedIn:
            return Next::Done;
        case Outcome::OtherFailure:
            return Next::Fail;
        case Outcome::TlsRefused:
        case Outcome::HandshakeFailed:
            // A server met before over TLS that no longer does is asked about; a new one whose
            // TLS broke after it accepted AUTH fails as a refused login: it never gets the
            // password in clear.
            if (known_ && !forgotten_) {
                pending_ = Next::AskTlsGone;
                return pending_;
            }
            return Next::Fail;
        case Outcome::KeyChanged:
            // Another key: the system may vouch for the new certificate (a server that moved to
            // one signed by a known authority), which needs no question.
            attempt_.pin.clear();
            attempt_.systemCheck = true;
            return Next::TryAgain;
        case Outcome::NotVouched:
            if (!known_ && attempt_.systemCheck) {
                // Met for the first time: its certificate is trusted on this first use.
                attempt_.systemCheck = false;
                return Next::TryAgain;
            }
            if (known_ && !askedChange_) {
                pending_ = Next::AskCertificateChanged;
                return pending_;
            }
            return Next::Fail;
    }
    return Next::Fail;
}

void LoginPlan::AcceptAnswer() {
    if (pending_ == Next::AskCertificateChanged) {
        askedChange_ = true;
        attempt_.systemCheck = false;
        attempt_.pin.clear();
    } else if (pending_ == Next::AskTlsGone) {
        forgotten_ = true;
        known_.reset();
        attempt_ = Attempt{};
    }
    pending_ = Next::Fail;
}

std::optional<KnownServer> LoginPlan::ToRemember(
    bool overTls, const std::optional<KnownServer>& certificate) const {
    if (!overTls)
        return std::nullopt;
    if (attempt_.systemCheck)
        return KnownServer{KnownServer::Kind::Tls, true, {}, {}};
    return certificate;
}
