#pragma once

#include <curl/curl.h>

#include <QByteArray>
#include <QString>

#include "ftp/FtpSession.h"

// What a request that ended tells: curl's result, the server's last reply code (0 when none
// came) and every reply line the server sent for it.
struct RequestOutcome {
    CURLcode result = CURLE_OK;
    long replyCode = 0;
    QByteArray replyLines;
};

// Where the session stands with TLS and its connection when a request ended.
struct SessionState {
    bool connected = false;        // logged in (a request after the login)
    bool tlsAllowed = true;        // the data connections' TLS has not failed in this session yet
    bool loggedInOverTls = false;  // the server accepted AUTH at the login
    bool transferred = false;      // a listing or transfer of this session got through
    bool tlsGaveWay = false;       // the request was already tried again with clear data
};

// What to do about a request that ended.
enum class RetryDecision {
    Fail,                // the outcome stands
    Retry,               // the server had ended the connection: once more, on a new one
    FallBackToClearData  // its data connections' TLS failed: once more, and from now on, with
                         // clear data connections under the encrypted control connection
};

RetryDecision DecideRetry(const RequestOutcome& outcome, const SessionState& session);

// Why the request failed, for the session's failure report.
FtpFailureKind ClassifyFailure(const RequestOutcome& outcome, const SessionState& session);

// The code of the last reply line (e.g. "234"), or an empty text when there was none.
QByteArray LastReplyCode(const QByteArray& replies);
// The last reply line, without its line end; an empty text when there was none.
QString LastReplyLine(const QByteArray& replies);
// Whether any reply line has this code (e.g. "234").
bool HasReplyCode(const QByteArray& replies, const char* code);
