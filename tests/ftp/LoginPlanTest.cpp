/*
 * Drives LoginPlan through scripted logins: each case feeds the outcome of every attempt to After,
 * answers any question that call raises, and compares the list of returned steps with the expected
 * one. The plan's current attempt is read through Current, and a question is accepted by calling
 * AcceptAnswer before the next outcome is fed. A second test checks what ToRemember hands back
 * before and after the plan drops the system check, and that accepting the "TLS gone" question
 * forgets the server and only offers TLS.
 */
#include "ftp/LoginPlan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Outcome = LoginPlan::Outcome;
using Next = LoginPlan::Next;

// A TLS server the system vouched for: the flag is set and no fingerprint or pin is kept, which is
// the value ToRemember is expected to return for such a login.
const KnownServer kSystem{KnownServer::Kind::Tls, true, {}, {}};
// A TLS server remembered by its own certificate, so the plan built from it must carry this pin.
const KnownServer kPinned{KnownServer::Kind::Tls, false, "fingerprint", "sha256//pin"};

// One login: the outcome of each attempt and the user's answer to each question, and what the
// plan does; the attempt each step makes is checked where it matters for the password.
struct Case {
    const char* what;
    // Empty for a server not seen before.
    std::optional<KnownServer> known;
    // Fed to After in order; the list ends where the login ends, since the loop never stops by
    // itself on Done or Fail.
    std::vector<Outcome> outcomes;
    std::vector<bool> answers;  // Yes (true) or No, one per question asked
    // One entry per outcome actually fed, so a No answer cuts the list right after its question.
    std::vector<Next> steps;
};

TEST(LoginPlan, EachWayALoginEndsLeadsWhereTheUserCanTrustIt) {
    const Case cases[] = {
        {"new server, plain or vouched for", std::nullopt, {Outcome::LoggedIn}, {}, {Next::Done}},
        {"new server, own certificate: trusted on first use",
         std::nullopt,
         {Outcome::NotVouched, Outcome::LoggedIn},
         {},
         {Next::TryAgain, Next::Done}},
        {"new server whose TLS broke after AUTH: no plain retry",
         std::nullopt,
         {Outcome::HandshakeFailed},
         {},
         {Next::Fail}},
        {"remembered, same key", kPinned, {Outcome::LoggedIn}, {}, {Next::Done}},
        {"remembered, new key the system vouches for",
         kPinned,
         {Outcome::KeyChanged, Outcome::LoggedIn},
         {},
         {Next::TryAgain, Next::Done}},
        {"remembered, new key, user says No",
         kPinned,
         {Outcome::KeyChanged, Outcome::NotVouched},
         {false},
         {Next::TryAgain, Next::AskCertificateChanged}},
        {"remembered, new key, user says Yes",
         kPinned,
         {Outcome::KeyChanged, Outcome::NotVouched, Outcome::LoggedIn},
         {true},
         {Next::TryAgain, Next::AskCertificateChanged, Next::Done}},
        {"vouched for before, not now",
         kSystem,
         {Outcome::NotVouched},
         {false},
         {Next::AskCertificateChanged}},
        {"remembered TLS server refuses AUTH, user says No",
         kPinned,
         {Outcome::TlsRefused},
         {false},
         {Next::AskTlsGone}},
        {"remembered TLS server refuses AUTH, user says Yes",
         kSystem,
         {Outcome::TlsRefused, Outcome::LoggedIn},
         {true},
         {Next::AskTlsGone, Next::Done}},
        {"remembered TLS server's handshake fails, Yes, fails again: still no plain",
         kSystem,
         {Outcome::HandshakeFailed, Outcome::HandshakeFailed},
         {true},
         {Next::AskTlsGone, Next::Fail}},
        {"wrong password", kPinned, {Outcome::OtherFailure}, {}, {Next::Fail}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A plan built from a remembered server must start by requiring TLS with that server's
        // pin, which is empty for kSystem.
        LoginPlan plan(c.known);
        if (c.known) {
            EXPECT_EQ(plan.Current().tls, LoginPlan::Tls::Require) << "a TLS server stays TLS";
            EXPECT_EQ(plan.Current().pin, c.known->keyPin);
        }
        std::vector<Next> steps;
        // Index into c.answers, advanced only when a step is a question; answers past the last
        // question are never read.
        size_t answer = 0;
        for (Outcome outcome : c.outcomes) {
            const Next next = plan.After(outcome);
            steps.push_back(next);
            if (next == Next::AskCertificateChanged || next == Next::AskTlsGone) {
                // Stops the case instead of reading past the answers it lists.
                ASSERT_LT(answer, c.answers.size());
                // No ends the login there, so later outcomes in the case are not fed.
                if (!c.answers[answer++])
                    break;
                // Yes lets the plan change its next attempt before the next outcome arrives.
                plan.AcceptAnswer();
            }
        }
        EXPECT_EQ(steps, c.steps);
    }
}

// What a login remembers: a vouched-for certificate as such, an own one by its key, plain FTP
// nothing; the answer Yes to "no longer offers TLS" forgets the server.
TEST(LoginPlan, WhatALoginRemembers) {
    const KnownServer seen{KnownServer::Kind::Tls, false, "new", "sha256//new"};
    LoginPlan fresh(std::nullopt);
    EXPECT_EQ(fresh.ToRemember(true, seen), kSystem);
    EXPECT_EQ(fresh.ToRemember(false, seen), std::nullopt);
    // An own certificate on a new server turns the system check off for the retry, and from then
    // on the seen certificate itself is what gets remembered.
    ASSERT_EQ(fresh.After(Outcome::NotVouched), Next::TryAgain);
    EXPECT_FALSE(fresh.Current().systemCheck);
    EXPECT_EQ(fresh.ToRemember(true, seen), seen);

    LoginPlan gone(kPinned);
    ASSERT_EQ(gone.After(Outcome::TlsRefused), Next::AskTlsGone);
    // Accepting "no longer offers TLS" drops the stored server and leaves TLS only offered, so a
    // plain login stores nothing.
    gone.AcceptAnswer();
    EXPECT_TRUE(gone.Forgotten());
    EXPECT_EQ(gone.Current().tls, LoginPlan::Tls::Offer);
    EXPECT_EQ(gone.ToRemember(false, std::nullopt), std::nullopt);
}

}  // namespace
