#include "ftp/RetryDecision.h"

#include <QList>

namespace {

// A server that ended an idle control connection answers the next command with 421; curl takes
// a new connection (and logs in again) for the request after that one.
bool ServerEndedTheConnection(const RequestOutcome& outcome) {
    return outcome.result != CURLE_OK && outcome.replyCode == 421;
}

// How the first data connection of a session fails when its TLS does not work. curl reports the
// broken handshake (or a connection that ends while curl reads or writes its TLS records); when
// that happens on a connection made after EPSV, curl takes it for a failed EPSV, tries PASV and
// misreads the reply still due to another command ("weird PASV reply"). The server's answer to
// the broken handshake (522) lands on whichever command comes next.
bool DataTlsFailed(const RequestOutcome& outcome) {
    const CURLcode result = outcome.result;
    return result == CURLE_SSL_CONNECT_ERROR || result == CURLE_RECV_ERROR ||
           result == CURLE_SEND_ERROR || result == CURLE_FTP_WEIRD_PASV_REPLY ||
           HasReplyCode(outcome.replyLines, "522");
}

// The data connection's TLS handshake itself failed (see DataTlsFailed for how that shows).
bool DataHandshakeFailed(const RequestOutcome& outcome) {
    return outcome.result == CURLE_SSL_CONNECT_ERROR ||
           outcome.result == CURLE_FTP_WEIRD_PASV_REPLY || HasReplyCode(outcome.replyLines, "522");
}

// A server that logged in over TLS but whose data connections' TLS fails at the first listing or
// transfer (PROT P accepted, the data handshake broken: pyftpdlib's own TLS handler meets curl's
// early handshake that way) goes on with clear data connections, its control connection still
// encrypted, so that the password never crosses in clear. A control connection whose TLS broke
// after the server accepted AUTH is no reason: that login fails. Nor is a refused login or
// command, or a failure after a data connection of the session worked.
bool DataTlsGivesWay(const RequestOutcome& outcome, const SessionState& session) {
    if (!session.tlsAllowed || outcome.result == CURLE_OK || !session.connected ||
        !session.loggedInOverTls) {
        return false;
    }
    // pyftpdlib's own handler lets the early handshake through now and then, so a handshake that
    // fails after one worked is a reason too; a connection that ends in the middle is one only
    // before any worked (after, it is a broken connection, not a broken TLS).
    return session.transferred ? DataHandshakeFailed(outcome) : DataTlsFailed(outcome);
}

}  // namespace

RetryDecision DecideRetry(const RequestOutcome& outcome, const SessionState& session) {
    if (ServerEndedTheConnection(outcome))
        return RetryDecision::Retry;
    if (DataTlsGivesWay(outcome, session))
        return RetryDecision::FallBackToClearData;
    return RetryDecision::Fail;
}

FtpFailureKind ClassifyFailure(const RequestOutcome& outcome, const SessionState& session) {
    const CURLcode result = outcome.result;
    if (result == CURLE_OPERATION_TIMEDOUT)
        return FtpFailureKind::TimedOut;
    if (result == CURLE_LOGIN_DENIED) {
        // A logged-in session logs in again only when the server had ended its connection or its
        // TLS failed: a refusal then says nothing about the request. A server that refuses the
        // plain login after its TLS failed wants TLS.
        if (!session.connected)
            return FtpFailureKind::Refused;
        return session.tlsAllowed ? FtpFailureKind::NoConnection : FtpFailureKind::TlsFailed;
    }
    // The plain retry after a failed TLS did not get through either; a broken data handshake also
    // shows as a failed EPSV or PASV, and the server's answer to it (522) may land on any later
    // command.
    if (session.tlsGaveWay || result == CURLE_SSL_CONNECT_ERROR || result == CURLE_USE_SSL_FAILED ||
        HasReplyCode(outcome.replyLines, "522")) {
        return FtpFailureKind::TlsFailed;
    }
    switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_FTP_CANT_GET_HOST:
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_WEIRD_227_FORMAT:
        case CURLE_FTP_ACCEPT_FAILED:
            return FtpFailureKind::NoConnection;
        default:
            break;
    }
    const long code = outcome.replyCode;
    if (code == 425)  // the server could not open the data connection
        return FtpFailureKind::NoConnection;
    if (code == 421)  // the server ended the connection
        return FtpFailureKind::ConnectionLost;
    if (code >= 400) {
        // After the server's go-ahead (150, 125) the transfer had begun: an error reply then ends
        // it, whatever the request was.
        const bool began =
            HasReplyCode(outcome.replyLines, "150") || HasReplyCode(outcome.replyLines, "125");
        return began ? FtpFailureKind::Aborted : FtpFailureKind::Refused;
    }
    return FtpFailureKind::ConnectionLost;
}

QByteArray LastReplyCode(const QByteArray& replies) {
    const QList<QByteArray> lines = replies.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->size() >= 3)
            return line->left(3);
    }
    return {};
}

QString LastReplyLine(const QByteArray& replies) {
    const QByteArray lines = replies.trimmed();
    return QString::fromUtf8(lines.mid(lines.lastIndexOf('\n') + 1).trimmed());
}

bool HasReplyCode(const QByteArray& replies, const char* code) {
    return replies.startsWith(code) || replies.contains(QByteArray("\n") + code);
}
