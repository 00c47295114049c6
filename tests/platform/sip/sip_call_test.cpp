/*
 * Tests SIP calls end to end between user agents in one process, through a real Kamailio registrar
 * and with fake media. A test makes phones, registers them, places calls, and then checks the
 * recorded call states, the causes of endings and the SIP messages found in the log. Signalling
 * runs through the event loop, so a test waits for a state before it checks what the other side
 * saw. Phones are locals of the test body and are gone before the fixture's registrar is stopped.
 */
#include "log_capture.h"
#include "printers.h"
#include "test_phone.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Gives each test a registrar and a log capture of its own. The capture is declared first, so it
// exists before the registrar and outlives it.
class SipCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
    }
    void TearDown() override
    {
        // The end of the registrar's log is printed only for a failed test, where it may show why
        // a message was refused.
        if (HasFailure())
            std::cerr << kamailio.log().right(8000).toStdString() << std::endl;
    }

    std::unique_ptr<TestPhone> phone(const QString &user)
    {
        auto p = std::make_unique<TestPhone>(kamailio, user);
        p->appLogging = true;
        return p;
    }

    // Messages this process sent or received, as the SIP trace logs them.
    QStringList traces(const QString &direction, const QString &startLine) const
    {
        // All phones of a test log into the same capture, so a "sent" message may come from either
        // end. An empty startLine matches every message of that direction.
        QStringList out;
        for (const QString &m : logs.messages()) {
            if (m.startsWith(u"SipUserAgent: " + direction + u":\n" + startLine))
                out << m;
        }
        return out;
    }

    // from calls to (which answers); both sides confirmed.
    std::pair<std::shared_ptr<SipCall>, std::shared_ptr<SipCall>>
    connect(TestPhone &from, TestPhone &to, const SipCallOptions &options = {})
    {
        // Clearing incoming keeps an earlier call from passing for this one. When the call is
        // refused or either side is not confirmed, both pointers returned are null, so callers
        // check one before going on.
        to.autoAnswer = true;
        to.incoming = nullptr;
        auto out = from.ua->call(to.settings.authorizationUser, options);
        if (!out)
            return {};
        if (!from.waitForState(out, SipCallStateKind::Confirmed) || !to.incoming
            || !to.waitForState(to.incoming, SipCallStateKind::Confirmed))
            return {};
        // Later calls to this phone ring again instead of being answered.
        to.autoAnswer = false;
        return {out, to.incoming};
    }

    LogCapture logs;
    KamailioFixture kamailio;
};

using Kinds = QList<SipCallStateKind>;
using K = SipCallStateKind;

TEST_F(SipCalls, OutgoingCallAnsweredThenEndedByTheRemote)
{
    auto alice = phone(QStringLiteral("alice"));
    auto bob = phone(QStringLiteral("bob"));
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(bob->startAndRegister());
    bob->autoAnswer = true;
    // The server given here serves as a marker: it is looked for below in the options that bob's
    // media session was created with.
    bob->answerOptions.iceServers = {QStringLiteral("stun:127.0.0.1:3478")};

    auto call = alice->ua->call(QStringLiteral("bob"), {});
    ASSERT_TRUE(call);
    ASSERT_TRUE(alice->waitForState(call, K::Confirmed));
    ASSERT_TRUE(bob->incoming);
    ASSERT_TRUE(bob->waitForState(bob->incoming, K::Confirmed));
    // The lists are compared whole, so an extra, missing or misplaced state fails. Only the
    // calling side passes through Connecting.
    EXPECT_EQ(alice->statesOf(call),
              (Kinds{K::Initiation, K::Connecting, K::Progress, K::Accepted, K::Confirmed}));
    EXPECT_EQ(bob->statesOf(bob->incoming),
              (Kinds{K::Initiation, K::Progress, K::Accepted, K::Confirmed}));
    // Index 2 is the caller's Progress and index 1 the callee's, following the two lists above.
    // This works because each phone has had one call only.
    EXPECT_EQ(alice->callEvents[2].state.responseCode, 180);
    EXPECT_EQ(bob->callEvents[1].state.cause->originator, SipOriginator::Local);

    // The id is the INVITE's Call-ID followed by its From tag, the same on both sides.
    EXPECT_EQ(call->id(), bob->incoming->id());
    EXPECT_EQ(call->id(), call->session().callId + call->session().fromTag);
    EXPECT_EQ(call->session().fromTag, bob->incoming->session().fromTag);
    EXPECT_EQ(call->session().toTag, bob->incoming->session().toTag);
    EXPECT_EQ(call->session().direction, u"outgoing");
    EXPECT_EQ(bob->incoming->session().direction, u"incoming");
    EXPECT_EQ(call->directionText(), u"OUTGOING");
    EXPECT_EQ(bob->incoming->directionText(), u"INCOMING");
    EXPECT_EQ(call->remoteIdentity().user, u"bob");
    EXPECT_EQ(bob->incoming->remoteIdentity().user, u"alice");
    EXPECT_EQ(bob->incoming->remoteIdentity().displayName, u"alice");
    EXPECT_EQ(bob->media.lastOptions.iceServers, bob->answerOptions.iceServers)
        << "the answer's options make the media";

    // The INVITE: audio-only SAVPF offer, session timer asked for, credentials after the 407.
    const QString port = QString::number(kamailio.wssPort());
    const QStringList invites
        = traces(QStringLiteral("sent"), u"INVITE sip:bob@127.0.0.1:" + port + u" SIP/2.0");
    // The first INVITE is challenged with 407 and the second repeats it with credentials, which
    // the trace shows as asterisks.
    ASSERT_EQ(invites.size(), 2);
    EXPECT_TRUE(invites[0].contains(u"m=audio 40000 UDP/TLS/RTP/SAVPF"));
    EXPECT_TRUE(invites[0].contains(u"Session-Expires: 120\r\n"));
    EXPECT_TRUE(invites[0].contains(u"Supported: timer"));
    EXPECT_TRUE(invites[0].contains(u"Contact: <sip:alice@127.0.0.1:" + port + u";transport=ws>"));
    EXPECT_TRUE(invites[1].contains(u"Proxy-Authorization: ***"));
    EXPECT_FALSE(traces(QStringLiteral("received"), QStringLiteral("SIP/2.0 407")).isEmpty());
    // The answer carries the interval the caller asked for.
    EXPECT_FALSE(traces(QStringLiteral("sent"), QStringLiteral("SIP/2.0 200 OK"))
                     .filter(u"Session-Expires: 120;refresher=uac")
                     .isEmpty());

    bob->incoming->hangup();
    ASSERT_TRUE(alice->waitForState(call, K::Ended));
    EXPECT_EQ(alice->lastStateOf(call)->cause->originator, SipOriginator::Remote);
    EXPECT_EQ(bob->lastStateOf(bob->incoming)->kind, K::Ended);
    EXPECT_EQ(bob->lastStateOf(bob->incoming)->cause->originator, SipOriginator::Local);
    // A second terminal event would come late, so the loop runs a little longer before the counts
    // are taken.
    QTest::qWait(50);
    EXPECT_EQ(alice->terminalCount(call), 1);
    EXPECT_EQ(bob->terminalCount(bob->incoming), 1);
    EXPECT_TRUE(call->isEnded());
    // An ended call lets go of its media: the connection is gone, the agent no longer lists the
    // call, and the session was closed.
    EXPECT_EQ(call->peerConnection(), nullptr);
    EXPECT_TRUE(alice->ua->calls().isEmpty());
    EXPECT_TRUE(alice->media.last()->closed);
}

// A user name to call and the final status that the caller must see for it.
struct RejectCase
{
    const char *target;
    int statusCode;
};
void PrintTo(const RejectCase &c, std::ostream *os)
{
    *os << c.target;
}
class SipCallRejected : public SipCalls, public ::testing::WithParamInterface<RejectCase>
{};

TEST_P(SipCallRejected, FailsOnceWithTheRemoteStatus)
{
    auto alice = phone(QStringLiteral("alice"));
    // No other phone is registered, so the refusal has to come from the registrar's side.
    ASSERT_TRUE(alice->startAndRegister());
    auto call = alice->ua->call(QString::fromLatin1(GetParam().target), {});
    ASSERT_TRUE(call);
    ASSERT_TRUE(alice->waitForState(call, K::Failed));
    const auto state = alice->lastStateOf(call);
    EXPECT_EQ(state->cause->statusCode, GetParam().statusCode);
    EXPECT_EQ(state->cause->originator, SipOriginator::Remote);
    EXPECT_EQ(alice->terminalCount(call), 1);
    // A refused call must not pass through Confirmed on its way to Failed.
    EXPECT_FALSE(alice->reached(call, K::Confirmed));
}

// The target doubles as the test's name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SipCallRejected,
                         ::testing::Values(RejectCase{"busy", 486}, RejectCase{"nobody", 404},
                                           RejectCase{"declined", 603}),
                         [](const auto &info) { return std::string(info.param.target); });

TEST_F(SipCalls, CallerCancelsWhileItRings)
{
    auto alice = phone(QStringLiteral("alice"));
    auto bob = phone(QStringLiteral("bob"));
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(bob->startAndRegister());
    auto call = alice->ua->call(QStringLiteral("bob"), {});
    // Ringing must have been reported first: SIP allows a CANCEL only after a provisional response
    // to the INVITE.
    ASSERT_TRUE(alice->waitForState(call, K::Progress));
    ASSERT_TRUE(bob->incoming);
    // The ringing end readies its media engine for the call, yet opens no media before it answers.
    EXPECT_EQ(bob->media.callsNear, 1);
    EXPECT_TRUE(bob->media.sessions.empty());
    // The 486 given here does not reach bob. An unanswered outgoing call is withdrawn with a
    // CANCEL, and bob's side ends with 487.
    call->terminate(486);
    ASSERT_TRUE(alice->waitForState(call, K::Failed));
    EXPECT_EQ(alice->lastStateOf(call)->cause->originator, SipOriginator::Local);
    ASSERT_TRUE(bob->waitForState(bob->incoming, K::Failed));
    EXPECT_EQ(bob->lastStateOf(bob->incoming)->cause->statusCode, 487);
    EXPECT_EQ(bob->lastStateOf(bob->incoming)->cause->originator, SipOriginator::Remote);
    EXPECT_FALSE(traces(QStringLiteral("sent"), QStringLiteral("CANCEL sip:bob@")).isEmpty());
    // The CANCEL and the final answer to the INVITE both end the call, so this leaves time for a
    // doubled report to show.
    QTest::qWait(100);
    EXPECT_EQ(alice->terminalCount(call), 1);
    EXPECT_EQ(bob->terminalCount(bob->incoming), 1);
}

TEST_F(SipCalls, CalleeDeclinesWith486)
{
    auto alice = phone(QStringLiteral("alice"));
    auto bob = phone(QStringLiteral("bob"));
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(bob->startAndRegister());
    auto call = alice->ua->call(QStringLiteral("bob"), {});
    // The wait is on bob's side, because bob is the one who acts next and incoming is null until
    // the INVITE reaches him.
    ASSERT_TRUE(
        bob->waitFor([&] { return bob->incoming && bob->reached(bob->incoming, K::Progress); }));
    // On an incoming call that still rings, the code goes out as the answer: both sides record
    // 486, as Local for bob and Remote for alice.
    bob->incoming->terminate(486);
    ASSERT_TRUE(alice->waitForState(call, K::Failed));
    EXPECT_EQ(alice->lastStateOf(call)->cause->statusCode, 486);
    EXPECT_EQ(alice->lastStateOf(call)->cause->originator, SipOriginator::Remote);
    EXPECT_EQ(bob->lastStateOf(bob->incoming)->cause->statusCode, 486);
    EXPECT_EQ(bob->lastStateOf(bob->incoming)->cause->originator, SipOriginator::Local);
    EXPECT_TRUE(bob->media.sessions.empty()) << "a declined call opens no media";
}

TEST_F(SipCalls, EndedBeforeTheInviteLeavesSendsNothing)
{
    auto alice = phone(QStringLiteral("alice"));
    ASSERT_TRUE(alice->startAndRegister());
    // Making the offer now takes 50 ms, so the hangup below falls between the start of the call
    // and its INVITE.
    alice->media.delay = std::chrono::milliseconds(50);
    auto call = alice->ua->call(QStringLiteral("bob"), {});
    call->hangup();
    ASSERT_TRUE(alice->waitForState(call, K::Failed));
    // 150 ms is well past the 50 ms of the offer, so an INVITE sent by the resumed call would be
    // in the trace by now.
    QTest::qWait(150);
    // Connecting is missing from the list: the call failed without getting that far.
    EXPECT_EQ(alice->statesOf(call), (Kinds{K::Initiation, K::Failed}));
    EXPECT_TRUE(traces(QStringLiteral("sent"), QStringLiteral("INVITE ")).isEmpty());
}

TEST_F(SipCalls, MalformedTargetsAndHeadersAreRefused)
{
    auto alice = phone(QStringLiteral("alice"));
    ASSERT_TRUE(alice->startAndRegister());
    SipCallOptions injected;
    // The line break inside the value would add a second header to the INVITE.
    injected.extraHeaders = {QStringLiteral("X-spy-unique: abc\r\nX-Evil: 1")};
    EXPECT_FALSE(alice->ua->call(QStringLiteral("spychannel"), injected));
    SipCallOptions badName;
    // A header name may not contain a space.
    badName.extraHeaders = {QStringLiteral("X spy: abc")};
    EXPECT_FALSE(alice->ua->call(QStringLiteral("spychannel"), badName));
    EXPECT_FALSE(alice->ua->call(QString(), {}));
    EXPECT_FALSE(alice->ua->call(QStringLiteral("bob\r\nVia: x"), {}));
    // Numbers and logins carry no host: nothing sends a call to another SIP domain.
    for (const char *target :
         {"bob@elsewhere.example", "sip:bob@elsewhere.example", "SIPS:bob@127.0.0.1", "sip:bob"})
        EXPECT_FALSE(alice->ua->call(QString::fromLatin1(target), {})) << target;
    // A refused target gives a null call and no event, so a caller has the return value alone to
    // go by. The loop above refuses even the registrar's own host, and a scheme without a host.
    EXPECT_TRUE(alice->callEvents.empty());
    // A number with characters of its own is escaped into the user part, not refused.
    EXPECT_EQ(alice->ua->targetUri(QStringLiteral("+38 (050) 1#2"))->toString(),
              u"sip:+38%20(050)%201%232@127.0.0.1:" + QString::number(kamailio.wssPort()));
}

TEST_F(SipCalls, ListenInCallCarriesItsHeader)
{
    auto alice = phone(QStringLiteral("alice"));
    auto agent = phone(QStringLiteral("spyagent"));
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(agent->startAndRegister());
    SipCallOptions options;
    options.extraHeaders = {QStringLiteral("X-spy-unique: abc123")};
    auto call = alice->ua->call(QStringLiteral("spychannel"), options);
    ASSERT_TRUE(call);
    // The agent does not answer; the arrival of the INVITE is all that is needed to check the
    // header.
    ASSERT_TRUE(agent->waitFor([&] { return agent->incoming != nullptr; }));
    // Only the agent is called here, so a received INVITE shows that the header came through the
    // registrar unchanged.
    EXPECT_FALSE(traces(QStringLiteral("received"), QStringLiteral("INVITE "))
                     .filter(u"X-spy-unique: abc123\r\n")
                     .isEmpty());
    call->hangup();
    // Without the header the registrar refuses it.
    auto bare = alice->ua->call(QStringLiteral("spychannel"), {});
    ASSERT_TRUE(alice->waitForState(bare, K::Failed));
    // Both calls go to the same target, so the header is the only difference between the one that
    // arrived and this one.
    EXPECT_EQ(alice->lastStateOf(bare)->cause->statusCode, 400);
}

TEST_F(SipCalls, HoldAndUnholdAreSerialisedAndIdempotent)
{
    auto alice = phone(QStringLiteral("alice"));
    auto bob = phone(QStringLiteral("bob"));
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(bob->startAndRegister());
    const auto [call, theirs] = connect(*alice, *bob);
    ASSERT_TRUE(call);
    FakeMediaSession *bobMedia = bob->media.last();
    // The list grows by one with each offer bob receives, so it counts the re-INVITEs: entry 0 is
    // the call itself and entry 1 the first hold.
    ASSERT_EQ(bobMedia->remoteOffers.size(), 1); // the INVITE's

    EXPECT_TRUE(call->hold());
    EXPECT_TRUE(call->hold()); // a second hold while the first runs adds nothing
    ASSERT_TRUE(alice->waitForState(call, K::Hold));
    EXPECT_TRUE(call->isOnHold());
    ASSERT_EQ(bobMedia->remoteOffers.size(), 2);
    EXPECT_TRUE(bobMedia->remoteOffers[1].contains(u"a=sendonly"));
    EXPECT_TRUE(call->hold());
    // A needless re-INVITE would arrive within this pause and raise the count to 3.
    QTest::qWait(100);
    EXPECT_EQ(bobMedia->remoteOffers.size(), 2) << "hold on a held call does nothing";
    // The peer's hold is not ours: nothing is reported on its side.
    EXPECT_FALSE(bob->reached(theirs, K::Hold));

    // Unhold then hold then unhold at once: the last request wins, one re-INVITE at a time.
    call->unhold();
    call->hold();
    call->unhold();
    ASSERT_TRUE(alice->waitForState(call, K::Unhold));
    // Three requests were made at once; the pause lets any follow-up finish, so that the checks
    // below see the settled state.
    QTest::qWait(150);
    EXPECT_FALSE(call->isOnHold());
    EXPECT_EQ(alice->lastStateOf(call)->kind, K::Unhold);
    EXPECT_TRUE(bobMedia->remoteOffers.last().contains(u"a=sendrecv"));

    // Held by both: our hold offer says inactive.
    ASSERT_TRUE(theirs->hold());
    ASSERT_TRUE(bob->waitForState(theirs, K::Hold));
    ASSERT_TRUE(call->hold());
    // The call already has a Hold in its history from the first part, so the current state is
    // polled instead.
    ASSERT_TRUE(TestPhone::waitFor([&] { return call->isOnHold(); }));
    // Bob's hold leaves alice only receiving, and her own hold takes that away too, so nothing
    // flows either way.
    EXPECT_TRUE(bobMedia->remoteOffers.last().contains(u"a=inactive"));
}

// Both sides re-INVITE at once: each refuses the other's with 491, waits its random time
// (RFC 3261 section 14.1) and tries again; both holds go through, each reported once.
TEST_F(SipCalls, SimultaneousHoldsResolveAfterGlare)
{
    auto alice = phone(QStringLiteral("alice"));
    auto bob = phone(QStringLiteral("bob"));
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(bob->startAndRegister());
    const auto [call, theirs] = connect(*alice, *bob);
    ASSERT_TRUE(call);
    // The two holds are requested without running the event loop in between, so neither side has
    // seen the other's re-INVITE when it asks for its own.
    ASSERT_TRUE(call->hold());
    ASSERT_TRUE(theirs->hold());
    // The longer limit leaves room for the random wait and the second attempt.
    ASSERT_TRUE(alice->waitForState(call, K::Hold, 10000));
    ASSERT_TRUE(bob->waitForState(theirs, K::Hold, 10000));
    EXPECT_FALSE(traces(QStringLiteral("sent"), QStringLiteral("SIP/2.0 491")).isEmpty());
    // The refused first attempt must leave no trace in the states: one Hold per side, however many
    // re-INVITEs it took.
    EXPECT_EQ(alice->statesOf(call).count(K::Hold), 1);
    EXPECT_EQ(bob->statesOf(theirs).count(K::Hold), 1);
    EXPECT_TRUE(call->isEstablished());
}

TEST_F(SipCalls, HoldIsRefusedBeforeTheCallIsEstablished)
{
    auto alice = phone(QStringLiteral("alice"));
    auto bob = phone(QStringLiteral("bob"));
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(bob->startAndRegister());
    auto call = alice->ua->call(QStringLiteral("bob"), {});
    // Bob is not told to answer, so the call stays ringing while hold and transfer are tried.
    ASSERT_TRUE(alice->waitForState(call, K::Progress));
    EXPECT_FALSE(call->hold());
    EXPECT_FALSE(call->refer(QStringLiteral("carol")));
    EXPECT_FALSE(alice->reached(call, K::Hold));
}

TEST_F(SipCalls, MuteIsLocalAndReportedOnlyOnChange)
{
    auto alice = phone(QStringLiteral("alice"));
    auto bob = phone(QStringLiteral("bob"));
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(bob->startAndRegister());
    const auto [call, theirs] = connect(*alice, *bob);
    ASSERT_TRUE(call);
    // Registration and call setup have already sent messages, so the check below compares with
    // this count and not with zero.
    const qsizetype sentBefore = traces(QStringLiteral("sent"), {}).size();
    // The first argument stands for audio and the second for video. Of the five calls here only
    // the second and the fourth change the audio, which gives one Muted, one Unmuted, and the list
    // true, false.
    call->mute(false, true); // no video to mute
    call->mute(true, false);
    call->mute(true, true);
    call->unmute();
    call->unmute();
    QTest::qWait(50);
    EXPECT_EQ(alice->statesOf(call).count(K::Muted), 1);
    EXPECT_EQ(alice->statesOf(call).count(K::Unmuted), 1);
    EXPECT_EQ(alice->media.last()->mutedChanges, (QList<bool>{true, false}));
    EXPECT_EQ(traces(QStringLiteral("sent"), {}).size(), sentBefore) << "mute sends no SIP";
    EXPECT_EQ(call->lastState(), K::Unmuted);
}

TEST_F(SipCalls, KeyTonesGoToTheFirstAudioSender)
{
    auto alice = phone(QStringLiteral("alice"));
    auto bob = phone(QStringLiteral("bob"));
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(bob->startAndRegister());
    const auto [call, theirs] = connect(*alice, *bob);
    ASSERT_TRUE(call);
    ASSERT_TRUE(call->peerConnection());
    const auto senders = call->peerConnection()->senders();
    ASSERT_EQ(senders.size(), 1);
    EXPECT_EQ(senders[0].trackKind, u"audio");
    EXPECT_TRUE(senders[0].dtmfSender->insertDtmf(QStringLiteral("1#*a")));
    EXPECT_FALSE(senders[0].dtmfSender->insertDtmf(QStringLiteral("1x")));
    // Letters are raised to capitals, so a becomes A. The string with x is refused whole: its
    // valid 1 was not sent either, or the list would have a second entry.
    EXPECT_EQ(alice->media.last()->dtmf, QStringList{QStringLiteral("1#*A")});
    call->hangup();
    // The connection is already gone when hangup() returns, with no wait for the peer's answer.
    EXPECT_EQ(call->peerConnection(), nullptr);
}

TEST_F(SipCalls, IncomingMessageAndOptionsAreAnswered)
{
    auto alice = phone(QStringLiteral("alice"));
    auto bob = phone(QStringLiteral("bob"));
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(bob->startAndRegister());
    // Letters outside ASCII show that the body travels as UTF-8 and is read back as such.
    const QByteArray text = QString::fromUtf8("Привет, bob").toUtf8();
    // -1 means that no answer has come yet. It is set again before the second request, or the wait
    // would end at once on the old 200.
    int status = -1;
    auto done = [&](int s) { status = s; };
    alice->ua
        ->sendOutOfDialog(QStringLiteral("MESSAGE"), QStringLiteral("bob"), text,
                          QStringLiteral("text/plain"))
        .then(done);
    ASSERT_TRUE(TestPhone::waitFor([&] { return status != -1; }));
    EXPECT_EQ(status, 200);
    ASSERT_EQ(bob->messages.size(), 1u);
    EXPECT_EQ(bob->messages[0].toString(), QString::fromUtf8("Привет, bob"));
    EXPECT_EQ(bob->messages[0].from.user, u"alice");

    // OPTIONS goes without a body or a content type, unlike the MESSAGE before it.
    status = -1;
    alice->ua->sendOutOfDialog(QStringLiteral("OPTIONS"), QStringLiteral("bob"), {}, {}).then(done);
    ASSERT_TRUE(TestPhone::waitFor([&] { return status != -1; }));
    EXPECT_EQ(status, 200);
}

TEST_F(SipCalls, SessionIsRefreshedByUpdate)
{
    auto alice = phone(QStringLiteral("alice"));
    auto bob = phone(QStringLiteral("bob"));
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(bob->startAndRegister());
    SipCallOptions options;
    options.sessionTimersExpires = 2; // the refresher renews every second
    // With an interval of 2 s the refresh is due at 1 s and bob gives up after two thirds, at 1.33
    // s. A call that is still up after two refreshes has passed that limit more than once.
    const auto [call, theirs] = connect(*alice, *bob, options);
    ASSERT_TRUE(call);
    // Two refreshes come and are answered; without them bob would end the call at 1.33 s.
    ASSERT_TRUE(TestPhone::waitFor(
        [&] { return traces(QStringLiteral("received"), QStringLiteral("UPDATE ")).size() >= 2; },
        6000));
    // The call's originator is the refresher, and the UPDATE repeats the agreed interval.
    EXPECT_TRUE(traces(QStringLiteral("received"), QStringLiteral("UPDATE "))
                    .first()
                    .contains(u"Session-Expires: 2;refresher=uac"));
    EXPECT_TRUE(call->isEstablished());
    EXPECT_TRUE(theirs->isEstablished());
}

TEST_F(SipCalls, TooShortSessionIntervalIsRaisedAfter422)
{
    auto alice = phone(QStringLiteral("alice"));
    auto bob = phone(QStringLiteral("bob"));
    // Bob's minimum is set before his agent starts.
    bob->settings.minSessionExpires = 300;
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(bob->startAndRegister());
    SipCallOptions options;
    // 120 is below bob's minimum of 300, so he answers 422 and alice calls again asking for 300.
    // The call still connects, which connect() checks.
    options.sessionTimersExpires = 120;
    const auto [call, theirs] = connect(*alice, *bob, options);
    ASSERT_TRUE(call);
    EXPECT_FALSE(traces(QStringLiteral("received"), QStringLiteral("SIP/2.0 422")).isEmpty());
    EXPECT_FALSE(traces(QStringLiteral("sent"), QStringLiteral("INVITE sip:bob"))
                     .filter(u"Session-Expires: 300\r\n")
                     .isEmpty());
}

TEST_F(SipCalls, StopEndsAndReportsEveryCall)
{
    auto alice = phone(QStringLiteral("alice"));
    auto bob = phone(QStringLiteral("bob"));
    auto carol = phone(QStringLiteral("carol"));
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(bob->startAndRegister());
    ASSERT_TRUE(carol->startAndRegister());
    const auto [call, theirs] = connect(*alice, *bob);
    ASSERT_TRUE(call);
    // This second call to alice is left ringing, so that stop() meets one established and one
    // unanswered call.
    auto ringing = carol->ua->call(QStringLiteral("alice"), {});
    ASSERT_TRUE(alice->waitFor(
        [&] { return alice->incoming && alice->reached(alice->incoming, K::Progress); }));

    alice->ua->stop();
    // There is no wait before these checks: stop() has reported both calls when it returns. The
    // established one is Ended and the ringing one Failed.
    EXPECT_EQ(alice->lastStateOf(call)->kind, K::Ended);
    EXPECT_EQ(alice->lastStateOf(alice->incoming)->kind, K::Failed);
    EXPECT_EQ(alice->transportEvents.back().second.reasonPhrase, u"close by local");
    ASSERT_TRUE(bob->waitForState(theirs, K::Ended));
    ASSERT_TRUE(carol->waitForState(ringing, K::Failed));
    // The ringing call is answered before the agent goes, so carol sees 480 instead of waiting for
    // a timeout.
    EXPECT_EQ(carol->lastStateOf(ringing)->cause->statusCode, 480);
}

TEST_F(SipCalls, BlindTransferEndsTheCallWhenAccepted)
{
    auto alice = phone(QStringLiteral("alice"));
    auto bob = phone(QStringLiteral("bob"));
    auto carol = phone(QStringLiteral("carol"));
    // Bob must be told to follow a transfer; the next test shows that he declines by default.
    bob->settings.acceptIncomingRefer = true;
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(bob->startAndRegister());
    ASSERT_TRUE(carol->startAndRegister());
    const auto [call, theirs] = connect(*alice, *bob);
    ASSERT_TRUE(call);
    carol->autoAnswer = true;
    // The spy is attached before the request, so the outcome cannot slip by unseen.
    QSignalSpy outcome(call.get(), &SipCall::referFinished);
    ASSERT_TRUE(call->refer(QStringLiteral("carol")));
    EXPECT_FALSE(call->refer(QStringLiteral("carol"))) << "one REFER at a time";
    // The outcome comes only after bob has called carol and she has answered, so the limit covers
    // a whole second call.
    ASSERT_TRUE(outcome.wait(8000));
    const auto result = outcome[0][0].value<SipReferOutcome>();
    EXPECT_EQ(result.result, SipReferOutcome::Result::Succeeded);
    EXPECT_EQ(result.statusCode, 200);
    // Alice's side ends the call by itself once the transfer has succeeded, hence the Local cause
    // without a hangup() here.
    ASSERT_TRUE(alice->waitForState(call, K::Ended));
    EXPECT_EQ(alice->lastStateOf(call)->cause->originator, SipOriginator::Local);
    EXPECT_TRUE(bob->reached(theirs, K::Refer));
    // bob now talks to carol.
    ASSERT_TRUE(carol->incoming);
    ASSERT_TRUE(carol->waitForState(carol->incoming, K::Confirmed));
    EXPECT_EQ(carol->incoming->remoteIdentity().user, u"bob");
    // value(0) gives an empty string when no REFER was sent, so the check below fails without
    // reading past the list.
    const QString refer = traces(QStringLiteral("sent"), QStringLiteral("REFER ")).value(0);
    EXPECT_TRUE(refer.contains(u"Refer-To: <sip:carol@127.0.0.1:"
                               + QString::number(kamailio.wssPort()) + u">\r\n"))
        << refer.toStdString();
}

TEST_F(SipCalls, IncomingReferIsDeclinedByDefault)
{
    auto alice = phone(QStringLiteral("alice"));
    auto bob = phone(QStringLiteral("bob"));
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(bob->startAndRegister());
    const auto [call, theirs] = connect(*alice, *bob);
    ASSERT_TRUE(call);
    QSignalSpy outcome(call.get(), &SipCall::referFinished);
    // Carol has no phone here: bob turns the request down before any call to her is made.
    ASSERT_TRUE(call->refer(QStringLiteral("carol")));
    ASSERT_TRUE(outcome.wait(8000));
    EXPECT_EQ(outcome[0][0].value<SipReferOutcome>().result, SipReferOutcome::Result::Failed);
    EXPECT_EQ(outcome[0][0].value<SipReferOutcome>().statusCode, 603);
    // Bob's side reports the request even though it declines it.
    EXPECT_TRUE(bob->reached(theirs, K::Refer));
    EXPECT_TRUE(call->isEstablished()) << "a refused transfer keeps the call";
}

// One combination of who placed each of alice's two calls. The direction decides which of a
// dialog's tags is alice's.
struct AttendedCase
{
    const char *name;
    bool replacedOutgoing; // alice placed the call to carol (R)
    bool referOutgoing;    // alice placed the call to bob (D)
};
void PrintTo(const AttendedCase &c, std::ostream *os)
{
    *os << c.name;
}
class SipAttendedTransfer : public SipCalls, public ::testing::WithParamInterface<AttendedCase>
{};

// alice talks to bob (dialog D) and to carol (dialog R); she asks bob to call carol in place of R.
// bob's INVITE with Replaces must match R at carol whatever the directions were.
TEST_P(SipAttendedTransfer, ReplacesTheOtherDialog)
{
    const AttendedCase c = GetParam();
    auto alice = phone(QStringLiteral("alice"));
    auto bob = phone(QStringLiteral("bob"));
    auto carol = phone(QStringLiteral("carol"));
    bob->settings.acceptIncomingRefer = true;
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(bob->startAndRegister());
    ASSERT_TRUE(carol->startAndRegister());
    // connect() returns the caller's side first, so alice's end is first when she placed the call
    // and second when she took it.
    auto r = c.replacedOutgoing ? connect(*alice, *carol) : connect(*carol, *alice);
    auto d = c.referOutgoing ? connect(*alice, *bob) : connect(*bob, *alice);
    const auto R = c.replacedOutgoing ? r.first : r.second;
    const auto D = c.referOutgoing ? d.first : d.second;
    // Carol's end of R, which must be the one that bob's call replaces.
    const auto carolsR = c.replacedOutgoing ? r.second : r.first;
    ASSERT_TRUE(R && D && carolsR);

    const SipSessionInfo s = R->session();
    const bool outgoing = s.direction == u"outgoing";
    // The second value is alice's own tag and the third is carol's. Alice holds the From tag if
    // she placed the call and the To tag if she received it, so the two swap with the direction.
    SipReplaces replaces{s.callId, outgoing ? s.fromTag : s.toTag, outgoing ? s.toTag : s.fromTag};
    // The referrer names itself; carol takes bob's call over on alice's behalf.
    SipReferOptions options{replaces, {QStringLiteral("Referred-By:<sip:alice@127.0.0.1>")}};
    QSignalSpy outcome(D.get(), &SipCall::referFinished);
    ASSERT_TRUE(D->refer(R->remoteIdentity().user, options));
    ASSERT_TRUE(outcome.wait(8000));
    EXPECT_EQ(outcome[0][0].value<SipReferOutcome>().result, SipReferOutcome::Result::Succeeded);

    // carol swapped R for bob's call; alice's R ended by carol's BYE; D is alice's to end.
    ASSERT_TRUE(alice->waitForState(R, K::Ended));
    EXPECT_EQ(alice->lastStateOf(R)->cause->originator, SipOriginator::Remote);
    ASSERT_TRUE(carol->waitForState(carolsR, K::Ended));
    std::shared_ptr<SipCall> replacing;
    // Carol may have had several calls; the one that took over is known by its non-empty
    // replacedCallId().
    for (const auto &e : carol->callEvents) {
        if (!e.call->replacedCallId().isEmpty())
            replacing = e.call;
    }
    ASSERT_TRUE(replacing);
    EXPECT_EQ(replacing->replacedCallId(), carolsR->id());
    ASSERT_TRUE(carol->waitForState(replacing, K::Confirmed));
    EXPECT_EQ(replacing->remoteIdentity().user, u"bob");
    // Unlike a plain transfer, one with Replaces leaves the call to bob up until alice hangs up
    // below.
    EXPECT_TRUE(D->isEstablished());

    const QString refer = traces(QStringLiteral("sent"), QStringLiteral("REFER ")).value(0);
    // Replaces travels inside the Refer-To URI, so its reserved characters are escaped: @ becomes
    // %40, a semicolon %3B and an equals sign %3D.
    QString escapedId = s.callId;
    escapedId.replace(u"@"_qs, u"%40"_qs);
    EXPECT_TRUE(refer.contains(u"?Replaces=" + escapedId + u"%3Bto-tag%3D" + replaces.toTag
                               + u"%3Bfrom-tag%3D" + replaces.fromTag + u">"))
        << refer.toStdString();
    // The header was given without a space after its colon and is sent with one.
    EXPECT_TRUE(refer.contains(u"Referred-By: <sip:alice@127.0.0.1>\r\n")) << refer.toStdString();
    D->hangup();
    // The wait is for bob's end of D, which is second in the pair when alice placed the call.
    ASSERT_TRUE(bob->waitFor(
        [&] { return bob->terminalCount(c.referOutgoing ? d.second : d.first) == 1; }));
}

// Knowing a dialog's identifiers is not enough to take the call over: a Replaces from someone
// who is neither the replaced call's party nor sent on its behalf is refused, and the call stays.
TEST_F(SipCalls, ReplacesFromAStrangerIsRefused)
{
    auto alice = phone(QStringLiteral("alice"));
    auto carol = phone(QStringLiteral("carol"));
    auto dave = phone(QStringLiteral("dave"));
    ASSERT_TRUE(alice->startAndRegister());
    ASSERT_TRUE(carol->startAndRegister());
    ASSERT_TRUE(dave->startAndRegister());
    const auto [alicesR, carolsR] = connect(*alice, *carol);
    ASSERT_TRUE(alicesR && carolsR);
    // The identifiers are read from carol's own side, so the Replaces header below names her
    // dialog correctly and only the sender is wrong.
    const SipSessionInfo s = carolsR->session();
    const bool incoming = s.direction == u"incoming";
    // Carol received this call, so her own tag is the To tag; it goes into to-tag, which is
    // matched against the receiver's side.
    const QString local = incoming ? s.toTag : s.fromTag;
    const QString remote = incoming ? s.fromTag : s.toTag;
    // Headers that are sent along with the same Replaces, and a name that tells failures apart.
    struct Attempt
    {
        const char *name;
        QStringList extra;
    };
    // The second attempt names bob as referrer, who is no party to the call, so merely having a
    // Referred-By does not help.
    const Attempt attempts[] = {
        {"bare", {}},
        {"referred by someone else", {QStringLiteral("Referred-By: <sip:bob@127.0.0.1>")}},
    };
    for (const Attempt &a : attempts) {
        SipCallOptions options;
        options.extraHeaders
            = QStringList{u"Replaces: " + s.callId + u";to-tag=" + local + u";from-tag=" + remote}
              + a.extra;
        auto takeover = dave->ua->call(QStringLiteral("carol"), options);
        // Dave's own agent accepts the call; the 403 comes back as the answer to his INVITE.
        ASSERT_TRUE(takeover) << a.name;
        ASSERT_TRUE(dave->waitForState(takeover, K::Failed)) << a.name;
        EXPECT_EQ(dave->lastStateOf(takeover)->cause->statusCode, 403) << a.name;
    }
    EXPECT_TRUE(carolsR->isEstablished());
    EXPECT_TRUE(alicesR->isEstablished());
    // A normal hangup that still reaches carol shows that the dialog was left intact by both
    // attempts.
    alicesR->hangup();
    ASSERT_TRUE(carol->waitForState(carolsR, K::Ended));
}

// All four combinations of the two directions are run, since a mix-up of tags could show in one
// direction and not in the other.
INSTANTIATE_TEST_SUITE_P(
    Directions, SipAttendedTransfer,
    ::testing::Values(AttendedCase{"BothOutgoing", true, true},
                      AttendedCase{"ReplacedOutgoingReferIncoming", true, false},
                      AttendedCase{"ReplacedIncomingReferOutgoing", false, true},
                      AttendedCase{"BothIncoming", false, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
