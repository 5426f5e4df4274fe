#include "ftp/OpenSession.h"

#include "base/ConnectionSettings.h"
#include "base/Desktop.h"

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
        connected = session->Connect(settings.HostName(), settings.Port(), settings.UserName(),
                                     settings.Password());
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
