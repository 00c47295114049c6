// The call state machine end to end: real SIP through Kamailio, real WebRTC media checked by
// frequency, the sandbox's far-end phone at the other end.
#include "printers.h"
#include "voip_e2e_fixture.h"

#include <QSet>

namespace {

using Status = ExtendedCallStatuses;

// Follows one call through its whole life: dialled, answered, heard in both directions, ended by
// the other side and cleaned up in the state, the ticker and the history.
TEST_F(VoipE2eTest, OutgoingCallAnsweredCarriesAudioBothWaysUntilTheFarEndHangsUp)
{
    create();
    // The real line's notices, not the initial value: connecting first, then connected.
    EXPECT_TRUE(logs.has(QStringLiteral("VoIPBloc:_transportConnectingEvent")));
    EXPECT_TRUE(logs.has(QStringLiteral("VoIPBloc:_transportConnectedEvent")));
    EXPECT_EQ(bloc->state().kamailioTransportStatus, KamailioTransportStatus::connected);
    // An empty id means that the call never got through. The check after it stops the test before
    // record(id) is used with such an id.
    const QString id = dialAndTalk(QStringLiteral("bob"));
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(record(id)->extendedType, ExtendedCallTypes::outgoing);
    EXPECT_EQ(bloc->state().activeCall, record(id));
    EXPECT_TRUE(bloc->isTickerRunning());
    // The id is the INVITE's Call-ID followed by its From tag, as the far end saw them too.
    const auto far = farEnd->lastCallOf(QStringLiteral("bob"));
    ASSERT_TRUE(far);
    EXPECT_TRUE(far->incoming);
    EXPECT_EQ(far->remote, u"alice");
    // The two parts are joined without a separator: Call-ID "x7f" and From tag "a1" give "x7fa1".
    // Reading them from the far end's session proves that the id comes from the wire and is not a
    // local invention.
    EXPECT_EQ(id, far->call->session().callId + far->call->session().fromTag);
    expectAudioBothWays();

    farEnd->hangupAll();
    ASSERT_TRUE(waitFor([&] { return bloc->state().calls->size() == 0; }));
    // An ended call leaves the list but not the state: endedCallId names it, and activeCall still
    // points to its record, now marked as ended.
    EXPECT_EQ(bloc->state().endedCallId, id);
    EXPECT_EQ(bloc->state().activeCall->extendedStatus, Status::ended);
    // The ticker and the history follow the removal of the call in their own time, so both are
    // awaited.
    EXPECT_TRUE(waitFor([&] { return !bloc->isTickerRunning(); }));
    EXPECT_TRUE(waitFor([&] { return history.refreshes == 1; }));
    EXPECT_TRUE(logs.has(u"VoIPBloc:_outgoingCall: id:" + id));
}

// The start-up link's number is dialled on the real line as soon as it is registered (before
// that the user agent refuses any call), and only once.
TEST_F(VoipE2eTest, StartUpNumberIsDialledOnceTheLineIsRegistered)
{
    // Has to be set before create(), which starts the state machine that picks the number up.
    desktop.initialNumber = QStringLiteral("bob");
    create(false);
    QString id;
    // No registered line is assumed after create(false). This single wait covers registering,
    // dialling and the answer, and it looks the id up again on each pass because the call does not
    // exist at first.
    ASSERT_TRUE(waitFor([&] {
        id = callWith(QStringLiteral("bob"));
        return !id.isEmpty() && hasStatus(id, Status::progress);
    }));
    // The number is cleared once used, which keeps a later registration from dialling it again.
    EXPECT_FALSE(desktop.initialNumber.has_value());
    EXPECT_EQ(record(id)->extendedType, ExtendedCallTypes::outgoing);
    std::optional<FarEndPhone::CallRecord> far;
    // The record is a copy taken at the moment of asking, so it must be fetched anew on each pass
    // to see the state change.
    ASSERT_TRUE(waitFor([&] {
        far = farEnd->lastCallOf(QStringLiteral("bob"));
        return far && far->state == SipCallStateKind::Confirmed;
    })) << "far end calls: " << farEnd->calls().size();
    EXPECT_EQ(far->remote, u"alice");
    farEnd->hangupAll();
    ASSERT_TRUE(waitFor([&] { return bloc->state().calls->size() == 0; }));
}

TEST_F(VoipE2eTest, IncomingCallAcceptedCarriesAudioBothWaysAndTheUserHangsUp)
{
    create();
    const QString id = ringFrom(QStringLiteral("dave"));
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(record(id)->extendedType, ExtendedCallTypes::incoming);
    // A ringing call is in callingCalls as well as in calls. Accepting it takes it out of the
    // first only, as checked further down.
    EXPECT_TRUE(bloc->state().callingCalls->contains(id));
    EXPECT_TRUE(
        desktop.notifications.contains(u"Dear Manager / You have an incoming call from dave"));
    // The fake player notes its operations as text, so the ringtone shows up as "play " followed
    // by the file name from the settings.
    EXPECT_TRUE(
        player.ops.contains(u"play " + settings.notificationsAndSoundsSettings.ringtoneFileName));

    bloc->add(AcceptCallControlVoIPEvent{id});
    // Accepting is asynchronous: the event is only queued here, and the call counts as answered
    // when both the application status and the SIP state say so.
    ASSERT_TRUE(waitFor([&] {
        return hasStatus(id, Status::progress) && record(id)->sipState() == CallSipState::confirmed;
    }));
    EXPECT_FALSE(bloc->state().callingCalls->contains(id));
    EXPECT_EQ(bloc->state().activeCall, record(id));
    const auto far = farEnd->lastCallOf(QStringLiteral("dave"));
    ASSERT_TRUE(far);
    // Asks for the record again instead of using far, whose state was fixed when it was copied.
    EXPECT_TRUE(waitFor([&] {
        return farEnd->lastCallOf(QStringLiteral("dave"))->state == SipCallStateKind::Confirmed;
    }));
    expectAudioBothWays();

    bloc->add(EndCallControlVoIPEvent{id});
    ASSERT_TRUE(waitFor([&] { return farEnd->lastCallOf(QStringLiteral("dave"))->isTerminal(); }));
    const auto ended = farEnd->lastCallOf(QStringLiteral("dave"));
    // The far end tells the two endings apart: Ended for a call that had been answered, Failed for
    // one refused before that, as in the decline tests below.
    EXPECT_EQ(ended->state, SipCallStateKind::Ended) << "an answered call ends with a BYE";
    // Seen from the far end, the side that hung up is the remote one, which is our user.
    EXPECT_EQ(ended->cause->originator, SipOriginator::Remote);
    EXPECT_TRUE(waitFor([&] { return bloc->state().calls->size() == 0; }));
}

// One rule for refusing incoming calls. All the rules give the caller the same 486, so logLine is
// what proves that the intended rule fired and not another one.
struct DeclineCase
{
    const char *name;
    std::function<void(VoipE2eTest &)> arrange; // before the state machine starts
    bool talking;                               // a call to bob is up when dave calls
    const char *logLine;
};
void PrintTo(const DeclineCase &c, std::ostream *os)
{
    *os << c.name;
}

// WithParamInterface adds GetParam() to the shared fixture. The arrangements are public static
// functions so that the table below, outside the class, can take their addresses.
class VoipE2eDecline : public VoipE2eTest, public ::testing::WithParamInterface<DeclineCase>
{
public:
    static void dnd(VoipE2eTest &t) { t.setAppUser(QStringLiteral("alice"), AppStatus::dnd1h); }
    static void talkingWithDeclineInbound(VoipE2eTest &t)
    {
        // This setting matters only during a call, so its row in the table also asks for a running
        // call to bob.
        t.settings.voIPSettings.declineInbound = true;
    }
    static void dialerHasPriority(VoipE2eTest &t)
    {
        // Switched off so that the refusal can come only from the power dialer, which has to be
        // both started and given priority. No call is up in this case.
        t.settings.voIPSettings.declineInbound = false;
        t.settings.powerDialerSettings.isPriority = true;
        t.fakeDialer.started = true;
    }
};

// Each rule answers the far end 486 at once; the call never rings here.
TEST_P(VoipE2eDecline, RefusesTheCallWith486)
{
    const DeclineCase &c = GetParam();
    c.arrange(*this);
    create();
    QString talking;
    if (c.talking) {
        talking = dialAndTalk(QStringLiteral("bob"));
        ASSERT_FALSE(talking.isEmpty());
    }
    // Forgets what the call to bob may have shown, so that the emptiness check below speaks for
    // dave's call alone.
    desktop.notifications.clear();
    ASSERT_TRUE(farEnd->callUser(QStringLiteral("dave"), QStringLiteral("alice")));
    ASSERT_TRUE(waitFor([&] {
        const auto far = farEnd->lastCallOf(QStringLiteral("dave"));
        return far && far->isTerminal();
    }));
    const auto far = farEnd->lastCallOf(QStringLiteral("dave"));
    EXPECT_EQ(far->state, SipCallStateKind::Failed);
    EXPECT_EQ(far->cause->statusCode, 486);
    EXPECT_TRUE(logs.has(QString::fromUtf8(c.logLine)));
    EXPECT_TRUE(logs.has(QStringLiteral("VoIPBloc:_declineCallControlVoIPEvent id:")));
    EXPECT_TRUE(desktop.notifications.isEmpty()) << "a declined call does not ring";
    // The far end can have its 486 before our own record is gone, so the removal is awaited before
    // the list is compared.
    ASSERT_TRUE(waitFor([&] { return callWith(QStringLiteral("dave")).isEmpty(); }));
    // Exactly the running call may remain, or nothing at all: a refused call must neither stay
    // behind nor push out the one in progress.
    EXPECT_EQ(callIds(), talking.isEmpty() ? QStringList() : QStringList{talking});
    if (c.talking) {
        EXPECT_TRUE(hasStatus(talking, Status::progress)) << "the running call goes on";
    }
}

// The first field of each row becomes the end of the test's name, as in
// RefusesTheCallWith486/DoNotDisturb, so it has to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Rules, VoipE2eDecline,
    ::testing::Values(
        DeclineCase{"DoNotDisturb", &VoipE2eDecline::dnd, false,
                    "VoIPBloc:DeclineCallControlVoIPEvent: offline user"},
        DeclineCase{"DeclineInboundWhileTalking", &VoipE2eDecline::talkingWithDeclineInbound, true,
                    "VoIPBloc:DeclineCallControlVoIPEvent:settings decline inbound is true or "
                    "power dialer is a priority"},
        DeclineCase{"PowerDialerHasPriority", &VoipE2eDecline::dialerHasPriority, false,
                    "VoIPBloc:_isDeclineCall: declineInboundPowerDialer"}),
    [](const auto &info) { return std::string(info.param.name); });

// What a refused outgoing call should leave behind. In each row exactly one signal is expected,
// either the busy tone or an error, and the test also checks that the other one stays away.
struct RefusedCase
{
    const char *name;
    const char *number;
    bool farEndBusy; // the far end's own line refuses (486); otherwise the registrar answers
    bool busyTone;
    std::optional<VoIPError> error;
};
void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}
class VoipE2eRefused : public VoipE2eTest, public ::testing::WithParamInterface<RefusedCase>
{};

// A refused outgoing call goes away; a busy party gives the busy tone, an unknown or declining
// one the listen-in error the notice view shows.
TEST_P(VoipE2eRefused, OutgoingCallIsRemovedWithItsSignal)
{
    const RefusedCase &c = GetParam();
    // The far end must know that the number is busy before the call reaches it.
    if (c.farEndBusy)
        farEnd->setBusyNumbers({QString::fromUtf8(c.number)});
    create();
    QList<VoIPError> errors;
    // An error can be gone from the state again by the next change, so each announced state is
    // sampled. Connecting before the event is added makes sure that none is missed.
    QObject::connect(bloc.get(), &BlocBase::changed, bloc.get(), [&] {
        if (bloc->state().voIPError)
            errors << *bloc->state().voIPError;
    });
    bloc->add(CallTheNumberVoipEvent{QString::fromUtf8(c.number), QString(),
                                     ExtendedCallTypes::outgoing});
    ASSERT_TRUE(waitFor([&] { return bloc->state().endedCallId.has_value(); }));
    EXPECT_TRUE(waitFor([&] { return bloc->state().calls->size() == 0; }));
    // Compares in both directions: the tone must be there for a busy party and must be absent
    // otherwise.
    EXPECT_EQ(player.ops.contains(QStringLiteral("asset busy.wav")), c.busyTone)
        << player.ops.join(u", ").toStdString();
    if (c.error) {
        EXPECT_TRUE(waitFor([&] { return errors.contains(*c.error); }));
    } else {
        // By now the call has ended and left the list, so an error caused by the refusal would
        // have been collected.
        EXPECT_TRUE(errors.isEmpty());
    }
    EXPECT_TRUE(waitFor([&] { return history.refreshes == 1; }));
    // Only a call that got as far as the far end has a record there. When the registrar answers
    // itself, there is nothing to look at.
    if (c.farEndBusy) {
        const auto far = farEnd->lastCallOf(QString::fromUtf8(c.number));
        ASSERT_TRUE(far);
        EXPECT_EQ(far->state, SipCallStateKind::Failed);
        EXPECT_EQ(far->cause->statusCode, 486);
    }
}

// For example, "nobody" is answered by the registrar, plays no busy tone and ends in
// connectToSpyError, while "carol" reaches the far end, gets 486 there and gives the tone without
// an error.
INSTANTIATE_TEST_SUITE_P(
    Answers, VoipE2eRefused,
    ::testing::Values(RefusedCase{"FarEndBusy", "carol", true, true, std::nullopt},
                      RefusedCase{"RegistrarBusy", "busy", false, true, std::nullopt},
                      RefusedCase{"NotFound", "nobody", false, false, VoIPError::connectToSpyError},
                      RefusedCase{"Declined", "declined", false, false,
                                  VoIPError::connectToSpyError}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(VoipE2eTest, FiveCallsRingAndTheSixthIsRefused)
{
    // With this rule off, the limit on the number of calls is the one left to refuse the sixth.
    settings.voIPSettings.declineInbound = false;
    create();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(farEnd->callUser(QStringLiteral("dave"), QStringLiteral("alice")));
    // All five must be ringing before the next call is placed, or it might not be the sixth to
    // arrive.
    ASSERT_TRUE(waitFor([&] {
        int ringing = 0;
        for (const QString &id : callIds())
            ringing += hasStatus(id, Status::incoming) ? 1 : 0;
        return ringing == 5;
    }));
    EXPECT_FALSE(logs.has(QStringLiteral("VoIPBloc:DeclineCallControlVoIPEvent: count off calls")));

    // The handle is kept because all six calls come from dave, so neither the number nor the line
    // can tell them apart.
    const auto sixth = farEnd->callUser(QStringLiteral("dave"), QStringLiteral("alice"));
    ASSERT_TRUE(sixth);
    ASSERT_TRUE(waitFor([&] {
        for (const auto &r : farEnd->calls())
            if (r.call == sixth)
                return r.isTerminal();
        // The sixth call is not in the list yet, so polling goes on.
        return false;
    }));
    for (const auto &r : farEnd->calls()) {
        if (r.call == sixth) {
            EXPECT_EQ(r.state, SipCallStateKind::Failed);
            EXPECT_EQ(r.cause->statusCode, 486);
        } else {
            EXPECT_FALSE(r.isTerminal()) << "the first five still ring";
        }
    }
    // Exactly one refusal: the limit is passed by the sixth call, while the fifth is still
    // accepted.
    EXPECT_EQ(logs.count(QStringLiteral(
                  "VoIPBloc:DeclineCallControlVoIPEvent: count off calls more than 5")),
              1);
    ASSERT_TRUE(waitFor([&] { return bloc->state().calls->size() == 5; }));

    // The caller gives up: every record goes.
    farEnd->hangupAll();
    EXPECT_TRUE(waitFor([&] { return bloc->state().calls->size() == 0; }));
}

TEST_F(VoipE2eTest, HoldStopsTheMediaAndResumeBringsThemBack)
{
    create();
    const QString id = dialAndTalk(QStringLiteral("bob"));
    ASSERT_FALSE(id.isEmpty());
    expectAudioBothWays();

    // Media was proved to flow just before, so the silence that follows is the effect of the hold
    // and not of a call that never carried sound.
    bloc->add(HoldCallControlVoipEvent{id});
    ASSERT_TRUE(waitFor([&] { return record(id)->sipState() == CallSipState::hold; }));
    EXPECT_TRUE(record(id)->isHold());
    EXPECT_TRUE(logs.has(u"VoIPBloc:_holdCallControlVoipEvent id:" + id));
    // The far end's packet counters cover both directions: what it receives comes from us, what it
    // sends is meant for us. The last check listens at our own output.
    EXPECT_TRUE(staysStill([&] { return farEnd->receivedPackets(); })) << "we send nothing held";
    EXPECT_TRUE(staysStill([&] { return farEnd->sentPackets(); })) << "nor does the far end";
    EXPECT_TRUE(earApp->waitFor(silent(), 300, kWaitMs)) << earApp->latest(300).rmsDb << " dB";

    bloc->add(UnholdCallControlVoipEvent{id});
    // A resumed call is in the state unhold and does not go back to confirmed, so code asking
    // whether a call is talking has to accept both.
    ASSERT_TRUE(waitFor([&] { return record(id)->sipState() == CallSipState::unhold; }));
    EXPECT_TRUE(grows([&] { return farEnd->receivedPackets(); }));
    expectAudioBothWays();
    // Hold and resume are tracked in sipState(), and the application status is progress again or
    // still.
    EXPECT_TRUE(hasStatus(id, Status::progress));
}

TEST_F(VoipE2eTest, KeyTonesReachTheFarEnd)
{
    create();
    const QString id = dialAndTalk(QStringLiteral("bob"));
    ASSERT_FALSE(id.isEmpty());
    // Media verified both ways before the tones.
    ASSERT_TRUE(earFar->waitFor(hears(kAppTone), 300, kWaitMs));
    // One event carries all three keys. They reach the far end one after another, so the text
    // there grows up to "1#5", and a lost, doubled or swapped key would keep it from matching.
    bloc->add(SendDTMFVoipEvent{QStringLiteral("1#5")});
    EXPECT_TRUE(waitFor([&] { return farEnd->receivedTones() == u"1#5"; }))
        << farEnd->receivedTones().toStdString();
}

TEST_F(VoipE2eTest, BlindTransferHandsTheFarEndOverAndEndsOurCall)
{
    create();
    const QString id = dialAndTalk(QStringLiteral("bob"));
    ASSERT_FALSE(id.isEmpty());
    // The event names only the new party and no call; here there is just the one to bob.
    bloc->add(BlindTransferVoipEvent{QStringLiteral("carol")});
    ASSERT_TRUE(waitFor([&] { return bloc->state().calls->size() == 0; }));
    // bob called carol as told, and they talk.
    ASSERT_TRUE(waitFor([&] {
        const auto carol = farEnd->lastCallOf(QStringLiteral("carol"));
        return carol && carol->state == SipCallStateKind::Confirmed;
    }));
    const auto carol = farEnd->lastCallOf(QStringLiteral("carol"));
    EXPECT_TRUE(carol->incoming);
    // Carol is called by bob and not by alice, which shows that the far end placed the new call
    // itself.
    EXPECT_EQ(carol->remote, u"bob");
    const auto bob = farEnd->lastCallOf(QStringLiteral("bob"));
    // Bob has two calls by now: the one from alice, which was incoming, and his own to carol. The
    // direction tells which of them was found.
    EXPECT_FALSE(bob->incoming) << "bob's newest call is the one to carol";
    EXPECT_EQ(bob->remote, u"carol");
}

TEST_F(VoipE2eTest, AttendedTransferJoinsTheTwoFarEndsAndThenEndsBothCalls)
{
    create();
    const QString toBob = dialAndTalk(QStringLiteral("bob"));
    ASSERT_FALSE(toBob.isEmpty());
    // Dialling while talking holds the answered call.
    const QString toCarol = dialAndTalk(QStringLiteral("carol"));
    ASSERT_FALSE(toCarol.isEmpty());
    // The hold needs an exchange with bob of its own, so it may finish after carol has answered.
    ASSERT_TRUE(waitFor([&] { return record(toBob)->sipState() == CallSipState::hold; }));
    EXPECT_EQ(bloc->state().activeCall, record(toCarol));

    // The event names the held call; the active one, to carol, is the other half of the transfer.
    bloc->add(AttendedTransferTheNumberVoipEvent{toBob});
    // Both ours end once the transfer succeeded; bob and carol talk on.
    ASSERT_TRUE(waitFor([&] { return bloc->state().calls->size() == 0; }));
    EXPECT_FALSE(
        logs.has(QStringLiteral("VoIPBloc:_attendedTransferTheNumberVoipEvent: transfer failed")));
    bool joined = false;
    ASSERT_TRUE(waitFor([&] {
        // Looks at the live calls and not at the last one, because carol's line also had the
        // earlier call from alice. Once the match is seen, joined stays true.
        for (const auto &r : farEnd->liveCalls())
            joined = joined
                     || (r.state == SipCallStateKind::Confirmed && r.line == u"carol"
                         && r.remote == u"bob");
        return joined;
    }));
    // The far end starts with two legs to alice, gains two for bob's call to carol, and is back at
    // two when ours are gone.
    EXPECT_TRUE(waitFor([&] { return farEnd->liveCalls().size() == 2; }))
        << "only the two legs of bob's call to carol are left";
}

TEST_F(VoipE2eTest, ListenInCallReachesTheListeningChannelWithItsKey)
{
    create();
    // The arguments are the number to show, the key, the kind of call and the client id. The
    // number is not what is dialled: the call arrives at "spyagent", while the record keeps
    // 380501234567.
    bloc->add(SpyCallTheNumberVoipEvent{QStringLiteral("380501234567"), QStringLiteral("abc123"),
                                        ExtendedCallTypes::deepLinkSpy, QStringLiteral("77")});
    QString id;
    ASSERT_TRUE(waitFor([&] {
        id = callIds().value(0);
        // A filled id alone is not enough, because the record exists before the listening channel
        // has answered.
        return !id.isEmpty() && hasStatus(id, Status::progress)
               && record(id)->sipState() == CallSipState::confirmed;
    }));
    // The registrar lets a listen-in call through only with its X-spy-unique header.
    const auto far = farEnd->lastCallOf(QStringLiteral("spyagent"));
    ASSERT_TRUE(far);
    EXPECT_TRUE(far->incoming);
    EXPECT_EQ(far->remote, u"alice");
    EXPECT_EQ(record(id)->extendedType, ExtendedCallTypes::deepLinkSpy);
    EXPECT_EQ(record(id)->number, u"380501234567");
    EXPECT_EQ(record(id)->clientId, u"77"_qs);
    EXPECT_TRUE(logs.has(
        QStringLiteral("VoIPBloc:_spyCallTheNumberVoipEvent ExtendedCallTypes.deepLinkSpy")));

    // A second one while it runs places nothing. (The error is one-shot: watch every state.)
    QList<VoIPError> errors;
    QObject::connect(bloc.get(), &BlocBase::changed, bloc.get(), [&] {
        if (bloc->state().voIPError)
            errors << *bloc->state().voIPError;
    });
    // Number, key and client differ from the first call, so the refusal is due to a listen-in call
    // already running and not to a repeated request.
    bloc->add(SpyCallTheNumberVoipEvent{QStringLiteral("380509999999"), QStringLiteral("def456"),
                                        ExtendedCallTypes::deepLinkSpy, QStringLiteral("78")});
    ASSERT_TRUE(waitFor([&] { return errors.contains(VoIPError::spyCallExistError); }));
    EXPECT_EQ(callIds().size(), 1);
}

// The user's name selects the registrar's behaviour, and retried selects which half of the test
// runs.
struct RegistrationCase
{
    const char *name;
    const char *user;
    bool retried; // reconnects and registers after the (shortened) retry wait
    int logouts;  // conflict sign-outs asked for
};
void PrintTo(const RegistrationCase &c, std::ostream *os)
{
    *os << c.name;
}
class VoipE2eRegistration : public VoipE2eTest,
                            public ::testing::WithParamInterface<RegistrationCase>
{};

TEST_P(VoipE2eRegistration, FailedRegistrationIsRetriedOrSignsOut)
{
    const RegistrationCase &c = GetParam();
    // The user has to be set before create(), since the line registers under that name.
    setAppUser(QString::fromUtf8(c.user));
    // A registered line cannot be expected right away in either case, so the test watches the log
    // for the failure first.
    create(false);
    ASSERT_TRUE(waitFor([&] {
        return logs.has(
            QStringLiteral("VoIPBloc:registrationStateChanged: state:REGISTRATION_FAILED"));
    }));
    if (c.retried) {
        // The registrar answers 503 once; the retry (a new user agent) registers.
        ASSERT_TRUE(waitFor([&] {
            return logs.has(QStringLiteral("VoIPBloc:registrationStateChanged: state:REGISTERED"));
        }));
        // Asks the line for its user agent only now, because the retry has replaced the one that
        // failed.
        EXPECT_TRUE(line->userAgent()->isRegistered());
        // Two connects are the first attempt and a single retry. Together with the one failure
        // counted below, this rules out a loop of retries.
        EXPECT_EQ(logs.count(QStringLiteral("SIPUARepository:connect")), 2);
        EXPECT_EQ(logs.count(QStringLiteral(
                      "VoIPBloc:registrationStateChanged: state:REGISTRATION_FAILED")),
                  1);
        // The line is usable after the retry.
        EXPECT_FALSE(dialAndTalk(QStringLiteral("bob")).isEmpty());
    } else {
        ASSERT_TRUE(waitFor([&] { return auth.logouts.size() == c.logouts; }));
        // One sign-out with the flag true, and nothing else in the list.
        EXPECT_EQ(auth.logouts, QList<bool>{true});
        // After a conflict the line must stay down: a retry still waiting would register again for
        // a user who has been signed out.
        EXPECT_EQ(bloc->pendingRetries(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Registrar, VoipE2eRegistration,
                         ::testing::Values(RegistrationCase{"ServiceUnavailableOnce", "flaky", true,
                                                            0},
                                           RegistrationCase{"Conflict", "conflict", false, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
