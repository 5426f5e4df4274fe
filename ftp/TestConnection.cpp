#include "ftp/TestConnection.h"

#include "base/ErrorReport.h"
#include "ftp/OpenSession.h"

void command::TestConnection(Desktop& desktop, const ConnectionSettings& settings,
                             const FtpSessionFactory& sessions) {
    StepGuard guard(desktop, Location(u"Form1.PushButton9_Click"));
    const auto tell = [&desktop](const char* text) {
        desktop.MessageBox(QString::fromLatin1(text), AppTitle(), MsgIcon::None, MsgButtons::Ok);
    };
    std::unique_ptr<FtpSession> session;
    guard.Run(100, [] {});  // every session is passive; nothing to choose
    const SessionResult opened =
        OpenSession(guard, settings, sessions, session, SessionSteps::From(102),
                    [&] { tell("Could not connect."); });
    if (opened == SessionResult::NotOpened) {
        guard.Run(116, [&] { tell("Connection to service failed!"); });
        return;
    }
    if (opened == SessionResult::NotConnected) {
        return;
    }
    guard.Run(114, [&] {
        tell("Connection OK.");
        session->Close();
    });
}
