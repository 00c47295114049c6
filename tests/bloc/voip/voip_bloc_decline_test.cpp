/*
 * Checks when a new incoming call is refused with 486 and when it rings, and how long the ringtone
 * lasts. A table-driven test first brings call "a" into a chosen state, then applies the settings
 * and the user status, and last lets a second call ring, so the rules act on that call alone.
 * Further tests cover the limit of five calls and the pausing of the dialer. The ringtone tests
 * depend on a 500 ms delay on the fake clock, during which other calls may start or end.
 */
#include "voip_bloc_fixture.h"

#include "printers.h"

// The rules that decline an incoming call at once, the call limit and the ringtone.

namespace {

// The state call "a" is in when the new call arrives. The switch in the test builds each one
// through real events and line notices rather than by writing to the record.
enum class Active { none, progress, held, outgoing, connecting, incoming, ended };

// The defaults describe a user online with no rule set and no other call, so a row spells out its
// fields only up to the last one that matters. Both log texts are optional and checked
// independently.
struct DeclineCase
{
    const char *name;
    AppStatus status = AppStatus::online;
    bool declineInbound = false;
    bool isPriority = false;
    bool dialerStarted = false;
    Active active = Active::none;
    const char *expectedLog = nullptr; // nullptr: the call rings
    const char *ruleLog = nullptr;     // the _isDeclineCall branch line, when one is logged
};

void PrintTo(const DeclineCase &c, std::ostream *os)
{
    *os << c.name;
}

// These texts serve both ways: a row expects one of them when the call is declined, and a ringing
// call must have logged neither.
const char *const offline = "VoIPBloc:DeclineCallControlVoIPEvent: offline user";
const char *const bySettings = "VoIPBloc:DeclineCallControlVoIPEvent:settings decline inbound is "
                               "true or power dialer is a priority";

class DeclineRules : public VoIPBlocTest, public ::testing::WithParamInterface<DeclineCase>
{};

TEST_P(DeclineRules, DeclinesOrRings)
{
    const DeclineCase &c = GetParam();
    settings.voIPSettings.declineInbound = false; // the active call must not decline anything
    create();
    dialer.started = c.dialerStarted;
    switch (c.active) {
    case Active::none: break;
    case Active::progress: talk(QStringLiteral("a"), QStringLiteral("380500000001")); break;
    // The hold control is only a request, so the line's Hold notice has to follow before the call
    // counts as held.
    case Active::held: {
        auto call = talk(QStringLiteral("a"), QStringLiteral("380500000001"));
        add(HoldCallControlVoipEvent{QStringLiteral("a")});
        line.notify(call, SipCallStateKind::Hold);
        settle();
        break;
    }
    // Written out instead of using dial, because dial goes on to the remote 180 and would leave
    // the call connecting.
    case Active::outgoing: {
        add(CallTheNumberVoipEvent{QStringLiteral("380500000001"), QString(),
                                   ExtendedCallTypes::outgoing});
        line.notify(line.newCall(QStringLiteral("a"), false, QStringLiteral("380500000001")),
                    SipCallStateKind::Initiation);
        settle();
        break;
    }
    case Active::connecting:
        dial(QStringLiteral("a"), QStringLiteral("380500000001"), false);
        break;
    // The ringing call is made active explicitly. The row using it shows that an active call which
    // merely rings does not get the new one declined.
    case Active::incoming:
        ring(QStringLiteral("a"), QStringLiteral("380500000001"));
        add(ChangeActiveControlVoipEvent{QStringLiteral("a")});
        break;
    case Active::ended: {
        auto call = talk(QStringLiteral("a"), QStringLiteral("380500000001"));
        line.notify(call, SipCallStateKind::Ended, 0, SipOriginator::Remote);
        settle();
        break;
    }
    }
    // Changing the fixture's copy does not reach the bloc; applySettings writes it to the
    // provider. This waits until call "a" is in place, so that the rules cannot affect its setup.
    settings.voIPSettings.declineInbound = c.declineInbound;
    settings.powerDialerSettings.isPriority = c.isPriority;
    applySettings();
    setStatus(c.status);
    // The setup of "a" may have played the ringtone and logged lines of its own, which would blur
    // the checks on the new call.
    player.ops.clear();
    logs.clear();

    auto call = ring(QStringLiteral("new"), QStringLiteral("380670000002"));

    if (c.expectedLog) {
        EXPECT_TRUE(logs.has(QString::fromUtf8(c.expectedLog)))
            << logs.messages().join(u'\n').toStdString();
        EXPECT_TRUE(call->ops.contains(u"terminate 486")) << call->ops.join(u", ").toStdString();
        EXPECT_FALSE(player.ops.contains(u"play ringtone.mp3"));
        EXPECT_FALSE(desktop.notifications.join(u' ').contains(u"380670000002"));
        // The record stays until the line reports the end.
        EXPECT_TRUE(record(QStringLiteral("new")));
        line.notify(call, SipCallStateKind::Failed, 486, SipOriginator::Local);
        settle();
        EXPECT_FALSE(record(QStringLiteral("new")));
    } else {
        EXPECT_FALSE(logs.has(QString::fromUtf8(offline)));
        EXPECT_FALSE(logs.has(QString::fromUtf8(bySettings)));
        EXPECT_FALSE(call->ops.contains(u"terminate 486"));
        EXPECT_TRUE(player.ops.contains(u"play ringtone.mp3"));
        EXPECT_EQ(record(QStringLiteral("new"))->extendedStatus, ExtendedCallStatuses::incoming);
    }
    // The rule line names the settings that were looked at, not the verdict, so it is expected for
    // ringing calls as well.
    if (c.ruleLog) {
        EXPECT_TRUE(logs.has(u"VoIPBloc:_isDeclineCall: " + QString::fromUtf8(c.ruleLog)));
    }
}

// With both settings on, either reason is enough: a started dialer declines without any call, and
// a conversation declines with the dialer stopped. Priority alone ignores a conversation while the
// dialer is stopped. After the last call has ended the state still shows it as active, so the rule
// has to go by its status rather than its presence.
INSTANTIATE_TEST_SUITE_P(
    VoIPBloc, DeclineRules,
    ::testing::Values(
        DeclineCase{"NoRuleRings"},
        DeclineCase{"DoNotDisturbDeclines", AppStatus::dnd, false, false, false, Active::none,
                    offline},
        DeclineCase{"DoNotDisturbForAnHourDeclines", AppStatus::dnd1h, false, false, false,
                    Active::none, offline},
        DeclineCase{"DeclineInboundWhileTalking", AppStatus::online, true, false, false,
                    Active::progress, bySettings, "declineInboundVoip"},
        DeclineCase{"DeclineInboundWhileHeld", AppStatus::online, true, false, false, Active::held,
                    bySettings, "declineInboundVoip"},
        DeclineCase{"DeclineInboundWhileDialling", AppStatus::online, true, false, false,
                    Active::outgoing, bySettings, "declineInboundVoip"},
        DeclineCase{"DeclineInboundWhileRingingOut", AppStatus::online, true, false, false,
                    Active::connecting, bySettings, "declineInboundVoip"},
        DeclineCase{"DeclineInboundWithoutActiveCallRings", AppStatus::online, true, false, false,
                    Active::none, nullptr, "declineInboundVoip"},
        DeclineCase{"DeclineInboundWithRingingActiveRings", AppStatus::online, true, false, false,
                    Active::incoming, nullptr, "declineInboundVoip"},
        DeclineCase{"DeclineInboundAfterLastCallEndedRings", AppStatus::online, true, false, false,
                    Active::ended, nullptr, "declineInboundVoip"},
        DeclineCase{"PriorityWhileDialerStarted", AppStatus::online, false, true, true,
                    Active::none, bySettings, "declineInboundPowerDialer"},
        DeclineCase{"PriorityDialerStoppedRings", AppStatus::online, false, true, false,
                    Active::progress, nullptr, "declineInboundPowerDialer"},
        DeclineCase{"BothWhileDialerStarted", AppStatus::online, true, true, true, Active::none,
                    bySettings, "declineInboundVoip && declineInboundPowerDialer"},
        DeclineCase{"BothWhileTalking", AppStatus::online, true, true, false, Active::progress,
                    bySettings, "declineInboundVoip && declineInboundPowerDialer"},
        DeclineCase{"BothIdleRings", AppStatus::online, true, true, false, Active::none, nullptr,
                    "declineInboundVoip && declineInboundPowerDialer"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(VoIPBlocTest, FifthCallRingsSixthIsDeclined)
{
    settings.voIPSettings.declineInbound = false;
    create();
    // Gives c1 to c4 with numbers ending in 1 to 4, which leaves room for exactly one more call.
    for (int i = 1; i <= 4; ++i)
        ring(u"c" + QString::number(i), u"38050000000" + QString::number(i));
    logs.clear();
    auto fifth = ring(QStringLiteral("c5"), QStringLiteral("380500000005"));
    EXPECT_FALSE(fifth->ops.contains(u"terminate 486"));
    // The fifth call is let in, but it fills the limit, so dialling out is disabled from here on.
    EXPECT_TRUE(bloc->state().disableOutgoingCall());

    auto sixth = ring(QStringLiteral("c6"), QStringLiteral("380500000006"));
    EXPECT_TRUE(sixth->ops.contains(u"terminate 486"));
    EXPECT_EQ(logs.count(QStringLiteral(
                  "VoIPBloc:DeclineCallControlVoIPEvent: count off calls more than 5")),
              1);
    // A declined call still counts among the calls, so for a moment there are six; the end notice
    // brings the number back to five.
    EXPECT_EQ(callIds().size(), 6); // until the line reports its end
    line.notify(sixth, SipCallStateKind::Failed, 486, SipOriginator::Local);
    settle();
    EXPECT_EQ(callIds().size(), 5);
}

TEST_F(VoIPBlocTest, RingingCallPausesTheStartedDialer)
{
    create();
    dialer.started = true;
    ring(QStringLiteral("a"), QStringLiteral("380500000001"));
    // Comparing the whole list also rules out a second pause or a restart while the call rings.
    EXPECT_EQ(dialer.ops, QStringList{QStringLiteral("pause")});
}

// The ringtone stops 500 ms after a ringing call ended, but not while another call still rings.
TEST_F(VoIPBlocTest, RingtoneStopsLateAndOnlyWhenNothingRings)
{
    settings.voIPSettings.declineInbound = false;
    create();
    auto first = ring(QStringLiteral("a"), QStringLiteral("380500000001"));
    auto second = ring(QStringLiteral("b"), QStringLiteral("380500000002"));
    player.ops.clear();
    line.notify(first, SipCallStateKind::Failed, 487, SipOriginator::Remote);
    settle();
    // The first call's stop is due at 500 ms. When it comes due it finds "b" ringing and does
    // nothing, so the tone goes on until the second call's own delay has run out.
    advance(499);
    EXPECT_FALSE(player.ops.contains(u"stop"));
    advance(1);
    EXPECT_FALSE(player.ops.contains(u"stop")) << "b still rings";
    line.notify(second, SipCallStateKind::Failed, 487, SipOriginator::Remote);
    settle();
    advance(500);
    EXPECT_EQ(player.ops, QStringList{QStringLiteral("stop")});
}

// The late ringtone stop of a cancelled incoming call leaves the other call sounds alone: the
// ringback of a call being dialled, the busy tone of a call that found the line busy.
struct LateStopCase
{
    const char *name;
    bool busy; // the dialled call is answered busy (else it rings at the far end)
    const char *sound;
};
void PrintTo(const LateStopCase &c, std::ostream *os)
{
    *os << c.name;
}
class RingtoneLateStop : public VoIPBlocTest, public ::testing::WithParamInterface<LateStopCase>
{};

TEST_P(RingtoneLateStop, LeavesTheOtherSoundsPlaying)
{
    const LateStopCase &c = GetParam();
    settings.voIPSettings.declineInbound = false;
    create();
    auto incoming = ring(QStringLiteral("i"), QStringLiteral("380500000001"));
    line.notify(incoming, SipCallStateKind::Failed, 487, SipOriginator::Remote);
    settle();
    // The new call starts inside the 500 ms window, as neither dial nor settle moves the clock.
    // The stop for the cancelled call is therefore still to come.
    auto dialled = dial(QStringLiteral("o"), QStringLiteral("380500000002"), false);
    if (c.busy) {
        line.notify(dialled, SipCallStateKind::Failed, 486, SipOriginator::Remote);
        settle();
    }
    // Makes sure the other sound is the latest player operation before the delay runs out; a stop
    // sent too widely would then replace it as the last entry.
    ASSERT_EQ(player.ops.last(), QString::fromUtf8(c.sound));
    advance(500);
    EXPECT_EQ(player.ops.last(), QString::fromUtf8(c.sound));
}

INSTANTIATE_TEST_SUITE_P(VoIPBloc, RingtoneLateStop,
                         ::testing::Values(LateStopCase{"Ringback", false, "asset ringing.mp3"},
                                           LateStopCase{"BusyTone", true, "asset busy.wav"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
