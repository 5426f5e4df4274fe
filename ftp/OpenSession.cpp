#include "ftp/OpenSession.h"

#include "base/ConnectionSettings.h"
#include "base/Desktop.h"

namespace {
// The question before a login to a server that is no longer what it was: its certificate or host
// key changed (someone may be in the middle), or a former TLS server now offers none. No, the
// default, ends the command as a refused login; Yes goes on.
bool AskToConnectAnyway(Desktop& desktop, const QString& host, const QString& port,
                        const FtpFailure& failure) {
    const QString server = host + QStringLiteral(" (port ") + port + QStringLiteral(")");
    QString text;
    if (failure.kind == FtpFailureKind::TlsGone) {
        text = QStringLiteral("The server ") + server +
               QStringLiteral(
                   " used an encrypted connection last time, but does not offer one "
                   "now.\r\n\r\nWithout it, your user name, password and files cross "
                   "the network unencrypted. Someone may be listening in on this "
                   "connection.\r\n\r\nConnect anyway, without encryption?");
    } else {
        const bool hostKey = failure.detail.startsWith(QLatin1String("SHA256:"));
        const QString what = hostKey ? QStringLiteral("host key") : QStringLiteral("certificate");
        text = QStringLiteral("The ") + what + QStringLiteral(" of the server ") + server +
               QStringLiteral(" has changed since the last connection.");
        if (!failure.detail.isEmpty())
            text += QStringLiteral("\r\n\r\nNew ") + what + QStringLiteral(" (SHA-256):\r\n") +
                    failure.detail;
        text += QStringLiteral(
            "\r\n\r\nSomeone may be listening in on this connection.\r\n\r\n"
            "Connect anyway?");
    }
    return desktop.MessageBox(text, AppTitle(), MsgIcon::Exclamation, MsgButtons::YesNoDefaultNo) ==
           MsgAnswer::Yes;
}
}  // namespace

SessionResult OpenSession(StepGuard& guard, const ConnectionSettings& settings,
                          const FtpSessionFactory& makeSession,
                          std::unique_ptr<FtpSession>& session, const SessionSteps& steps,
                          const std::function<void()>& tellLoginFailed) {
    bool open = false;
    guard.Run(steps.open, [&] {
        session = makeSession();
        open = session && session->Open();
    });
    if (guard.Test(steps.openTest, [&] { return !open; })) {
        session.reset();
        return SessionResult::NotOpened;
    }
    bool connected = false;
    guard.Run(steps.connect, [&] {
        // A server that is no longer what it was stops the login before the password goes; the
        // user decides (each question at most once per login).
        for (int asked = 0; asked <= 2; ++asked) {
            connected = session->Connect(settings.HostName(), settings.Port(), settings.UserName(),
                                         settings.Password());
            const FtpFailure& failure = session->LastFailure();
            if (connected ||
                (failure.kind != FtpFailureKind::ServerChanged &&
                 failure.kind != FtpFailureKind::TlsGone) ||
                !AskToConnectAnyway(guard.GetDesktop(), settings.HostName(), settings.Port(),
                                    failure)) {
                break;
            }
            session->AcceptAnswer();
        }
    });
    if (guard.Test(steps.connectTest, [&] { return !connected; })) {
        guard.Run(steps.message, tellLoginFailed);
        guard.Run(steps.close, [&] { session->Close(); });
        session.reset();
        return SessionResult::NotConnected;
    }
    return SessionResult::Connected;
}

void TellCouldNotConnect(Desktop& desktop) {
    desktop.MessageBox(QStringLiteral("Could not connect."), QStringLiteral("Could not connect"),
                       MsgIcon::Exclamation, MsgButtons::Ok);
}
