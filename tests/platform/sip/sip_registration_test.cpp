/*
 * Runs user agents over WSS against a registrar started afresh for each test, and checks what they
 * report and send while registering, failing, reconnecting and stopping. Phones record their
 * events as the event loop delivers them, so the tests wait for a condition first and read the
 * records afterwards. Where a test counts or reads REGISTER requests, it takes them from the
 * captured log, which needs appLogging switched on before the phone starts.
 */
#include "log_capture.h"
#include "printers.h"
#include "tcp_relay.h"
#include "test_phone.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class SipRegistration : public ::testing::Test
{
protected:
    // A failed assertion here makes GoogleTest skip the test body but still call TearDown(), which
    // then prints the server's log.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
    }
    void TearDown() override
    {
        // Phones are locals of the test body and already gone here, while the server is a member
        // and its log can still be read. The last 6000 characters are printed.
        if (HasFailure())
            std::cerr << kamailio.log().right(6000).toStdString() << std::endl;
    }

    // SIP traces of this test's user agents, in order.
    QStringList sent(const LogCapture &logs, const QString &startLine) const
    {
        // Matches by the start of the request and does not tell phones apart: those registering at
        // the same server share the start line too, so a caller with several phones has to filter
        // further.
        QStringList out;
        for (const QString &m : logs.messages()) {
            if (m.startsWith(u"SipUserAgent: sent:\n" + startLine))
                out << m;
        }
        return out;
    }

    // GoogleTest builds a new fixture per test, so registrations and the one-time failure of
    // "flaky" do not carry over.
    KamailioFixture kamailio;
};

TEST_F(SipRegistration, RegistersWithDigestRefreshesAndUnregistersOnStop)
{
    LogCapture logs;
    TestPhone alice(kamailio, QStringLiteral("alice"));
    alice.appLogging = true;
    ASSERT_TRUE(alice.startAndRegister());
    ASSERT_GE(alice.transportEvents.size(), 2u);
    EXPECT_EQ(alice.transportEvents[0].first, SipTransportState::Connecting);
    EXPECT_EQ(alice.transportEvents[1].first, SipTransportState::Connected);
    EXPECT_EQ(alice.ua->contactUri(), alice.settings.contactUri);

    const QString port = QString::number(kamailio.wssPort());
    const QString registerLine = u"REGISTER sip:127.0.0.1:" + port + u" SIP/2.0";
    const QStringList registers = sent(logs, registerLine);
    ASSERT_EQ(registers.size(), 2) << "one REGISTER, one with credentials after the 401";
    const QString &first = registers[0];
    EXPECT_TRUE(first.contains(u"Via: SIP/2.0/WSS 127.0.0.1;branch=z9hG4bK"))
        << first.toStdString();
    EXPECT_TRUE(first.contains(u"Contact: <sip:alice@127.0.0.1:" + port + u";transport=ws;port="
                               + port + u">;+sip.instance=\"<urn:uuid:"))
        << first.toStdString();
    EXPECT_TRUE(first.contains(u"Expires: 600\r\n"));
    EXPECT_TRUE(first.contains(u"User-Agent: JsSIP Wtest 1.0\r\n"));
    EXPECT_FALSE(first.contains(u"Authorization"));
    // The digest goes to the log masked, never in clear.
    EXPECT_TRUE(registers[1].contains(u"Authorization: ***")) << registers[1].toStdString();
    for (const QString &m : logs.messages()) {
        EXPECT_FALSE(m.contains(u"alice-secret"));
        EXPECT_FALSE(m.contains(u"response=\""));
    }

    // A registration is refreshed before the granted time runs out (one second here).
    TestPhone carol(kamailio, QStringLiteral("carol"));
    // With one second asked for instead of 600, a refresh is due well within the 5 s wait; the
    // second Registered event shows it happened.
    carol.settings.registerExpires = 1;
    ASSERT_TRUE(carol.startAndRegister());
    EXPECT_TRUE(TestPhone::waitFor(
        [&] {
            return std::count_if(
                       carol.registrationEvents.begin(), carol.registrationEvents.end(),
                       [](const auto &e) { return e.first == SipRegistrationState::Registered; })
                   >= 2;
        },
        5000));

    // Reachable while registered...
    TestPhone bob(kamailio, QStringLiteral("bob"));
    ASSERT_TRUE(bob.startAndRegister());
    auto probe = bob.ua->call(QStringLiteral("alice"), {});
    ASSERT_TRUE(probe);
    ASSERT_TRUE(alice.waitFor([&] { return alice.incoming != nullptr; }));
    probe->terminate();

    // ...stop: the calls end first, then unREGISTER with Expires 0 and "close by local".
    const size_t before = alice.transportEvents.size();
    QSignalSpy closed(alice.ua.get(), &SipUserAgent::closed);
    alice.ua->stop();
    // Checked without a wait, so the call has to be ended by the time stop() returns.
    EXPECT_TRUE(alice.incoming->isEnded());
    ASSERT_GT(alice.transportEvents.size(), before) << "reported before stop() returns";
    EXPECT_EQ(alice.transportEvents.back().first, SipTransportState::Disconnected);
    EXPECT_EQ(alice.transportEvents.back().second.reasonPhrase, u"close by local");
    // wait() counts only emissions made while it runs, so the closed signal has to come later from
    // the event loop. If stop() emitted it directly, this would time out.
    ASSERT_TRUE(closed.wait(5000));
    // Bob and carol register with the same start line; the From header picks out alice's requests,
    // and the last of them is the one sent by stop().
    const QStringList unregisters = sent(logs, registerLine).filter(u"From: \"alice\"");
    EXPECT_TRUE(unregisters.last().contains(u"Expires: 0\r\n")) << unregisters.last().toStdString();
    // One sum over the three event lists. Bob's failed call below keeps the event loop running, so
    // a late event from alice would raise it.
    const size_t eventsAfterStop
        = alice.callEvents.size() + alice.transportEvents.size() + alice.registrationEvents.size();

    // Gone from the registrar: a new call to alice finds nobody.
    auto call = bob.ua->call(QStringLiteral("alice"), {});
    ASSERT_TRUE(bob.waitForState(call, SipCallStateKind::Failed));
    EXPECT_EQ(bob.lastStateOf(call)->cause->statusCode, 404);
    EXPECT_EQ(alice.callEvents.size() + alice.transportEvents.size()
                  + alice.registrationEvents.size(),
              eventsAfterStop)
        << "nothing comes from a stopped user agent";
}

struct FailureCase
{
    const char *name;
    const char *user;
    const char *password;
    int statusCode;
};
void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class SipRegistrationFailures : public SipRegistration,
                                public ::testing::WithParamInterface<FailureCase>
{};

// A failed registration is reported with its status code and never retried by the user agent.
TEST_P(SipRegistrationFailures, ReportedOnceWithTheStatusCode)
{
    LogCapture logs;
    const FailureCase c = GetParam();
    TestPhone phone(kamailio, QString::fromLatin1(c.user), QString::fromLatin1(c.password));
    phone.appLogging = true;
    ASSERT_TRUE(phone.start());
    ASSERT_TRUE(phone.waitFor([&] { return !phone.registrationEvents.empty(); }));
    ASSERT_EQ(phone.registrationEvents.size(), 1u);
    EXPECT_EQ(phone.registrationEvents[0].first, SipRegistrationState::RegistrationFailed);
    ASSERT_TRUE(phone.registrationEvents[0].second);
    EXPECT_EQ(phone.registrationEvents[0].second->statusCode, c.statusCode);
    // Lets the event loop run on for 100 ms, so that a retry or second report would show up in the
    // checks below.
    QTest::qWait(100);
    EXPECT_EQ(phone.registrationEvents.size(), 1u);
    // For the wrong password: the first REGISTER gets a 401, the second carries the digest and
    // gets a 401 again, and that one is final. A third would mean the user agent kept trying.
    EXPECT_EQ(sent(logs, QStringLiteral("REGISTER ")).size(), 2)
        << "the first try and one answer to the challenge";
}

INSTANTIATE_TEST_SUITE_P(Cases, SipRegistrationFailures,
                         ::testing::Values(FailureCase{"Conflict", "conflict", "", 409},
                                           FailureCase{"WrongPassword", "alice", "not-the-password",
                                                       401},
                                           FailureCase{"Unavailable", "flaky", "", 503}),
                         [](const auto &info) { return std::string(info.param.name); });

// The "flaky" user fails once; the application's retry (a new instance) then registers.
TEST_F(SipRegistration, NewInstanceAfterAFailureRegisters)
{
    TestPhone phone(kamailio, QStringLiteral("flaky"));
    ASSERT_TRUE(phone.start());
    ASSERT_TRUE(phone.waitFor([&] { return !phone.registrationEvents.empty(); }));
    EXPECT_EQ(phone.registrationEvents[0].second->statusCode, 503);
    phone.ua->stop();
    ASSERT_TRUE(phone.startAndRegister());
}

// Without the SIP_LOGS switch nothing of the SIP traffic reaches the application's log.
TEST_F(SipRegistration, TracesStayOutOfTheApplicationLogWhenSwitchedOff)
{
    LogCapture logs;
    TestPhone phone(kamailio, QStringLiteral("alice"));
    phone.appLogging = false;
    // Waits for a full registration, so there was traffic to trace; an empty log before that would
    // prove nothing.
    ASSERT_TRUE(phone.startAndRegister());
    for (const QString &m : logs.messages())
        EXPECT_FALSE(m.startsWith(u"SipUserAgent")) << m.toStdString();
}

// A registrar that accepts the connection and never finishes the handshake: each attempt is
// given up at its deadline and retried, so the line registers once a healthy registrar answers
// on the same address, though the hung connections stay open.
TEST_F(SipRegistration, HungRegistrarIsGivenUpAndTheReplacementRegisters)
{
    TcpRelay relay(quint16(kamailio.wssPort()), TcpRelay::Mode::Hold);
    ASSERT_TRUE(relay.start());
    TestPhone phone(kamailio, QStringLiteral("alice"));
    phone.settings.webSocketUrl = QUrl(u"wss://127.0.0.1:" + QString::number(relay.port()));
    // With 1 s per attempt, giving up the first connection and making the second both fit into the
    // 6 s allowed below.
    phone.settings.connectTimeoutMs = 1000;
    ASSERT_TRUE(phone.start());
    ASSERT_TRUE(phone.waitFor([&] { return relay.held() >= 2; }, 6000))
        << "the hung attempt is given up and another one made";
    EXPECT_FALSE(phone.registered);
    EXPECT_FALSE(phone.ua->isConnected());
    ASSERT_FALSE(phone.transportEvents.empty());
    // Searched for rather than read at an index, since the number of attempts made by now depends
    // on timing.
    EXPECT_NE(std::find_if(phone.transportEvents.begin(), phone.transportEvents.end(),
                           [](const auto &e) {
                               return e.first == SipTransportState::Disconnected
                                      && e.second.reasonPhrase == u"connection timed out";
                           }),
              phone.transportEvents.end());

    // The phone keeps its address and settings; only the relay's behaviour changes, so recovery
    // has to come from the phone's own retries.
    relay.setMode(TcpRelay::Mode::Forward);
    EXPECT_TRUE(phone.waitFor([&] { return phone.registered; }, 8000));
}

TEST_F(SipRegistration, RefusesToStartWithoutContactUri)
{
    TestPhone phone(kamailio, QStringLiteral("alice"));
    phone.appLogging = true;
    phone.settings.contactUri.clear();
    EXPECT_FALSE(phone.start());
    EXPECT_TRUE(phone.ua->contactUri().isEmpty());
    // Not connected: a call is refused quietly.
    LogCapture logs;
    // The capture begins after start() has failed, so the message it finds comes from this call.
    // The caller sees an empty result and the listener no event.
    EXPECT_FALSE(phone.ua->call(QStringLiteral("bob"), {}));
    EXPECT_TRUE(logs.has(QStringLiteral("Not connected, you will need to register.")));
    EXPECT_TRUE(phone.callEvents.empty());
}

// Verification is on: a server whose certificate the user agent cannot trust is never reached.
TEST_F(SipRegistration, UntrustedCertificateIsRefused)
{
    TestPhone phone(kamailio, QStringLiteral("alice"));
    phone.settings.caCertificates.clear();
    ASSERT_TRUE(phone.start());
    ASSERT_TRUE(phone.waitFor([&] {
        return std::any_of(
            phone.transportEvents.begin(), phone.transportEvents.end(),
            [](const auto &e) { return e.first == SipTransportState::Disconnected; });
    }));
    EXPECT_FALSE(phone.registered);
    EXPECT_FALSE(phone.ua->isConnected());
}

// The transport comes back by itself after a loss and registers again.
TEST_F(SipRegistration, ReconnectsAndRegistersAfterTransportLoss)
{
    TestPhone phone(kamailio, QStringLiteral("alice"));
    ASSERT_TRUE(phone.startAndRegister());
    kamailio.stop(true);
    // Waiting for this before the restart ensures that the later wait sees a new registration and
    // not the old one.
    ASSERT_TRUE(phone.waitFor([&] { return !phone.registered; }));
    const auto lost
        = std::find_if(phone.transportEvents.begin(), phone.transportEvents.end(),
                       [](const auto &e) { return e.first == SipTransportState::Disconnected; });
    ASSERT_NE(lost, phone.transportEvents.end());
    // That text marks a close asked for through stop(); a lost connection must be told apart from
    // it.
    EXPECT_NE(lost->second.reasonPhrase, u"close by local");
    QString error;
    // The phone's settings stay as they are, so the server has to come back at the same address
    // and port.
    ASSERT_TRUE(kamailio.restart(&error)) << error.toStdString();
    ASSERT_TRUE(phone.waitFor([&] { return phone.registered; }, 10000));
    EXPECT_EQ(phone.transportEvents.back().first, SipTransportState::Connected);
}

} // namespace
