#pragma once

#include <functional>
#include <memory>

#include "base/ErrorReport.h"
#include "ftp/FtpSession.h"

class ConnectionSettings;
class Desktop;

// The step numbers under which a command opens its session.
struct SessionSteps {
    int open;         // make the session and prepare it (the "Internet handle")
    int openTest;     // did that work?
    int connect;      // log in with the connection texts
    int connectTest;  // did the login work?
    int message;      // tell the failed login
    int close;        // close the session after a failed login

    // The six steps numbered one after the other (two apart), from `open` on, as the commands of
    // the main window number them.
    static constexpr SessionSteps From(int open) {
        return {open, open + 2, open + 4, open + 6, open + 8, open + 10};
    }
};

enum class SessionResult { NotOpened, NotConnected, Connected };

// Opens and logs in the session of a command with the four connection texts, as every server
// command does. A failed login is told by `tellLoginFailed` and the session is closed again; the
// caller then ends. A port text that does not convert is reported by the guard at the connect
// step and counts as a failed login.
SessionResult OpenSession(StepGuard& guard, const ConnectionSettings& settings,
                          const FtpSessionFactory& makeSession,
                          std::unique_ptr<FtpSession>& session, const SessionSteps& steps,
                          const std::function<void()>& tellLoginFailed);

// The usual telling of a failed login: "Could not connect." titled "Could not connect", with the
// exclamation icon.
void TellCouldNotConnect(Desktop& desktop);
