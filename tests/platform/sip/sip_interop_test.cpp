/*
 * Runs call scenarios between the phone under test and an external sipp process, with a Kamailio
 * registrar between them. The fixture picks sipp's port, starts the registrar with it and cleans
 * up the process; each test then starts sipp with its own XML scenario and a TestPhone. Where sipp
 * is the caller, the phone registers first, because the INVITE reaches it through the registrar. A
 * test checks both ends: the states the phone recorded, and sipp's exit code, which is 0 only if
 * its scenario ran through.
 */
#include "log_capture.h"
#include "printers.h"
#include "test_phone.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// An independent SIP implementation (sipp, plain UDP) on the far side of the registrar.
class SipInterop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The port is chosen before the registrar starts because start() takes it; the tests later
        // pass the same number to sipp with -p.
        sippPort = KamailioFixture::freePort(true);
        QString error;
        ASSERT_TRUE(kamailio.start(&error, sippPort)) << error.toStdString();
    }
    void TearDown() override
    {
        // A test that stopped at a failed ASSERT can leave sipp running. It is killed before its
        // output is read below.
        if (sipp.state() != QProcess::NotRunning) {
            sipp.kill();
            sipp.waitForFinished(3000);
        }
        if (HasFailure()) {
            std::cerr << kamailio.log().right(8000).toStdString() << std::endl;
            std::cerr << sipp.readAll().toStdString() << std::endl;
        }
    }
    // Returns void because ASSERT_TRUE needs that. "-m 1" makes sipp exit after one call, which is
    // what sippFinished() waits for, and "-timeout 20s" bounds a call that hangs.
    void startSipp(const QStringList &arguments)
    {
        // Merged so that the readAll() in TearDown also prints what sipp wrote to stderr.
        sipp.setProcessChannelMode(QProcess::MergedChannels);
        sipp.start(QStringLiteral("sipp"),
                   arguments
                       + QStringList{QStringLiteral("-nostdin"), QStringLiteral("-m"),
                                     QStringLiteral("1"), QStringLiteral("-timeout"),
                                     QStringLiteral("20s")});
        ASSERT_TRUE(sipp.waitForStarted(5000));
    }
    // Waits with the event loop running (our side still has to talk).
    bool sippFinished()
    {
        // False after 10 s, which is shorter than sipp's own 20 s limit, so a stuck scenario fails
        // here and TearDown kills the process.
        return QTest::qWaitFor([this] { return sipp.state() == QProcess::NotRunning; }, 10000);
    }
    static QString scenario(const char *name)
    {
        // The macro has to be a string literal, since QStringLiteral accepts nothing else.
        return QStringLiteral(TPX_SIPP_SCENARIOS_DIR) + u'/' + QLatin1String(name);
    }

    KamailioFixture kamailio;
    QProcess sipp;
    int sippPort = 0;
};

TEST_F(SipInterop, CallToAPlainUdpPhone)
{
    // No remote address is given, as sipp is the called side here; it has to be listening before
    // alice dials.
    startSipp({QStringLiteral("-sf"), scenario("uas.xml"), QStringLiteral("-i"),
               QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(sippPort)});
    TestPhone alice(kamailio, QStringLiteral("alice"));
    ASSERT_TRUE(alice.startAndRegister());
    QTest::qWait(100); // sipp binds its port
    auto call = alice.ua->call(QStringLiteral("sipp"), {});
    ASSERT_TRUE(call);
    ASSERT_TRUE(alice.waitForState(call, SipCallStateKind::Confirmed));
    // value(0) gives an empty default when no answer was recorded, so the check fails instead of
    // reading out of range.
    EXPECT_TRUE(alice.media.last()->remoteAnswers.value(0).contains(u"RTP/AVP 0 101"));
    call->hangup();
    ASSERT_TRUE(sippFinished());
    EXPECT_EQ(sipp.exitCode(), 0) << "sipp saw the whole call, BYE included";
    EXPECT_EQ(alice.terminalCount(call), 1);
}

// RFC 4028: the caller is the refresher and never refreshes; the callee ends the session.
TEST_F(SipInterop, SessionWithoutRefreshIsEndedAtExpiry)
{
    TestPhone bob(kamailio, QStringLiteral("bob"));
    bob.autoAnswer = true;
    ASSERT_TRUE(bob.startAndRegister());
    startSipp({QStringLiteral("127.0.0.1:") + QString::number(kamailio.sipPort()),
               QStringLiteral("-sf"), scenario("uac_no_refresh.xml"), QStringLiteral("-s"),
               QStringLiteral("bob"), QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
               QStringLiteral("-p"), QString::number(sippPort)});
    // bob.incoming stays null until the INVITE arrives, so it must be waited for before any line
    // uses it.
    ASSERT_TRUE(bob.waitFor([&] { return bob.incoming != nullptr; }));
    ASSERT_TRUE(bob.waitForState(bob.incoming, SipCallStateKind::Confirmed));
    EXPECT_EQ(bob.incoming->remoteIdentity().user, u"sipp");
    // The scenario's session has to expire within these 6000 ms for the test to pass.
    ASSERT_TRUE(bob.waitForState(bob.incoming, SipCallStateKind::Ended, 6000));
    EXPECT_EQ(bob.lastStateOf(bob.incoming)->cause->reasonPhrase, u"Session Timer Expired");
    ASSERT_TRUE(sippFinished());
    EXPECT_EQ(sipp.exitCode(), 0) << "sipp received the BYE";
}

// An INVITE without an offer: ours goes in the 200, the caller's answer comes in the ACK.
TEST_F(SipInterop, OfferInTheAnswerOfAnInviteWithoutSdp)
{
    TestPhone bob(kamailio, QStringLiteral("bob"));
    bob.autoAnswer = true;
    ASSERT_TRUE(bob.startAndRegister());
    startSipp({QStringLiteral("127.0.0.1:") + QString::number(kamailio.sipPort()),
               QStringLiteral("-sf"), scenario("uac_late_offer.xml"), QStringLiteral("-s"),
               QStringLiteral("bob"), QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
               QStringLiteral("-p"), QString::number(sippPort)});
    ASSERT_TRUE(bob.waitFor([&] { return bob.incoming != nullptr; }));
    ASSERT_TRUE(bob.waitForState(bob.incoming, SipCallStateKind::Confirmed));
    FakeMediaSession *media = bob.media.last();
    EXPECT_EQ(media->offers.size(), 1);
    // ASSERT rather than EXPECT, because the next line indexes element 0.
    ASSERT_EQ(media->remoteAnswers.size(), 1);
    EXPECT_TRUE(media->remoteAnswers[0].contains(u"RTP/AVP 0"));
    ASSERT_TRUE(bob.waitForState(bob.incoming, SipCallStateKind::Ended));
    EXPECT_EQ(bob.lastStateOf(bob.incoming)->cause->originator, SipOriginator::Remote);
    ASSERT_TRUE(sippFinished());
    EXPECT_EQ(sipp.exitCode(), 0);
}

// A 200 that is never acknowledged: repeated, then given up with a BYE; the call never started.
TEST_F(SipInterop, AnswerWithoutAckFailsAndSendsBye)
{
    TestPhone bob(kamailio, QStringLiteral("bob"));
    bob.autoAnswer = true;
    // Shortens the wait for the missing ACK, so that Failed arrives within the default limit of
    // waitForState and before sipp times out.
    bob.settings.transactionTimeoutMs = 1500;
    ASSERT_TRUE(bob.startAndRegister());
    startSipp({QStringLiteral("127.0.0.1:") + QString::number(kamailio.sipPort()),
               QStringLiteral("-sf"), scenario("uac_no_ack.xml"), QStringLiteral("-s"),
               QStringLiteral("bob"), QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
               QStringLiteral("-p"), QString::number(sippPort)});
    ASSERT_TRUE(bob.waitFor([&] { return bob.incoming != nullptr; }));
    ASSERT_TRUE(bob.waitForState(bob.incoming, SipCallStateKind::Failed));
    // Accepted without Confirmed shows that the 200 went out but no ACK completed the call; 408 is
    // SIP's Request Timeout.
    EXPECT_TRUE(bob.reached(bob.incoming, SipCallStateKind::Accepted));
    EXPECT_FALSE(bob.reached(bob.incoming, SipCallStateKind::Confirmed));
    EXPECT_EQ(bob.lastStateOf(bob.incoming)->cause->statusCode, 408);
    EXPECT_EQ(bob.terminalCount(bob.incoming), 1);
    ASSERT_TRUE(sippFinished());
    EXPECT_EQ(sipp.exitCode(), 0) << "sipp received the BYE";
}

// A peer may hand the call on within our own domain only: a REFER naming any other host is
// refused with 403, nothing is dialled and the call goes on.
struct ForeignReferCase
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    const char *name;
    // Handed to the scenario as the value of its refer_to key, angle brackets included.
    const char *referTo;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ForeignReferCase; without it, failures would print the struct as raw bytes.
void PrintTo(const ForeignReferCase &c, std::ostream *os)
{
    *os << c.name;
}
// SipInterop already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SipForeignRefer : public SipInterop, public ::testing::WithParamInterface<ForeignReferCase>
{};

TEST_P(SipForeignRefer, IsRefusedAndTheCallGoesOn)
{
    TestPhone bob(kamailio, QStringLiteral("bob"));
    bob.autoAnswer = true;
    // Transfers are switched on, so that the refusal depends on the host named in the REFER and
    // not on this setting.
    bob.settings.acceptIncomingRefer = true;
    ASSERT_TRUE(bob.startAndRegister());
    startSipp({QStringLiteral("127.0.0.1:") + QString::number(kamailio.sipPort()),
               QStringLiteral("-sf"), scenario("uac_refer_refused.xml"), QStringLiteral("-s"),
               QStringLiteral("bob"), QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
               QStringLiteral("-p"), QString::number(sippPort), QStringLiteral("-key"),
               QStringLiteral("refer_to"), QString::fromLatin1(GetParam().referTo)});
    ASSERT_TRUE(bob.waitFor([&] { return bob.incoming != nullptr; }));
    ASSERT_TRUE(bob.waitForState(bob.incoming, SipCallStateKind::Confirmed));
    // The Refer state is recorded for a refused request too, so it proves that the REFER arrived,
    // not that it was followed.
    ASSERT_TRUE(bob.waitFor([&] { return bob.reached(bob.incoming, SipCallStateKind::Refer); }));
    ASSERT_TRUE(sippFinished());
    EXPECT_EQ(sipp.exitCode(), 0) << "sipp got the 403 and ended the call";
    // The one session belongs to the incoming call; a followed REFER would have needed a second.
    EXPECT_EQ(bob.media.sessions.size(), 1u) << "no call was placed to the named host";
    for (const auto &event : bob.callEvents)
        EXPECT_EQ(event.call, bob.incoming) << "no other call";
    ASSERT_TRUE(bob.waitForState(bob.incoming, SipCallStateKind::Ended));
    EXPECT_EQ(bob.lastStateOf(bob.incoming)->cause->originator, SipOriginator::Remote);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, SipForeignRefer,
    ::testing::Values(ForeignReferCase{"OtherDomain", "<sip:carol@evil.example>"},
                      ForeignReferCase{"OurHostAsAPrefix", "<sip:carol@127.0.0.1.evil.example>"},
                      ForeignReferCase{"OtherAddress", "<sip:carol@127.0.0.2>"},
                      ForeignReferCase{"OtherDomainSecure",
                                       "<sips:carol@evil.example;transport=tls>"}),
    [](const ::testing::TestParamInfo<ForeignReferCase> &info) { return info.param.name; });

} // namespace
