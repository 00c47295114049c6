/*
 * Plays whole phone calls against a VoIPBloc and checks what it leaves in its state, on the line,
 * in the player and in the other fakes. A test scripts the far end with line.newCall and
 * line.notify, acts as the user with add, and moves a fake clock with advance. The bloc handles
 * much of this asynchronously, so a settle normally stands between a notice and the checks on its
 * result. Records are shared objects that leave the call map when a call ends, so tests that
 * inspect an ended call take a pointer to it beforehand. The ops lists grow through a test and are
 * cleared where a later check must see new entries alone.
 */
#include "voip_bloc_fixture.h"

#include "helpers/transformer_helper.h"
#include "i18n/translator.h"
#include "printers.h"

// Typical call sequences, the handlers of the call events and the timers.

using namespace Qt::StringLiterals;

namespace {

TEST_F(VoIPBlocTest, ConstructionConnectsTheLineAndCloseStopsEverything)
{
    create();
    EXPECT_TRUE(logs.has(QStringLiteral("VoIPBloc:constructor")));
    EXPECT_EQ(line.ops, QStringList{QStringLiteral("connect")});
    EXPECT_EQ(line.listener, bloc.get());
    EXPECT_EQ(desktop.dial.size(), 1u);
    EXPECT_EQ(desktop.spy.size(), 1u);

    // Closing with calls up: the line is stopped, timers and retries are dropped, the caller
    // data store is emptied.
    talk(QStringLiteral("a"), QStringLiteral("380500000001"));
    // The stored name differs from the number on purpose. After the close the lookup gives the
    // number back as the name, which shows that the entry is gone and that an unknown number
    // stands in for its own name.
    store.setTelephonyData(
        QStringLiteral("380500000001"),
        TelephonyData{QStringLiteral("77"), {}, {}, QStringLiteral("Ann Lee"), {}, {}});
    // A failed registration queues one retry, and the answered call keeps the ticker running. Both
    // are asserted before the close, since the zero checks after it would prove nothing if neither
    // had been started.
    line.listener->registrationStateChanged(
        SipRegistrationState::RegistrationFailed,
        SipRegistrationCause{503, QStringLiteral("Unavailable")});
    ASSERT_TRUE(bloc->isTickerRunning());
    ASSERT_EQ(bloc->pendingRetries(), 1);
    line.ops.clear();
    awaitSync(bloc->close());
    EXPECT_TRUE(logs.has(QStringLiteral("VoIPBloc:close")));
    EXPECT_EQ(line.ops, QStringList{QStringLiteral("dispose")});
    EXPECT_FALSE(bloc->isTickerRunning());
    EXPECT_EQ(bloc->pendingRetries(), 0);
    EXPECT_EQ(store.getTelephonyData(QStringLiteral("380500000001"))->name, u"380500000001");
    // Two minutes of fake time would let a surviving ticker or registration retry show itself as a
    // further entry after "dispose".
    advance(120'000);
    EXPECT_EQ(line.ops, QStringList{QStringLiteral("dispose")});

    // Links that come after the close do nothing.
    desktop.dial.front()(QStringLiteral("380500000009"));
    settle();
    EXPECT_EQ(desktop.shows, 1); // only the earlier ring's
}

TEST_F(VoIPBlocTest, IncomingCallAnsweredAndEnded)
{
    create();
    // Collects the statuses seen at change signals, dropping consecutive repeats. The record is
    // updated in place, so the status value is copied out rather than the pointer.
    QList<ExtendedCallStatuses> seen;
    QObject ctx;
    QObject::connect(bloc.get(), &BlocBase::changed, &ctx, [&] {
        if (const auto r = bloc->state().calls->get(QStringLiteral("a")))
            if (seen.isEmpty() || seen.last() != r->extendedStatus)
                seen << r->extendedStatus;
    });
    auto call = line.newCall(QStringLiteral("a"), true, QStringLiteral("380500000001"));
    // No settle stands between this notice and the checks below it, so the record, the ringtone
    // and the ticker have to be there as soon as notify returns.
    line.notify(call, SipCallStateKind::Initiation);
    EXPECT_EQ(record(QStringLiteral("a"))->extendedType, ExtendedCallTypes::incoming);
    // The fixture points the record's clock at the fake timers, which makes the start time exact
    // instead of approximate.
    EXPECT_EQ(record(QStringLiteral("a"))->callStart, timers.now);
    EXPECT_EQ(player.ops, QStringList{QStringLiteral("play ringtone.mp3")});
    EXPECT_DOUBLE_EQ(player.volume, 100.0);
    EXPECT_TRUE(bloc->isTickerRunning());
    EXPECT_EQ(record(QStringLiteral("a"))->extendedStatus, ExtendedCallStatuses::progress);
    line.notify(call, SipCallStateKind::Progress, 180, SipOriginator::Local);
    EXPECT_EQ(record(QStringLiteral("a"))->extendedStatus, ExtendedCallStatuses::connecting);
    // The announcement needs the event loop: only after it has run does the status move from
    // connecting to incoming, the call enter callingCalls and the CRM get asked about the number.
    settle();
    EXPECT_EQ(
        desktop.notifications,
        QStringList{QStringLiteral("Dear Manager / You have an incoming call from 380500000001")});
    EXPECT_EQ(record(QStringLiteral("a"))->extendedStatus, ExtendedCallStatuses::incoming);
    EXPECT_TRUE(bloc->state().callingCalls->contains(QStringLiteral("a")));
    EXPECT_EQ(crm.asked, QStringList{QStringLiteral("380500000001")});

    // Accepting only sends the answer to the line. The call becomes active and leaves callingCalls
    // once the line's own notices have been handled.
    add(AcceptCallControlVoIPEvent{QStringLiteral("a")});
    EXPECT_TRUE(call->ops.contains(u"answer"));
    line.notify(call, SipCallStateKind::Accepted);
    line.notify(call, SipCallStateKind::Confirmed);
    settle();
    EXPECT_EQ(bloc->state().activeCall, record(QStringLiteral("a")));
    EXPECT_EQ(record(QStringLiteral("a"))->extendedStatus, ExtendedCallStatuses::progress);
    EXPECT_FALSE(bloc->state().callingCalls->contains(QStringLiteral("a")));
    EXPECT_TRUE(player.ops.contains(u"stop"));

    // Taken before the end notice, because the map drops the call and record would then find
    // nothing under this id.
    const auto ended = record(QStringLiteral("a"));
    line.notify(call, SipCallStateKind::Ended, 0, SipOriginator::Remote);
    settle();
    EXPECT_TRUE(callIds().isEmpty());
    EXPECT_EQ(bloc->state().activeCall, ended); // the screen shows the end
    EXPECT_EQ(ended->extendedStatus, ExtendedCallStatuses::ended);
    EXPECT_EQ(bloc->state().endedCallId, QStringLiteral("a"));
    EXPECT_FALSE(bloc->isTickerRunning());
    EXPECT_EQ(history.refreshes, 1);
    EXPECT_FALSE(bloc->state().isCloseCallView);
    // The call view stays open for 3000 ms after the last call: the flag is still false at 2999
    // and true one millisecond later.
    advance(2999);
    EXPECT_FALSE(bloc->state().isCloseCallView);
    advance(1);
    EXPECT_TRUE(bloc->state().isCloseCallView);
    // The early progress and connecting values were read straight from the record and reached no
    // change signal, so the list starts at incoming. That ended is in it means a change is
    // signalled while the finished call is still in the map.
    EXPECT_EQ(seen, (QList<ExtendedCallStatuses>{ExtendedCallStatuses::incoming,
                                                 ExtendedCallStatuses::progress,
                                                 ExtendedCallStatuses::ended}));
}

TEST_F(VoIPBlocTest, IncomingCallNoticeSpeaksTheUsersLanguage)
{
    translator->useTable(QStringLiteral("uk"),
                         {{QStringLiteral("Dear Manager"), QStringLiteral("Шановний менеджере")},
                          {QStringLiteral("You have an incoming call from "),
                           QStringLiteral("У вас вхідний дзвінок від ")}});
    create();
    ring(QStringLiteral("a"), QStringLiteral("380500000001"));
    // The notification was already recorded by ring, so the language can go back before the check.
    // The translator does not belong to the fixture, and a language left switched would carry over
    // into later tests.
    translator->setLanguage(QStringLiteral("en"));
    EXPECT_EQ(desktop.notifications,
              QStringList{u"Шановний менеджере / У вас вхідний дзвінок від 380500000001"_s});
}

TEST_F(VoIPBlocTest, NewCallCancelsThePendingCloseOfTheCallView)
{
    create();
    auto call = talk(QStringLiteral("a"), QStringLiteral("380500000001"));
    line.notify(call, SipCallStateKind::Ended);
    settle();
    // 2000 of the 3000 ms have passed when the new call starts. Without the cancel the flag would
    // turn true 1000 ms into the next advance, which goes on well past that point.
    advance(2000);
    dial(QStringLiteral("b"), QStringLiteral("380500000002"));
    advance(5000);
    EXPECT_FALSE(bloc->state().isCloseCallView);
}

TEST_F(VoIPBlocTest, TickerRefreshesTheSessionTimeEverySecond)
{
    create();
    talk(QStringLiteral("a"), QStringLiteral("380500000001"));
    // Settling does not move the fake clock, so the call is zero seconds old here and exactly one
    // second old after the single tick below.
    const qint64 before = bloc->state().activeCallsSessionTime;
    advance(1000);
    EXPECT_EQ(bloc->state().activeCallsSessionTime, timers.now);
    EXPECT_NE(bloc->state().activeCallsSessionTime, before);
    EXPECT_EQ(record(QStringLiteral("a"))->duration(),
              TransformerHelper::prettyDurationTransformer(1));
}

TEST_F(VoIPBlocTest, OutgoingCallRingbackAnswerAndActive)
{
    create();
    add(CallTheNumberVoipEvent{QStringLiteral("380500000001"), QStringLiteral("55"),
                               ExtendedCallTypes::outgoing});
    EXPECT_TRUE(
        logs.has(QStringLiteral("VoIPBloc:_callTheNumberVoipEvent ExtendedCallTypes.outgoing")));
    // Dialling is only a request to the line at this point; no record is expected until the line
    // reports a session.
    EXPECT_EQ(line.ops.last(), u"callTo 380500000001");
    // The dialler's client id is stored at once (the SIP initiation's own write follows).
    EXPECT_EQ(store.getTelephonyData(QStringLiteral("380500000001"))->clientId, u"55");
    // The test itself supplies the session that answers the callTo request, with the same number
    // and with the incoming flag false.
    auto call = line.newCall(QStringLiteral("o"), false, QStringLiteral("380500000001"));
    line.notify(call, SipCallStateKind::Initiation);
    line.notify(call, SipCallStateKind::Connecting);
    settle();
    EXPECT_EQ(record(QStringLiteral("o"))->extendedStatus, ExtendedCallStatuses::outgoing);
    EXPECT_EQ(bloc->state().activeCall, record(QStringLiteral("o")));
    // For a remote Progress the response code goes in the last argument. Code 180 starts the
    // ringback and moves the call to connecting; the 183 further down stops the ringback again,
    // before the call is answered.
    line.notify(call, SipCallStateKind::Progress, 0, SipOriginator::Remote, 180);
    settle();
    EXPECT_EQ(player.ops.last(), u"asset ringing.mp3");
    EXPECT_EQ(record(QStringLiteral("o"))->extendedStatus, ExtendedCallStatuses::connecting);
    line.notify(call, SipCallStateKind::Progress, 0, SipOriginator::Remote, 183);
    settle();
    EXPECT_EQ(player.ops.last(), u"stop");
    line.notify(call, SipCallStateKind::Confirmed);
    settle();
    EXPECT_EQ(record(QStringLiteral("o"))->extendedStatus, ExtendedCallStatuses::progress);
    // Answering also unmutes the call, although nothing in this test muted it.
    EXPECT_TRUE(call->ops.contains(u"unmute"));
}

// One way for a dialled call to fail, with the expected outcome. busy stands for both the busy
// tone and the busy status, spyError for the error put into the state; with both false the call
// just ends.
struct FailureCase
{
    const char *name;
    int code;
    SipOriginator originator;
    bool busy;
    bool spyError;
};
// googletest finds this overload by argument lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}
class OutgoingFailures : public VoIPBlocTest, public ::testing::WithParamInterface<FailureCase>
{};

TEST_P(OutgoingFailures, EndAsBusyErrorOrPlainEnd)
{
    const FailureCase &c = GetParam();
    create();
    auto call = dial(QStringLiteral("o"), QStringLiteral("380500000001"), false);
    // The error is caught at the change signals rather than read at the end, so it is still
    // noticed if a later state no longer carries it.
    std::optional<VoIPError> errorSeen;
    std::optional<ExtendedCallStatuses> lastStatus;
    QObject ctx;
    // Held from before the failure, since the call has left the map by the time its final status
    // is compared.
    const auto r = record(QStringLiteral("o"));
    QObject::connect(bloc.get(), &BlocBase::changed, &ctx, [&] {
        if (bloc->state().voIPError)
            errorSeen = bloc->state().voIPError;
        lastStatus = r->extendedStatus;
    });
    // Drops the ringback that dial started, leaving only sounds caused by the failure.
    player.ops.clear();
    line.notify(call, SipCallStateKind::Failed, c.code, c.originator);
    settle();
    EXPECT_TRUE(callIds().isEmpty());
    EXPECT_EQ(player.ops.contains(u"asset busy.wav"), c.busy);
    EXPECT_EQ(r->extendedStatus, c.busy ? ExtendedCallStatuses::busy : ExtendedCallStatuses::ended);
    if (c.spyError) {
        EXPECT_EQ(errorSeen, VoIPError::connectToSpyError);
    } else {
        EXPECT_FALSE(errorSeen);
    }
    EXPECT_EQ(history.refreshes, 1);
    EXPECT_FALSE(bloc->isTickerRunning());
}

// The code alone does not decide the outcome: 486 from the remote side is busy, while the same 486
// from the local side is the user's own cancel and ends plainly. 404 and 603 raise the error, and
// 480 gives neither tone nor error.
INSTANTIATE_TEST_SUITE_P(
    VoIPBloc, OutgoingFailures,
    ::testing::Values(FailureCase{"BusyFromRemote", 486, SipOriginator::Remote, true, false},
                      FailureCase{"OwnCancelIsNoBusy", 486, SipOriginator::Local, false, false},
                      FailureCase{"NotFound", 404, SipOriginator::Remote, false, true},
                      FailureCase{"Declined", 603, SipOriginator::Remote, false, true},
                      FailureCase{"Unavailable", 480, SipOriginator::Remote, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(VoIPBlocTest, AcceptingASecondCallHoldsTheFirst)
{
    // With declineInbound on, the second call would be declined at once because the first is being
    // talked on, and there would be nothing to accept.
    settings.voIPSettings.declineInbound = false;
    create();
    auto first = talk(QStringLiteral("a"), QStringLiteral("380500000001"));
    auto second = ring(QStringLiteral("b"), QStringLiteral("380500000002"));
    // The talking call is noted as the previous one as soon as the second rings, before it is
    // accepted.
    EXPECT_EQ(bloc->state().previousActiveCallId, QStringLiteral("a"));
    add(AcceptCallControlVoIPEvent{QStringLiteral("b")});
    EXPECT_TRUE(first->ops.contains(u"hold"));
    EXPECT_TRUE(second->ops.contains(u"answer"));
    // The "hold" entry above is merely the request. The line confirms it with this notice, and the
    // second call's Confirmed then moves the focus.
    line.notify(first, SipCallStateKind::Hold);
    line.notify(second, SipCallStateKind::Confirmed);
    settle();
    EXPECT_EQ(bloc->state().activeCall->id, u"b");
    const auto waiting = bloc->state().getWaitingCallsWithoutActive();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting.front()->id, u"a");

    // The active call ends: the held one becomes active and is resumed.
    first->ops.clear();
    line.notify(second, SipCallStateKind::Ended);
    settle();
    EXPECT_EQ(bloc->state().activeCall->id, u"a");
    EXPECT_TRUE(first->ops.contains(u"unhold"));
    EXPECT_TRUE(bloc->isTickerRunning());
}

TEST_F(VoIPBlocTest, AnsweringOneOfTwoRingingCallsDeclinesTheOtherWhenDeclineInboundIsOn)
{
    // Both calls may ring even with the setting on, because a call that is itself only ringing
    // does not trigger the rule. The assert below pins that, so the later 486 must come from
    // answering the first call.
    settings.voIPSettings.declineInbound = true;
    create();
    auto first = ring(QStringLiteral("a"), QStringLiteral("380500000001"));
    auto second = ring(QStringLiteral("b"), QStringLiteral("380500000002"));
    ASSERT_FALSE(second->ops.contains(u"terminate 486"));
    add(AcceptCallControlVoIPEvent{QStringLiteral("a")});
    line.notify(first, SipCallStateKind::Confirmed);
    settle();
    EXPECT_TRUE(second->ops.contains(u"terminate 486"));
    EXPECT_FALSE(first->ops.contains(u"terminate 486"));
}

TEST_F(VoIPBlocTest, DiallingHoldsAnAnsweredCallButNotOneStillRingingOut)
{
    settings.voIPSettings.declineInbound = false;
    create();
    auto answered = talk(QStringLiteral("a"), QStringLiteral("380500000001"));
    auto ringing = dial(QStringLiteral("b"), QStringLiteral("380500000002"), false);
    // The first call is put on hold by dialling the second. The second is still at its 180 when
    // the third is dialled, so there is no conversation to hold and it is left alone.
    EXPECT_TRUE(answered->ops.contains(u"hold"));
    dial(QStringLiteral("c"), QStringLiteral("380500000003"), false);
    EXPECT_FALSE(ringing->ops.contains(u"hold"));
}

// Choosing the call already in focus resumes it but never puts it on hold first.
TEST_F(VoIPBlocTest, ChangeActiveToTheActiveCallDoesNotHoldIt)
{
    settings.voIPSettings.declineInbound = false;
    create();
    auto first = talk(QStringLiteral("a"), QStringLiteral("380500000001"));
    auto second = talk(QStringLiteral("b"), QStringLiteral("380500000002"));
    // Removes the operations from setting up both calls, including those from accepting the second
    // while the first was active.
    second->ops.clear();
    first->ops.clear();
    add(ChangeActiveControlVoipEvent{QStringLiteral("b")});
    EXPECT_FALSE(second->ops.contains(u"hold"));
    // Choosing the call that already has the focus must not touch the other one either.
    EXPECT_TRUE(first->ops.isEmpty());
    second->ops.clear();
    add(ChangeActiveControlVoipEvent{QStringLiteral("a")});
    // The whole list is compared, so a real switch sends exactly one hold to the old call and one
    // unhold to the new one.
    EXPECT_EQ(second->ops, QStringList{QStringLiteral("hold")});
    EXPECT_EQ(first->ops, QStringList{QStringLiteral("unhold")});
    EXPECT_EQ(bloc->state().activeCall->id, u"a");
    EXPECT_EQ(bloc->state().previousActiveCallId, QStringLiteral("b"));
}

TEST_F(VoIPBlocTest, ControlsOnAMissingCallLogTheFailure)
{
    create();
    // No call exists, so both controls look up an unknown id. They have to come back with a log
    // line, which gives the id and the number of known calls, here 0.
    add(HoldCallControlVoipEvent{QStringLiteral("x")});
    add(EndCallControlVoIPEvent{QStringLiteral("x")});
    EXPECT_TRUE(logs.has(QStringLiteral("VoIPBloc:_holdCallControlVoipEvent: id:x calls:0")));
    EXPECT_TRUE(logs.has(QStringLiteral("VoIPBloc:_endCallControlVoIPEvent: id:x calls:0")));
}

TEST_F(VoIPBlocTest, EndCallControlHangsUpAConfirmedCallAndTerminatesOtherwise)
{
    create();
    auto talking = talk(QStringLiteral("a"), QStringLiteral("380500000001"));
    add(EndCallControlVoIPEvent{QStringLiteral("a")});
    // The way out depends on the call's state: an answered call is hung up, whereas the second
    // one, still ringing at the far end, is terminated with 486.
    EXPECT_EQ(talking->ops.last(), u"hangup");
    line.notify(talking, SipCallStateKind::Ended);
    settle();
    auto ringingOut = dial(QStringLiteral("b"), QStringLiteral("380500000002"), false);
    add(EndCallControlVoIPEvent{QStringLiteral("b")});
    EXPECT_EQ(ringingOut->ops.last(), u"terminate 486");
}

TEST_F(VoIPBlocTest, MuteNoticeMutesTheActiveCallAndMuteControlOnlyAudio)
{
    create();
    auto call = talk(QStringLiteral("a"), QStringLiteral("380500000001"));
    add(MuteCallControlVoipEvent{QStringLiteral("a")});
    // The user's mute control sends the pair 1 0. When the line reports Muted, the bloc mutes the
    // active call again with 1 1, so the last entry changes without a further user event.
    EXPECT_EQ(call->ops.last(), u"mute 1 0");
    line.notify(call, SipCallStateKind::Muted);
    settle();
    EXPECT_EQ(call->ops.last(), u"mute 1 1");
    add(UnmuteCallControlVoipEvent{QStringLiteral("a")});
    EXPECT_EQ(call->ops.last(), u"unmute");
}

TEST_F(VoIPBlocTest, KeyTonesOnlyWhileTheActiveCallIsAnswered)
{
    create();
    auto call = dial(QStringLiteral("o"), QStringLiteral("380500000001"), false);
    add(SendDTMFVoipEvent{QStringLiteral("1")});
    // Each tone is recorded together with its key, so the joined list is searched for the bare
    // word. That rules out a tone for any key while the call is unanswered.
    EXPECT_FALSE(call->ops.join(u',').contains(u"dtmf"));
    line.notify(call, SipCallStateKind::Confirmed);
    settle();
    add(SendDTMFVoipEvent{QStringLiteral("#")});
    EXPECT_EQ(call->ops.last(), u"dtmf #");
}

// The caller hangs up while the window comes to the front: nothing is announced for it.
TEST_F(VoIPBlocTest, CallEndedDuringTheWindowWaitIsNotAnnounced)
{
    create();
    // Keeps the request to show the window pending, so the handler of the ringing call is
    // suspended halfway when the hang-up arrives.
    desktop.holdWindow = true;
    auto call = line.newCall(QStringLiteral("a"), true, QStringLiteral("380500000001"));
    line.notify(call, SipCallStateKind::Initiation);
    line.notify(call, SipCallStateKind::Progress, 180, SipOriginator::Local);
    // settle cannot be used here: it waits for the running handlers to finish, and would fail
    // after its two seconds because this one is being held. The loop is turned by hand instead.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    line.notify(call, SipCallStateKind::Failed, 487, SipOriginator::Remote);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // Lets the suspended handler continue. It has to notice that its call is gone, otherwise the
    // call would return to callingCalls and the CRM would be asked about it.
    desktop.holdWindow = false;
    settle();
    EXPECT_TRUE(callIds().isEmpty());
    EXPECT_TRUE(bloc->state().callingCalls->isEmpty());
    EXPECT_TRUE(crm.asked.isEmpty());
}

// End-all tells the dialer and adds its own end for each call; neither that end nor the line's
// own end notice that follows tells the dialer again.
TEST_F(VoIPBlocTest, EndAllThenTheLinesEndNoticesTellTheDialerOncePerCall)
{
    create();
    dialer.loaded = PowerDialerLink::Status{true, true, true, false};
    // The powerDialer type is given only here, yet the record made from the line's session carries
    // it, as the assert below checks. Without that type the end would not concern the dialer.
    add(CallTheNumberVoipEvent{QStringLiteral("380500000001"), QString(),
                               ExtendedCallTypes::powerDialer});
    auto call = line.newCall(QStringLiteral("p"), false, QStringLiteral("380500000001"));
    line.notify(call, SipCallStateKind::Initiation);
    line.notify(call, SipCallStateKind::Confirmed);
    settle();
    ASSERT_EQ(record(QStringLiteral("p"))->extendedType, ExtendedCallTypes::powerDialer);
    add(EndAllCallsVoIPEvent{});
    // End-all empties the list by itself, without waiting for the line to report the end.
    EXPECT_TRUE(callIds().isEmpty());
    line.notify(call, SipCallStateKind::Ended, 0, SipOriginator::Local);
    settle();
    EXPECT_EQ(dialer.ops.count(u"callEnded"), 1); // end-all's notice only
    // With no call left, a second end-all must not tell the dialer again, so the count stays at 1.
    add(EndAllCallsVoIPEvent{});
    EXPECT_EQ(dialer.ops.count(u"callEnded"), 1);
}

TEST_F(VoIPBlocTest, FailedDialerCallRestartsTheDialerAfterOneAndAHalfSeconds)
{
    create();
    dialer.loaded = PowerDialerLink::Status{true, true, true, false};
    // The failed number is not the last one, so the dialer has something to go on with.
    dialer.lastNumber = false;
    add(CallTheNumberVoipEvent{QStringLiteral("380500000001"), QString(),
                               ExtendedCallTypes::powerDialer});
    auto call = line.newCall(QStringLiteral("p"), false, QStringLiteral("380500000001"));
    line.notify(call, SipCallStateKind::Initiation);
    settle();
    line.notify(call, SipCallStateKind::Failed, 480, SipOriginator::Remote);
    settle();
    EXPECT_FALSE(dialer.ops.contains(u"start"));
    // The restart is due 1500 ms after the failure: nothing at 1499, "start" one millisecond
    // later.
    advance(1499);
    EXPECT_FALSE(dialer.ops.contains(u"start"));
    advance(1);
    EXPECT_TRUE(dialer.ops.contains(u"start"));
    // The dialer goes on with its next number: the call screen stays open.
    advance(5000);
    EXPECT_FALSE(bloc->state().isCloseCallView);
}

// A dialer call that rings longer than the dialing duration is ended by the ticker.
TEST_F(VoIPBlocTest, RingLimitEndsTheDialerCall)
{
    // The duration is text in seconds. The 3 seconds spent outgoing are added to these 20, so the
    // limit falls at 23: at 3 + 19 = 22 the call still rings, and one second later it is
    // terminated.
    settings.powerDialerSettings.dialingDuration = QStringLiteral("20");
    create();
    dialer.started = true;
    add(CallTheNumberVoipEvent{QStringLiteral("380500000001"), QString(),
                               ExtendedCallTypes::powerDialer});
    auto call = line.newCall(QStringLiteral("p"), false, QStringLiteral("380500000001"));
    line.notify(call, SipCallStateKind::Initiation);
    settle();
    advance(3000); // outgoing for three ticks: the deadline moves
    line.notify(call, SipCallStateKind::Progress, 0, SipOriginator::Remote, 180);
    settle();
    advance(19'000);
    EXPECT_FALSE(call->ops.contains(u"terminate 486"));
    advance(1000);
    EXPECT_TRUE(call->ops.contains(u"terminate 486"));
    // The test sends no end notice for the call, so the ticker has to stop as part of ending it.
    EXPECT_FALSE(bloc->isTickerRunning());
}

TEST_F(VoIPBlocTest, CrmDataNamesTheEarlierCallWithTheNumber)
{
    // The fake gives this result for the lookup of the first call, and the client name is built
    // from first and last name with a space between them.
    crm.result.firstName = QStringLiteral("Ann");
    crm.result.lastName = QStringLiteral("Lee");
    crm.result.organizationsNames = {QStringLiteral("Acme")};
    // Keeps the rings from declining one another; the four calls made here also stay within the
    // limit of five.
    settings.voIPSettings.declineInbound = false;
    create();
    ring(QStringLiteral("a"), QStringLiteral("380500000001"));
    EXPECT_EQ(record(QStringLiteral("a"))->clientName, QStringLiteral("Ann Lee"));
    EXPECT_EQ(record(QStringLiteral("a"))->getOrganizations({}),
              QStringList{QStringLiteral("Acme")});
    EXPECT_TRUE(logs.has(QStringLiteral(
        "VoIPBloc:_setClientNameToCallVoIPEvent: number: 380500000001, clientName: Ann Lee")));

    // A failing lookup is logged and leaves the name unset, and the call itself carries on.
    crm.fail = true;
    ring(QStringLiteral("b"), QStringLiteral("380500000002"));
    EXPECT_TRUE(
        logs.has(QStringLiteral("VoIPBloc:_getCrmDataByNumberVoIPEvent: number:380500000002")));
    EXPECT_FALSE(record(QStringLiteral("b"))->clientName);

    crm.asked.clear();
    ring(QStringLiteral("c"),
         QStringLiteral("101")); // short numbers and SIP logins are not looked up
    ring(QStringLiteral("d"), QStringLiteral("agent12"));
    EXPECT_TRUE(crm.asked.isEmpty());

    // No call has this number, so the event must change nothing; in particular the name must not
    // land on some other call.
    add(SetClientNameToCallVoIPEvent{QStringLiteral("nobody"), QStringLiteral("X")});
    EXPECT_EQ(record(QStringLiteral("a"))->clientName, QStringLiteral("Ann Lee"));
}

TEST_F(VoIPBlocTest, ActiveCallNumberFollowsATransfer)
{
    create();
    talk(QStringLiteral("a"), QStringLiteral("380500000001"));
    // The first argument has to match the active call's present number. Here it does not, so the
    // number stays; the second event matches and replaces it.
    add(SetActiveCallNumberAfterTransferEvent{QStringLiteral("380500000009"), QStringLiteral("1")});
    EXPECT_EQ(record(QStringLiteral("a"))->number, u"380500000001");
    add(SetActiveCallNumberAfterTransferEvent{QStringLiteral("380500000001"),
                                              QStringLiteral("380677777777")});
    EXPECT_EQ(record(QStringLiteral("a"))->number, u"380677777777");
}

} // namespace
