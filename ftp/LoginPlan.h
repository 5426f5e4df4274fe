#pragma once

#include <QByteArray>
#include <optional>

#include "base/KnownServers.h"

// How an FTP login asks for TLS and checks who answers, from what is remembered of the server,
// and what each way a login attempt ends leads to. The password is sent only once the server has
// proved to be the one remembered (or the system vouches for its certificate, or it is met for
// the first time); once a server has accepted AUTH it never crosses in clear.
class LoginPlan {
  public:
    // How one attempt asks for TLS.
    enum class Tls {
        Offer,    // asked for; a server that refuses AUTH is used in plain FTP
        Require,  // a remembered TLS server: a refusal ends the attempt before the login
    };
    struct Attempt {
        Tls tls = Tls::Offer;
        bool systemCheck = true;  // the system's trusted roots must vouch for the certificate
        QByteArray pin;           // else, when set: the public key the certificate must carry
    };
    // How an attempt ended, as far as trust goes.
    enum class Outcome {
        LoggedIn,
        NotVouched,       // the system does not vouch for the certificate (before the login)
        KeyChanged,       // the certificate does not carry the remembered key (before the login)
        TlsRefused,       // TLS was required and the server refused AUTH (before the login)
        HandshakeFailed,  // the server accepted AUTH, then its TLS failed (before the login)
        OtherFailure,     // refused login, no connection, time limits: not about trust
    };
    enum class Next {
        Done,                   // logged in
        TryAgain,               // make Current() the next attempt
        AskCertificateChanged,  // ask the user; Yes: AcceptAnswer(), then TryAgain
        AskTlsGone,             // ask the user; Yes: AcceptAnswer(), then TryAgain
        Fail,                   // the login failed (told as a refused login)
    };

    // `remembering`: what the login finds is remembered. Without, a new server's certificate is
    // not put to the system's check first (nothing would come of its answer).
    explicit LoginPlan(std::optional<KnownServer> known, bool remembering = true);

    const Attempt& Current() const { return attempt_; }
    Next After(Outcome outcome);
    // The user answered Yes to the question After() asked.
    void AcceptAnswer();

    // What to remember once logged in, from the certificate the last attempt met (nothing when
    // it was plain FTP, or the certificate could not be read: then nothing changes). A
    // certificate that the system vouched for is remembered as such.
    std::optional<KnownServer> ToRemember(bool overTls,
                                          const std::optional<KnownServer>& certificate) const;
    // The remembered entry is to be dropped (the user let a former TLS server go plain).
    bool Forgotten() const { return forgotten_; }

  private:
    std::optional<KnownServer> known_;
    Attempt attempt_;
    int attempts_ = 0;
    bool askedChange_ = false;
    bool forgotten_ = false;
    Next pending_ = Next::Fail;
};
