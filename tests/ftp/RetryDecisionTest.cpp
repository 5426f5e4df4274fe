/*
 * Checks DecideRetry and ClassifyFailure on the same RequestOutcome (curl result, last reply code,
 * raw control replies) and SessionState against one table: whether to retry, whether to fall back
 * to clear data connections, and how to name the failure. The same curl code can lead to different
 * answers depending on the session. For example, CURLE_SSL_CONNECT_ERROR fails outright while
 * logging in, but falls back to clear data once logged in over TLS. A second test checks the
 * helpers that read the reply text.
 */
#include "ftp/RetryDecision.h"

#include <gtest/gtest.h>

namespace {

// The session's standing when a request ended: before the login, logged in over TLS with no
// data connection through yet, after one got through, and after TLS already gave way.
constexpr SessionState kLoggingIn{false, true, false, false, false};
// Each constant sets SessionState's five flags in field order; this one differs from kPlainLogin
// only in the third flag.
constexpr SessionState kTlsLogin{true, true, true, false, false};
// Differs from kTlsLogin only in the fourth flag, which decides between Fail and fallback for a
// broken data read.
constexpr SessionState kTlsTransferred{true, true, true, true, false};
constexpr SessionState kPlainLogin{true, true, false, false, false};
constexpr SessionState kWentPlain{true, false, false, false, false};
// Differs from kWentPlain only in the fifth flag; both expect every failure to be named TlsFailed.
constexpr SessionState kRetriedPlain{true, false, false, false, true};

TEST(RetryDecision, DecidesRetryAndFallbackAndNamesTheFailure) {
    struct Case {
        const char* what;
        CURLcode result;
        // 0 where no reply came, paired with empty reply text.
        long replyCode;
        // Kept in full because some cases turn on an earlier line, such as a 522 before the final
        // 213.
        const char* replies;
        SessionState session;
        RetryDecision decision;
        FtpFailureKind kind;
    };
    // Going by the table, once a session has gone plain even a 530 refusal is named TlsFailed,
    // while the same 530 on a TLS reconnect is NoConnection.
    const Case cases[] = {
        {"idle connection ended", CURLE_QUOTE_ERROR, 421, "421 Timeout.\r\n", kTlsTransferred,
         RetryDecision::Retry, FtpFailureKind::ConnectionLost},
        {"handshake broke at login: never plain", CURLE_SSL_CONNECT_ERROR, 234,
         "220 Hi\r\n234 AUTH ok\r\n", kLoggingIn, RetryDecision::Fail, FtpFailureKind::TlsFailed},
        {"plain server refuses login", CURLE_LOGIN_DENIED, 530, "220 Hi\r\n530 No.\r\n", kLoggingIn,
         RetryDecision::Fail, FtpFailureKind::Refused},
        {"login over TLS refused", CURLE_LOGIN_DENIED, 530, "234 ok\r\n530 No.\r\n", kLoggingIn,
         RetryDecision::Fail, FtpFailureKind::Refused},
        {"first data TLS broke", CURLE_SSL_CONNECT_ERROR, 150, "150 Here.\r\n", kTlsLogin,
         RetryDecision::FallBackToClearData, FtpFailureKind::TlsFailed},
        {"data TLS misread as PASV", CURLE_FTP_WEIRD_PASV_REPLY, 229, "229 EPSV\r\n", kTlsLogin,
         RetryDecision::FallBackToClearData, FtpFailureKind::NoConnection},
        {"522 on a later command", CURLE_QUOTE_ERROR, 213, "522 Data TLS.\r\n213 5\r\n", kTlsLogin,
         RetryDecision::FallBackToClearData, FtpFailureKind::TlsFailed},
        {"data broke after one worked", CURLE_RECV_ERROR, 150, "150 Here.\r\n", kTlsTransferred,
         RetryDecision::Fail, FtpFailureKind::ConnectionLost},
        {"data handshake failed after one worked", CURLE_SSL_CONNECT_ERROR, 227, "227 PASV\r\n",
         kTlsTransferred, RetryDecision::FallBackToClearData, FtpFailureKind::TlsFailed},
        {"data broke on plain login", CURLE_RECV_ERROR, 150, "150 Here.\r\n", kPlainLogin,
         RetryDecision::Fail, FtpFailureKind::ConnectionLost},
        {"TLS failed once already", CURLE_SSL_CONNECT_ERROR, 0, "", kWentPlain, RetryDecision::Fail,
         FtpFailureKind::TlsFailed},
        {"plain retry failed too", CURLE_COULDNT_CONNECT, 0, "", kRetriedPlain, RetryDecision::Fail,
         FtpFailureKind::TlsFailed},
        {"login refused after going plain", CURLE_LOGIN_DENIED, 530, "530 TLS required.\r\n",
         kWentPlain, RetryDecision::Fail, FtpFailureKind::TlsFailed},
        {"login refused on reconnect", CURLE_LOGIN_DENIED, 530, "530 No.\r\n", kTlsTransferred,
         RetryDecision::Fail, FtpFailureKind::NoConnection},
        {"timed out", CURLE_OPERATION_TIMEDOUT, 0, "", kTlsLogin, RetryDecision::Fail,
         FtpFailureKind::TimedOut},
        {"unknown host", CURLE_COULDNT_RESOLVE_HOST, 0, "", kLoggingIn, RetryDecision::Fail,
         FtpFailureKind::NoConnection},
        {"no data connection", CURLE_FTP_ACCEPT_FAILED, 425, "425 Can't.\r\n", kPlainLogin,
         RetryDecision::Fail, FtpFailureKind::NoConnection},
        {"425 reply", CURLE_QUOTE_ERROR, 425, "425 Can't.\r\n", kPlainLogin, RetryDecision::Fail,
         FtpFailureKind::NoConnection},
        {"missing file", CURLE_REMOTE_FILE_NOT_FOUND, 550, "550 No such file.\r\n", kPlainLogin,
         RetryDecision::Fail, FtpFailureKind::Refused},
        {"error after go-ahead", CURLE_PARTIAL_FILE, 451, "150 Here.\r\n451 Aborted.\r\n",
         kPlainLogin, RetryDecision::Fail, FtpFailureKind::Aborted},
        {"connection just ended", CURLE_GOT_NOTHING, 0, "", kPlainLogin, RetryDecision::Fail,
         FtpFailureKind::ConnectionLost},
    };
    for (const Case& c : cases) {
        // Both functions get the same outcome and session, so the decision and the name are
        // checked together for every row.
        const RequestOutcome outcome{c.result, c.replyCode, QByteArray(c.replies)};
        EXPECT_EQ(DecideRetry(outcome, c.session), c.decision) << c.what;
        EXPECT_EQ(ClassifyFailure(outcome, c.session), c.kind) << c.what;
    }
}

TEST(RetryDecision, ReadsReplyLines) {
    EXPECT_EQ(LastReplyCode("220 Hi\r\n234 AUTH ok\r\n"), "234");
    EXPECT_EQ(LastReplyCode(""), "");
    // The line comes back without its CR LF.
    EXPECT_EQ(LastReplyLine("220 Hi\r\n550 No such file.\r\n"), "550 No such file.");
    EXPECT_TRUE(HasReplyCode("220 Hi\r\n150 Here.\r\n", "150"));
    // The code must start a line; "150" inside another line's text does not count.
    EXPECT_FALSE(HasReplyCode("220 Hi 150\r\n", "150"));
}

}  // namespace
