/*
 * Opens and logs in a command's session, running each stage through the guard under its own
 * SessionSteps number, and shows the shared "Done." box. Any failure resets the caller's session
 * pointer, so a caller told NotOpened or NotConnected holds no session.
 */
#include "transfer/CommandSession.h"

#include "shell/ConnectionSettings.h"
#include "shell/Desktop.h"

SessionResult OpenCommandSession(StepGuard& guard, Desktop& desktop,
                                 const ConnectionSettings& settings,
                                 const FtpSessionFactory& makeSession,
                                 std::unique_ptr<FtpSession>& session, const SessionSteps& steps) {
    bool open = false;
    guard.Run(steps.open, [&] {
        session = makeSession();
        // A null session from the factory, or a statement the guard reports as failed, leaves open
        // false.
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
        guard.Run(steps.message, [&] {
            desktop.MessageBox(QStringLiteral("Could not connect."),
                               QStringLiteral("Could not connect"), MsgIcon::Exclamation,
                               MsgButtons::Ok);
        });
        // The session was opened even though the login failed, so it is closed before the pointer
        // is reset.
        guard.Run(steps.close, [&] { session->Close(); });
        session.reset();
        return SessionResult::NotConnected;
    }
    return SessionResult::Connected;
}

void ShowDone(Desktop& desktop) {
    desktop.MessageBox(QStringLiteral("Done."), AppTitle(), MsgIcon::None, MsgButtons::Ok);
}
