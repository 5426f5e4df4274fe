#pragma once

#include <memory>

#include "ftp/FtpSession.h"
#include "shell/ErrorReport.h"

class ConnectionSettings;
class Desktop;

// The step numbers under which a command opens its session.
struct SessionSteps {
    int open;         // make the session and prepare it (the "Internet handle")
    int openTest;     // did that work?
    int connect;      // log in with the connection texts
    int connectTest;  // did the login work?
    int message;      // "Could not connect."
    int close;        // close the session after a failed login
};

enum class SessionResult { NotOpened, NotConnected, Connected };

// Opens and logs in the session of a command, as every server command does. A failed login is
// told with "Could not connect." (title "Could not connect", exclamation icon) and the session is
// closed again; the caller then ends. A port text that does not convert is reported by the guard
// at the connect step and counts as a failed login.
SessionResult OpenCommandSession(StepGuard& guard, Desktop& desktop,
                                 const ConnectionSettings& settings,
                                 const FtpSessionFactory& makeSession,
                                 std::unique_ptr<FtpSession>& session, const SessionSteps& steps);

// Runs one statement under the guard and tells whether it completed (false: it failed and was
// reported).
template <class F>
bool Completed(StepGuard& guard, int step, F&& statement) {
    bool done = false;
    guard.Run(step, [&] {
        statement();
        done = true;
    });
    return done;
}

// "Done." with the program's title, no icon.
void ShowDone(Desktop& desktop);
