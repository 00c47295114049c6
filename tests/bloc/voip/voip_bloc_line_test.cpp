/*
 * Drives the call state machine through the scripted line and checks what it asks for in return. A
 * test calls create, feeds in notifications through line.listener or line.notify, or events
 * through add, lets the loop settle and compares the operations recorded on the line and the
 * calls. Time is moved with advance, so a one-minute delay is checked to the millisecond without
 * waiting. Where an error or flag may show for a moment, the test subscribes to changed instead of
 * reading the final state.
 */
#include "voip_bloc_fixture.h"

#include "printers.h"

// Registration, transport and message notices, links, listen-in calls and transfers.

namespace {

// A 409 is the failure that must not be retried: the state machine signs out once, with the
// conflict flag true, and leaves no timer behind. The other causes tested below reconnect instead.
TEST_F(VoIPBlocTest, ConflictSignsOutWithoutRetry)
{
    create();
    line.listener->registrationStateChanged(SipRegistrationState::RegistrationFailed,
                                            SipRegistrationCause{409, QStringLiteral("Conflict")});
    settle();
    EXPECT_EQ(auth.logouts, QList<bool>{true});
    EXPECT_EQ(bloc->pendingRetries(), 0);
    EXPECT_TRUE(
        logs.has(QStringLiteral("VoIPBloc:registrationStateChanged: state:REGISTRATION_FAILED")));
}

struct RetryCase
{
    const char *name;
    // Empty stands for a failure reported without a cause, which is retried like the others.
    std::optional<SipRegistrationCause> cause;
};
void PrintTo(const RetryCase &c, std::ostream *os)
{
    *os << c.name;
}
class RegistrationRetry : public VoIPBlocTest, public ::testing::WithParamInterface<RetryCase>
{};

TEST_P(RegistrationRetry, ReconnectsSixtySecondsLater)
{
    create();
    // create has already connected the line, which is how line.listener came to be set, so that
    // connect is cleared before the retry is compared.
    line.ops.clear();
    line.listener->registrationStateChanged(SipRegistrationState::RegistrationFailed,
                                            GetParam().cause);
    // This stops 1 ms short of the minute to show that nothing happens early; the next step of 1
    // ms reaches 60,000 ms and fires the retry.
    advance(59'999);
    EXPECT_TRUE(line.ops.isEmpty());
    advance(1);
    EXPECT_EQ(line.ops, (QStringList{QStringLiteral("dispose"), QStringLiteral("connect")}));
    EXPECT_TRUE(auth.logouts.isEmpty());
}

// The last argument turns the name field into the test name, so the names must be unique and hold
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    VoIPBloc, RegistrationRetry,
    ::testing::Values(RetryCase{"Unavailable", SipRegistrationCause{503, QStringLiteral("x")}},
                      RetryCase{"Timeout", SipRegistrationCause{408, QStringLiteral("x")}},
                      RetryCase{"NoCause", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(VoIPBlocTest, EveryFailureSchedulesItsOwnRetryAndOtherStatesNone)
{
    create();
    line.ops.clear();
    line.listener->registrationStateChanged(SipRegistrationState::Registered, std::nullopt);
    line.listener->registrationStateChanged(SipRegistrationState::Unregistered, std::nullopt);
    EXPECT_EQ(bloc->pendingRetries(), 0);
    line.listener->registrationStateChanged(SipRegistrationState::RegistrationFailed, std::nullopt);
    advance(30'000);
    line.listener->registrationStateChanged(SipRegistrationState::RegistrationFailed, std::nullopt);
    // The second failure neither replaces nor restarts the first timer.
    EXPECT_EQ(bloc->pendingRetries(), 2);
    // With the first failure at 0 s and the second at 30 s, the retries fall due at 60 s and 90 s.
    // The clock stands at 30 s here, so moving it by 60 s passes both and gives two connects.
    advance(60'000);
    EXPECT_EQ(line.ops.count(u"connect"), 2);
}

TEST_F(VoIPBlocTest, TransportStatusFollowsTheLine)
{
    create();
    line.listener->transportStateChanged(SipTransportState::Connecting, {});
    settle();
    // Connecting is not yet connected: nothing can be dialled before the handshake is done.
    EXPECT_EQ(bloc->state().kamailioTransportStatus, KamailioTransportStatus::connecting);
    line.listener->transportStateChanged(SipTransportState::Connected, {});
    settle();
    EXPECT_EQ(bloc->state().kamailioTransportStatus, KamailioTransportStatus::connected);
    // A disconnect with the cause "close by local" leaves the status at connected, while the same
    // state with another cause, as below, changes it to disconnected.
    line.listener->transportStateChanged(SipTransportState::Disconnected,
                                         SipTransportCause{QStringLiteral("close by local")});
    settle();
    EXPECT_EQ(bloc->state().kamailioTransportStatus, KamailioTransportStatus::connected);
    line.listener->transportStateChanged(SipTransportState::Disconnected,
                                         SipTransportCause{QStringLiteral("network lost")});
    settle();
    EXPECT_EQ(bloc->state().kamailioTransportStatus, KamailioTransportStatus::disconnected);
    EXPECT_TRUE(logs.has(
        QStringLiteral("VoIPBloc:transportStateChanged:state:DISCONNECTED, cause:network lost")));
}

// The user agent refuses a call until the line is registered: the start-up number waits for the
// registration, and is dialled once only.
TEST_F(VoIPBlocTest, StartUpNumberIsDialledOnceTheLineIsRegistered)
{
    desktop.initialNumber = QStringLiteral("380501112233");
    create();
    line.listener->transportStateChanged(SipTransportState::Connecting, {});
    line.listener->transportStateChanged(SipTransportState::Connected, {});
    settle();
    // An open transport is not enough to dial; the number must still be waiting in the desktop.
    EXPECT_EQ(line.ops.count(u"callTo 380501112233"), 0);
    EXPECT_TRUE(desktop.initialNumber.has_value()) << "the number is kept until it can be dialled";
    line.listener->registrationStateChanged(SipRegistrationState::Registered, std::nullopt);
    settle();
    EXPECT_EQ(line.ops.count(u"callTo 380501112233"), 1);
    // The start-up number is dialled as an ordinary outgoing call, unlike a dial link, which sets
    // this flag.
    EXPECT_FALSE(bloc->state().isDeepLinkCall);

    // A number that turns up after the first registration must stay undialled when the line
    // registers again. The operations are joined into one string so that the number would be found
    // inside whichever of them held it.
    desktop.initialNumber = QStringLiteral("380509999999");
    line.listener->registrationStateChanged(SipRegistrationState::Unregistered, std::nullopt);
    line.listener->registrationStateChanged(SipRegistrationState::Registered, std::nullopt);
    settle();
    EXPECT_FALSE(line.ops.join(u',').contains(u"380509999999"));
}

// A failed registration refresh must not end the calls in progress: the same user agent
// registers again; with no calls a new one is started.
TEST_F(VoIPBlocTest, RegistrationRetryKeepsTheCallsInProgress)
{
    create();
    auto call = talk(QStringLiteral("a"), QStringLiteral("380500000001"));
    line.ops.clear();
    line.listener->registrationStateChanged(SipRegistrationState::RegistrationFailed,
                                            SipRegistrationCause{408, QStringLiteral("x")});
    advance(60'000);
    // Comparing the whole list also shows that there was no dispose and no connect, either of
    // which would put the call at risk.
    EXPECT_EQ(line.ops, QStringList{QStringLiteral("registerAgain")});
    EXPECT_EQ(callIds(), QStringList{QStringLiteral("a")});
    EXPECT_FALSE(call->ops.contains(u"terminate 486"));

    // Once the call has ended, the same kind of failure takes the other path and builds the
    // connection anew.
    line.notify(call, SipCallStateKind::Ended, 0, SipOriginator::Remote);
    settle();
    line.ops.clear();
    line.listener->registrationStateChanged(SipRegistrationState::RegistrationFailed, std::nullopt);
    advance(60'000);
    EXPECT_EQ(line.ops, (QStringList{QStringLiteral("dispose"), QStringLiteral("connect")}));
}

TEST_F(VoIPBlocTest, MessagesAreOnlyLogged)
{
    create();
    line.listener->onNewMessage(QStringLiteral("hello"));
    // There is no settle before this check, so the entry has to be written within the listener
    // call itself.
    EXPECT_TRUE(logs.has(QStringLiteral("VoIPBloc:onNewMessage: msg:hello")));
}

TEST_F(VoIPBlocTest, DialLinkShowsTheWindowAndDialsAsDeepLinkCall)
{
    create();
    // Collects the flag at each state change, so that it is seen even if it is raised for a
    // moment.
    std::vector<bool> deepLinkSeen;
    // Declared after the vector, so it is destroyed first and cuts the connection before the
    // vector that the lambda writes to is gone.
    QObject ctx;
    QObject::connect(bloc.get(), &BlocBase::changed, &ctx,
                     [&] { deepLinkSeen.push_back(bloc->state().isDeepLinkCall); });
    // The state machine registered this handler with the desktop; calling it plays the arrival of
    // a link.
    desktop.dial.front()(QStringLiteral("380504445566"));
    settle();
    EXPECT_EQ(desktop.shows, 1);
    EXPECT_EQ(line.callsNear, 1) << "the media is readied while the window comes up";
    EXPECT_EQ(line.ops.last(), u"callTo 380504445566");
    // The fake callTo just writes the request down, so the test has to create the outgoing call
    // and announce it itself.
    auto call = line.newCall(QStringLiteral("o"), false, QStringLiteral("380504445566"));
    line.notify(call, SipCallStateKind::Initiation);
    settle();
    EXPECT_TRUE(bloc->state().isDeepLinkCall); // kept through the outgoing announcement
    EXPECT_NE(std::find(deepLinkSeen.begin(), deepLinkSeen.end(), true), deepLinkSeen.end());
}

struct SpyCase
{
    const char *name;
    const char *spyId;
    // True when the key must reach the line; false when the link must end in connectToSpyError
    // with nothing dialled.
    bool dials;
};
void PrintTo(const SpyCase &c, std::ostream *os)
{
    *os << c.name;
}
class ListenIn : public VoIPBlocTest, public ::testing::WithParamInterface<SpyCase>
{};

TEST_P(ListenIn, KeyIsCheckedBeforeDialling)
{
    const SpyCase &c = GetParam();
    create();
    // Keeps the latest error seen, even if a later state no longer carries one.
    std::optional<VoIPError> errorSeen;
    QObject ctx;
    QObject::connect(bloc.get(), &BlocBase::changed, &ctx, [&] {
        if (bloc->state().voIPError)
            errorSeen = bloc->state().voIPError;
    });
    desktop.spy.front()(QStringLiteral("380501234567"), QString::fromUtf8(c.spyId),
                        QStringLiteral("77"));
    settle();
    if (!c.dials) {
        EXPECT_EQ(errorSeen, VoIPError::connectToSpyError);
        EXPECT_FALSE(line.ops.join(u',').contains(u"callToSpy"));
        return;
    }
    EXPECT_FALSE(errorSeen);
    EXPECT_EQ(line.ops.last(), u"callToSpy " + QString::fromUtf8(c.spyId));
    // The line names the remote side "spychannel", yet the record below must show the number and
    // client id from the link: the state machine has to carry them over to the call that follows.
    auto call = line.newCall(QStringLiteral("s"), false, QStringLiteral("spychannel"));
    line.notify(call, SipCallStateKind::Initiation);
    settle();
    const auto r = record(QStringLiteral("s"));
    EXPECT_EQ(r->extendedType, ExtendedCallTypes::deepLinkSpy);
    EXPECT_EQ(r->number, u"380501234567");
    EXPECT_EQ(r->clientId, QStringLiteral("77"));
    EXPECT_FALSE(r->isNotSpy());

    // A second listen-in link while this one is up.
    desktop.spy.front()(QStringLiteral("380501234568"), QStringLiteral("k2"), std::nullopt);
    settle();
    // errorSeen was empty before the second link, so this error comes from that link.
    EXPECT_EQ(errorSeen, VoIPError::spyCallExistError);
    EXPECT_EQ(line.ops.count(u"callToSpy k2"), 0);

    // Placing an ordinary call ends the listen-in call first.
    add(CallTheNumberVoipEvent{QStringLiteral("380500000001"), QString(),
                               ExtendedCallTypes::outgoing});
    EXPECT_TRUE(call->ops.contains(u"terminate 486"));
}

// The key with a line break does contain digits, which shows that a digit alone does not make a
// key acceptable.
INSTANTIATE_TEST_SUITE_P(VoIPBloc, ListenIn,
                         ::testing::Values(SpyCase{"PlainKey", "abc123", true},
                                           SpyCase{"KeyWithoutDigit", "abcdef", false},
                                           SpyCase{"KeyWithLineBreak", "abc1\r\nX-Evil: 1", false},
                                           SpyCase{"EmptyKey", "", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(VoIPBlocTest, BlindTransferRefersTheActiveCall)
{
    create();
    auto call = talk(QStringLiteral("a"), QStringLiteral("380500000001"));
    add(BlindTransferVoipEvent{QStringLiteral("205")});
    // The fake appends replaced dialogs and extra headers to this text, so the exact match shows
    // that a blind transfer sends neither.
    EXPECT_EQ(call->ops.last(), u"refer 205");
}

// The replaced dialog and the dialog that carries the REFER, by the directions of the two calls.
struct TransferCase
{
    const char *name;
    bool activeIncoming;
    bool otherIncoming;
    const char *referredIn; // "a" (active) or "o" (other)
    // The text FakeCall::refer writes: the target, the replaced dialog as call id, from tag and to
    // tag, then the extra headers after " | ".
    const char *expected;
};
void PrintTo(const TransferCase &c, std::ostream *os)
{
    *os << c.name;
}
class AttendedTransfer : public VoIPBlocTest, public ::testing::WithParamInterface<TransferCase>
{
protected:
    // Active call "a" and held call "o", each of the given direction.
    void setUpCalls()
    {
        settings.voIPSettings.declineInbound = false;
        create();
        const TransferCase &c = GetParam();
        // The order matters: the call set up last becomes the active one, so "o" comes first and
        // "a" second. The assertion below stops the test if that does not hold.
        other = c.otherIncoming ? talk(QStringLiteral("o"), QStringLiteral("380500000002"))
                                : dial(QStringLiteral("o"), QStringLiteral("380500000002"));
        active = c.activeIncoming ? talk(QStringLiteral("a"), QStringLiteral("380500000001"))
                                  : dial(QStringLiteral("a"), QStringLiteral("380500000001"));
        ASSERT_EQ(bloc->state().activeCall->id, u"a");
        // Drops what the set-up recorded, so that the transfer accounts for whatever the tests
        // find in these lists.
        active->ops.clear();
        other->ops.clear();
    }
    std::shared_ptr<FakeCall> active;
    std::shared_ptr<FakeCall> other;
};

TEST_P(AttendedTransfer, RefersWithReplacesAndEndsOnlyOnSuccess)
{
    setUpCalls();
    const TransferCase &c = GetParam();
    add(AttendedTransferTheNumberVoipEvent{QStringLiteral("o")});
    // The REFER must go out in exactly one of the two calls; the idle one must receive no
    // operation at all.
    const auto &carrier = QString::fromUtf8(c.referredIn) == u"a" ? active : other;
    const auto &idle = QString::fromUtf8(c.referredIn) == u"a" ? other : active;
    ASSERT_EQ(carrier->ops.size(), 1);
    EXPECT_EQ(carrier->ops.first(), QString::fromUtf8(c.expected));
    EXPECT_TRUE(idle->ops.isEmpty());

    // Nothing ends before the far end reports the outcome.
    ASSERT_TRUE(carrier->referDone);
    EXPECT_EQ(callIds().size(), 2);
    // refer stored this callback in the fake; calling it plays the final answer of the far end,
    // here success with code 200.
    carrier->referDone(true, 200);
    settle();
    // Both calls must be ended, but the test leaves open which of the two ways is used for each.
    EXPECT_TRUE(active->ops.contains(u"hangup") || active->ops.contains(u"terminate 486"));
    EXPECT_TRUE(other->ops.contains(u"hangup") || other->ops.contains(u"terminate 486"));
}

TEST_P(AttendedTransfer, RefusalKeepsBothCallsAndShowsTheError)
{
    setUpCalls();
    std::optional<VoIPError> errorSeen;
    QObject ctx;
    QObject::connect(bloc.get(), &BlocBase::changed, &ctx, [&] {
        if (bloc->state().voIPError)
            errorSeen = bloc->state().voIPError;
    });
    add(AttendedTransferTheNumberVoipEvent{QStringLiteral("o")});
    // The callback is set just on the call that was asked to refer, so it tells which one that is
    // without consulting the case.
    auto &carrier = active->referDone ? active : other;
    // 603 is the SIP code for a declined request. A refused transfer must leave both calls as they
    // were, so that the user can go on talking.
    carrier->referDone(false, 603);
    settle();
    EXPECT_EQ(errorSeen, VoIPError::transferError);
    for (const auto &call : {active, other}) {
        EXPECT_FALSE(call->ops.contains(u"hangup"));
        EXPECT_FALSE(call->ops.contains(u"terminate 486"));
    }
    EXPECT_EQ(callIds().size(), 2);
}

// FakeCall gives "o" the values o-cid, o-from and o-to. An outgoing replaced call is passed on in
// that order, as in o-cid/o-from/o-to, while an incoming one has its two tags swapped, giving
// o-cid/o-to/o-from. The target is the remote number of the replaced call.
INSTANTIATE_TEST_SUITE_P(
    VoIPBloc, AttendedTransfer,
    ::testing::Values(
        // Exactly one outgoing: that one is replaced, the REFER goes in the other.
        TransferCase{"IncomingActiveOutgoingHeld", true, false, "a",
                     "refer 380500000002 replaces o-cid/o-from/o-to | "
                     "Referred-By:<sip:agent7@sip.example.test>"},
        TransferCase{"OutgoingActiveIncomingHeld", false, true, "o",
                     "refer 380500000001 replaces a-cid/a-from/a-to | "
                     "Referred-By:<sip:agent7@sip.example.test>"},
        // Both outgoing: the active one is replaced.
        TransferCase{"BothOutgoing", false, false, "o",
                     "refer 380500000001 replaces a-cid/a-from/a-to | "
                     "Referred-By:<sip:agent7@sip.example.test>"},
        // Both incoming: the held one is replaced, with its tags seen from this side.
        TransferCase{"BothIncoming", true, true, "a",
                     "refer 380500000002 replaces o-cid/o-to/o-from | "
                     "Referred-By:<sip:agent7@sip.example.test>"}),
    [](const auto &info) { return std::string(info.param.name); });

// The referrer's login goes into the header as a URI user part: characters that would change
// the header are escaped.
TEST_F(VoIPBlocTest, ReferredByEscapesTheLogin)
{
    settings.voIPSettings.declineInbound = false;
    line.user = QStringLiteral("a>;x=1,<sip:evil@elsewhere");
    create();
    auto other = dial(QStringLiteral("o"), QStringLiteral("380500000002"));
    auto active = talk(QStringLiteral("a"), QStringLiteral("380500000001"));
    add(AttendedTransferTheNumberVoipEvent{QStringLiteral("o")});
    const auto &carrier = active->referDone ? active : other;
    ASSERT_FALSE(carrier->ops.isEmpty());
    // Takes everything after the first " | ", which is where the fake puts the extra headers.
    const QString header = carrier->ops.last().section(u" | "_qs, 1);
    // In the login ">" becomes %3E, "<" becomes %3C, ":" becomes %3A and "@" becomes %40. The
    // characters ";", "=" and "," may stand unescaped in the user part of a SIP URI and stay as
    // they are.
    EXPECT_EQ(header, u"Referred-By:<sip:a%3E;x=1,%3Csip%3Aevil%40elsewhere@sip.example.test>");
}

TEST_F(VoIPBlocTest, ReconnectDisposesAndConnectsAgain)
{
    create();
    line.ops.clear();
    add(ReconnectVoIPEvent{});
    EXPECT_EQ(line.ops, (QStringList{QStringLiteral("dispose"), QStringLiteral("connect")}));
    // The fake now throws from connect; the state machine must catch that and log it instead of
    // letting it escape from the event.
    line.failConnect = true;
    add(ReconnectVoIPEvent{});
    EXPECT_TRUE(logs.has(QStringLiteral("VoIPBloc:connect")));
}

} // namespace
