/*
 * Tests the connection settings once: it makes a session from the factory, opens it, logs in with
 * host, port, user name and password, and tells the outcome in one message box. Each step runs
 * through the guard under its own number, and the branches are decided by the guard's Test.
 */
#include "ftp/ConnectionTest.h"

#include "shell/ErrorReport.h"

void PushButton9_Click(Desktop& desktop, const ConnectionSettings& settings,
                       const FtpSessionFactory& sessions) {
    StepGuard guard(desktop, QStringLiteral("in Velmora11/7/2013.Form1.PushButton9_Click "));
    const auto tell = [&desktop](const char* text) {
        desktop.MessageBox(QString::fromLatin1(text), AppTitle(), MsgIcon::None, MsgButtons::Ok);
    };
    std::unique_ptr<FtpSession> session;
    guard.Run(100, [] {});  // every session is passive; nothing to choose
    guard.Run(102, [&] {
        session = sessions();
        session->Open();
    });
    // This covers both a factory that gave no session and a session that did not open; no Close is
    // called then.
    if (guard.Test(104, [&] { return !session || !session->IsOpen(); })) {
        guard.Run(116, [&] { tell("Connection to service failed!"); });
        return;
    }
    bool connected = false;
    guard.Run(106, [&] {
        connected = session->Connect(settings.HostName(), settings.Port(), settings.UserName(),
                                     settings.Password());
    });
    if (guard.Test(108, [&] { return !connected; })) {
        guard.Run(110, [&] { tell("Could not connect."); });
        // The session opened above is closed even when the login failed.
        guard.Run(112, [&] { session->Close(); });
        return;
    }
    guard.Run(114, [&] {
        tell("Connection OK.");
        session->Close();
    });
}
