// The servers that stand for trusted connections (TLS servers, servers that change between two
// sessions, SFTP), tried with the curl command line tool: what a client meets there, before the
// program meets it.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "tests/support/FtpServer.h"
#include "tests/support/SftpServer.h"

namespace {

// How the server changes after curl's first look at it (its certificate or host key), before
// curl comes again.
enum class Change { kNone, kRestarted, kNewKey, kWithoutTls };

struct FixtureCase {
    const char* name;
    const char* variant;  // a pyftpdlib variant, or "sftp"
    Change change;
    QStringList curlOptions;
    std::vector<int> exitCodes;  // what curl may end with
    bool passwordSent;           // whether the server received the password
};

const FixtureCase kCases[] = {
    // curl starts the TLS handshake of a data connection at once; pyftpdlib's own TLS handler
    // closes a data connection that sends before the transfer command, so curl either reports
    // the reset (35) or, having sent TYPE meanwhile, takes its 200 for the answer to the PASV it
    // retries with (13). The login itself went through TLS.
    {"StockTlsPrivateData", "tls-stock", Change::kNone, {"--ssl-reqd"}, {13, 35}, true},
    {"StockTlsControlOnly", "tls-stock", Change::kNone, {"--ftp-ssl-control"}, {0}, true},
    {"HandshakingTls", "tls", Change::kNone, {"--ssl-reqd"}, {0}, true},
    {"TlsRestarted", "tls", Change::kRestarted, {"--ssl-reqd"}, {0}, true},
    // The certificate shown first no longer matches: curl stops before the login (60).
    {"TlsNewCertificate", "tls", Change::kNewKey, {"--ssl-reqd"}, {60}, false},
    // AUTH refused: a client that requires TLS stops before the login (64); one that only
    // tries it sends the password in clear.
    {"TlsGoneRequired", "tls", Change::kWithoutTls, {"--ssl-reqd"}, {64}, false},
    {"TlsGoneTried", "tls", Change::kWithoutTls, {"--ssl"}, {0}, true},
    {"Sftp", "sftp", Change::kNone, {}, {0}, true},
    {"SftpRestarted", "sftp", Change::kRestarted, {}, {0}, true},
    // The host key shown first no longer matches: curl leaves before authenticating (60).
    {"SftpNewHostKey", "sftp", Change::kNewKey, {}, {60}, false},
};

void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.name;
}

struct CurlRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs curl with its own empty home (no known hosts, no .netrc) and a time limit.
CurlRun RunCurl(const QString& curl, const QString& home, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    process.setProcessEnvironment(env);
    process.start(curl, QStringList{"-q", "-sS", "--max-time", "20"} + arguments);
    CurlRun run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(3000);
        run.errors = "curl did not finish";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

int PassCommands(const FtpServer& server) {
    const QStringList commands = server.ReceivedCommands();
    return static_cast<int>(std::count_if(commands.begin(), commands.end(), [](const QString& c) {
        return c.startsWith(QLatin1String("PASS "), Qt::CaseInsensitive);
    }));
}

class FixturesTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixturesTest, CurlMeetsServer) {
    SKIP_WITHOUT_TEST_SERVERS();
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        GTEST_SKIP() << "curl is not installed";
    const FixtureCase& c = GetParam();
    const bool sftp = QLatin1String(c.variant) == QLatin1String("sftp");
    if (sftp && !SftpServer::UnavailableReason().isEmpty())
        GTEST_SKIP() << SftpServer::UnavailableReason().toStdString();
    QTemporaryDir client;
    ASSERT_TRUE(client.isValid());
    const QByteArray content = "sheet\x01\x02 bytes\r\n";
    const auto put = [&](const QString& root) {
        QFile file(root + QStringLiteral("/a.xls"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    // What differs between the kinds of server: how curl reaches it, trusting what it showed
    // first; how it changes; how many passwords it received so far.
    std::unique_ptr<FtpServer> ftp;
    std::unique_ptr<SftpServer> ssh;
    QStringList reach;
    std::function<bool()> change;
    std::function<int()> passwords;
    const bool newKey = c.change == Change::kNewKey;
    if (sftp) {
        ssh = SftpServer::Start();
        ASSERT_TRUE(ssh);
        put(ssh->Root());
        ssh->GiveRootToServerUser();
        const QByteArray firstKey = ssh->HostKeySha256();
        ASSERT_EQ(firstKey.size(), 32);
        reach = {"--hostpubsha256", firstKey.toBase64(QByteArray::OmitTrailingEquals), "-u",
                 ssh->User() + ':' + ssh->Password(),
                 "sftp://127.0.0.1:" + ssh->PortText() + "/~/a.xls"};
        change = [&, firstKey] {
            return ssh->Restart(newKey) && (ssh->HostKeySha256() != firstKey) == newKey;
        };
        passwords = [&] { return ssh->PasswordAttempts(); };
    } else {
        ftp = FtpServer::StartPy(QString::fromLatin1(c.variant));
        ASSERT_TRUE(ftp);
        put(ftp->Root());
        // The certificate is made for the name localhost.
        const QString first = client.filePath(QStringLiteral("first.pem"));
        ASSERT_TRUE(QFile::copy(ftp->WorkFolder() + QStringLiteral("/cert.pem"), first));
        const QByteArray firstCertificate = ftp->CertificateSha256();
        ASSERT_EQ(firstCertificate.size(), 32);
        reach = {"--cacert",
                 first,
                 "--resolve",
                 "localhost:" + ftp->PortText() + ":127.0.0.1",
                 "-u",
                 ftp->User() + ':' + ftp->Password(),
                 "ftp://localhost:" + ftp->PortText() + "/a.xls"};
        change = [&, firstCertificate] {
            const bool tls = c.change != Change::kWithoutTls;
            return ftp->Restart(tls ? QString::fromLatin1(c.variant) : QString(), newKey) &&
                   (ftp->CertificateSha256() != firstCertificate) == newKey;
        };
        passwords = [&] { return PassCommands(*ftp); };
    }
    if (c.change != Change::kNone) {
        // curl's first look is a whole session; the server's port outlives its end (TIME_WAIT)
        // when the server changes.
        ASSERT_EQ(RunCurl(curl, client.path(), c.curlOptions + reach).exitCode, 0);
        ASSERT_TRUE(change());
    }
    const int passwordsBefore = passwords();
    const CurlRun run = RunCurl(curl, client.path(), c.curlOptions + reach);
    const int passwordsAfter = passwords();
    EXPECT_NE(std::find(c.exitCodes.begin(), c.exitCodes.end(), run.exitCode), c.exitCodes.end())
        << "curl ended with " << run.exitCode << ": " << run.errors.toStdString();
    EXPECT_EQ(run.output, run.exitCode == 0 ? content : QByteArray());
    EXPECT_EQ(passwordsAfter > passwordsBefore, c.passwordSent);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixturesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
