/*
 * Derives call states with copyWith and checks what carries over, what is dropped, and what the
 * queries find in the call map. The fixture inserts records directly into the map of its current
 * state and gives each one a stub handle whose SIP state can be changed later. A test then fills a
 * Changes, derives a state and compares the result and the records. Records are held by shared
 * pointer, so a derivation can alter one that the earlier state also sees. The last two tests work
 * on a single record and replace the shared clock and the language, which they must set again
 * before they end.
 */
#include "call/voip_state.h"
#include "helpers/transformer_helper.h"
#include "i18n/translator.h"

#include <gtest/gtest.h>

namespace {

// A handle that only reports a SIP state.
class StateOnlyCall final : public VoIPCall
{
public:
    QString id() const override { return {}; }
    QString direction() const override { return QStringLiteral("INCOMING"); }
    QString remoteUser() const override { return {}; }
    QString remoteDisplayName() const override { return {}; }
    CallSipState lastState() const override { return state; }
    VoIPSessionInfo session() const override { return {}; }
    bool answer() override { return true; }
    void terminate(int) override {}
    void hangup() override {}
    bool hold() override { return true; }
    bool unhold() override { return true; }
    void mute(bool, bool) override {}
    void unmute() override {}
    bool refer(const QString &, const std::optional<CallTagReplaces> &, const QStringList &,
               ReferDone) override
    {
        return true;
    }
    bool sendDtmf(const QString &) override { return true; }
    // Starts as confirmed so that a fresh record does not count as waiting. Tests switch it
    // through the handles map after the record is in place.
    CallSipState state = CallSipState::confirmed;
};

class VoIPStateTest : public ::testing::Test
{
protected:
    // Puts the record into the map of the current state without going through copyWith, so no
    // focus or ended id is set along the way. The same id leads to the record in the state and to
    // its stub in handles. The returned pointer is the stored one, which lets a test check
    // identity and not just equal contents.
    std::shared_ptr<ExtendedCall> put(const QString &id, const QString &number,
                                      ExtendedCallTypes type = ExtendedCallTypes::incoming,
                                      ExtendedCallStatuses status = ExtendedCallStatuses::progress)
    {
        auto r = std::make_shared<ExtendedCall>();
        r->id = id;
        r->number = number;
        r->extendedType = type;
        r->extendedStatus = status;
        auto call = std::make_shared<StateOnlyCall>();
        r->call = call;
        handles[id] = call;
        state.calls->insert(id, r);
        return r;
    }
    VoIPState state = VoIPState::initState(User{});
    // Keeps the stubs under their concrete type, through which the state field can be set after a
    // record has taken its handle.
    std::map<QString, std::shared_ptr<StateOnlyCall>> handles;
};

TEST_F(VoIPStateTest, InitialValues)
{
    EXPECT_EQ(state.kamailioTransportStatus, KamailioTransportStatus::connected);
    EXPECT_EQ(state.previousActiveCallId, QString());
    EXPECT_EQ(state.extendedType, ExtendedCallTypes::outgoing);
    EXPECT_EQ(state.activeCallsSessionTime, 0);
    EXPECT_FALSE(state.activeCall);
}

TEST_F(VoIPStateTest, RecordChangesAloneDoNotMakeADifferentState)
{
    // Taken while the map is still empty. It must equal the later state although a record was
    // added and its status changed, so comparing two states does not reveal a change inside a
    // record.
    const VoIPState before = state;
    put(QStringLiteral("a"), QStringLiteral("1"));
    VoIPState::Changes c;
    c.id = QStringLiteral("a");
    c.extendedStatus = ExtendedCallStatuses::connecting;
    const VoIPState next = state.copyWith(c);
    EXPECT_EQ(next, before);
    EXPECT_EQ(next.calls, state.calls); // the same map object
    // Read through the old state: the new status was written into the shared record, not into a
    // copy that belongs to next.
    EXPECT_EQ(state.calls->get(QStringLiteral("a"))->extendedStatus,
              ExtendedCallStatuses::connecting);
}

TEST_F(VoIPStateTest, UnknownIdChangesNoRecordButRemovalsApply)
{
    put(QStringLiteral("a"), QStringLiteral("1"));
    put(QStringLiteral("b"), QStringLiteral("2"));
    VoIPState::Changes c;
    // Matches no record, so number 9 must land nowhere and b keeps its 2. The removal of a does
    // not depend on this id and still takes place.
    c.id = QStringLiteral("zz");
    c.number = QStringLiteral("9");
    c.endedCallId = QStringLiteral("a");
    // Asked to focus and remove a at once, copyWith lets the removal win: activeCall ends up empty
    // instead of pointing to a record outside the map.
    c.activeCallId = QStringLiteral("a"); // removed by the same derivation
    const VoIPState next = state.copyWith(c);
    EXPECT_EQ(next.calls->keys(), QStringList{QStringLiteral("b")});
    EXPECT_FALSE(next.activeCall);
    EXPECT_EQ(next.endedCallId, QStringLiteral("a"));
    EXPECT_EQ(next.calls->get(QStringLiteral("b"))->number, u"2");
}

TEST_F(VoIPStateTest, ActiveRecordSurvivesItsRemovalWhenNotRenamed)
{
    const auto a = put(QStringLiteral("a"), QStringLiteral("1"));
    VoIPState::Changes focus;
    focus.activeCallId = QStringLiteral("a");
    state = state.copyWith(focus);
    // Names no activeCallId, so the focus set before is carried over. Its shared pointer keeps the
    // record alive after the map has let it go, which is why activeCall still equals a while the
    // map is empty.
    VoIPState::Changes end;
    end.endedCallId = QStringLiteral("a");
    state = state.copyWith(end);
    EXPECT_EQ(state.activeCall, a);
    EXPECT_TRUE(state.calls->isEmpty());
}

TEST_F(VoIPStateTest, CallingEntryOfAVanishedRecordIsSkipped)
{
    VoIPState::Changes c;
    // No record was put under this id. The calling list must stay empty rather than gain an entry
    // without a record.
    c.callingCallId = QStringLiteral("gone");
    const VoIPState next = state.copyWith(c);
    EXPECT_TRUE(next.callingCalls->isEmpty());
}

TEST_F(VoIPStateTest, ListenInRecordKeepsItsFirstClientId)
{
    const auto spy = put(QStringLiteral("s"), QStringLiteral("1"), ExtendedCallTypes::deepLinkSpy);
    const auto plain = put(QStringLiteral("p"), QStringLiteral("2"));
    // The client ids form the outer loop, so both records are offered 10 first and 20 second. The
    // spy record keeps 10, while the plain one takes the last value, 20. The derived states can be
    // discarded because the id is written into the record.
    for (const QString &clientId : {QStringLiteral("10"), QStringLiteral("20")})
        for (const QString &id : {QStringLiteral("s"), QStringLiteral("p")}) {
            VoIPState::Changes c;
            c.id = id;
            c.clientId = clientId;
            (void)state.copyWith(c);
        }
    EXPECT_EQ(spy->clientId, QStringLiteral("10"));
    EXPECT_EQ(plain->clientId, QStringLiteral("20"));
}

TEST_F(VoIPStateTest, OneShotFlagsClearUnlessPassed)
{
    VoIPState::Changes set;
    set.isDeepLinkCall = true;
    set.voIPError = VoIPError::spyCallExistError;
    state = state.copyWith(set);
    EXPECT_TRUE(state.isDeepLinkCall);
    // Even an empty Changes resets both values. They last for one derivation, so whoever needs
    // them must read the state that brought them.
    const VoIPState next = state.copyWith({});
    EXPECT_FALSE(next.isDeepLinkCall);
    EXPECT_FALSE(next.voIPError);
}

TEST_F(VoIPStateTest, QueriesFollowInsertionOrder)
{
    // Ids chosen so that a sorted map would give another order.
    const auto first = put(QStringLiteral("zeta"), QStringLiteral("380"));
    // Has the same number as zeta but was inserted later, so the lookup by number must return
    // zeta.
    put(QStringLiteral("alpha"), QStringLiteral("380"));
    EXPECT_EQ(state.getCallByNumber(QStringLiteral("380")), first);
    // The number has to match in full: 38 is a prefix of 380 and still finds nothing.
    EXPECT_FALSE(state.getCallByNumber(QStringLiteral("38")));
    EXPECT_EQ(state.calls->first(), first);
    EXPECT_FALSE(state.getSpyCall());
    const auto spy
        = put(QStringLiteral("beta"), QStringLiteral("1"), ExtendedCallTypes::deepLinkSpy);
    EXPECT_EQ(state.getSpyCall(), spy);
}

TEST_F(VoIPStateTest, CallLimitAndWaitingCalls)
{
    const auto a = put(QStringLiteral("a"), QStringLiteral("1"));
    EXPECT_TRUE(state.getWaitingCalls().empty());
    // Changing the handle alone is enough to make the record wait, since isHold and
    // getWaitingCalls follow the SIP state and not a copy kept in the record.
    handles[QStringLiteral("a")]->state = CallSipState::hold;
    ASSERT_EQ(state.getWaitingCalls().size(), 1u);
    EXPECT_TRUE(a->isHold());
    VoIPState::Changes focus;
    focus.activeCallId = QStringLiteral("a");
    state = state.copyWith(focus);
    // The one waiting call is also the active one, so leaving out the active call leaves nothing.
    EXPECT_TRUE(state.getWaitingCallsWithoutActive().empty());
    put(QStringLiteral("b"), QStringLiteral("2"), ExtendedCallTypes::incoming,
        ExtendedCallStatuses::incoming);
    // Two different reasons count as waiting: a is on hold by its SIP state, b has the extended
    // status incoming while its handle says confirmed.
    EXPECT_EQ(state.getWaitingCalls().size(), 2u);
    put(QStringLiteral("c"), QStringLiteral("3"));
    put(QStringLiteral("d"), QStringLiteral("4"));
    // Four records, a to d, still allow an outgoing call. The fifth reaches the limit.
    EXPECT_FALSE(state.disableOutgoingCall());
    put(QStringLiteral("e"), QStringLiteral("5"));
    EXPECT_TRUE(state.disableOutgoingCall());
}

TEST(ExtendedCallTest, DurationAndTexts)
{
    qint64 now = 1'000'000;
    // Replaces the clock for the whole process and refers to a local variable, so it must be
    // replaced again before this test returns.
    ExtendedCall::clock() = [&] { return now; };
    ExtendedCall r;
    r.extendedStatus = ExtendedCallStatuses::progress;
    EXPECT_EQ(r.durationSeconds(), 0);
    EXPECT_EQ(r.duration(), TransformerHelper::prettyDurationTransformer(0));
    // 1500 ms is 1.5 s and gives 2, whereas 1499 ms gives 1. Before callStart is set the duration
    // is 0, not the time since the epoch.
    r.callStart = now - 1500; // halves away from zero
    EXPECT_EQ(r.durationSeconds(), 2);
    r.callStart = now - 1499;
    EXPECT_EQ(r.durationSeconds(), 1);
    EXPECT_EQ(ExtendedCall::getDurationText(&r), r.duration());
    r.extendedStatus = ExtendedCallStatuses::incoming;
    EXPECT_EQ(ExtendedCall::getDurationText(&r), u"Waiting ... : " + r.duration());
    EXPECT_EQ(ExtendedCall::getDurationText(nullptr), QString());
    EXPECT_TRUE(r.isIncoming());
    r.extendedStatus = ExtendedCallStatuses::connecting;
    EXPECT_TRUE(r.isOutgoing());

    CRMCallData fromCrm;
    fromCrm.firstName = QStringLiteral("From CRM");
    r.crmCallData = fromCrm;
    // The CRM name is used because clientName is still empty. Once that is filled it wins, and the
    // fallback is left for a record with neither.
    EXPECT_EQ(r.getName(QStringLiteral("fallback")), u"From CRM");
    r.clientName = QStringLiteral("Own Name");
    EXPECT_EQ(r.getName(QStringLiteral("fallback")), u"Own Name");
    EXPECT_EQ(r.getOrganizations({QStringLiteral("none")}), QStringList{QStringLiteral("none")});
    // Without this, later users of the clock would call a lambda whose captured variable no longer
    // exists.
    ExtendedCall::clock() = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

// The texts of the call records and the notices come from the translation tables.
TEST(CallTexts, FollowTheCurrentLanguage)
{
    translator->useTable(QStringLiteral("uk"),
                         {{QStringLiteral("Waiting"), QStringLiteral("Очікування")},
                          {QStringLiteral("Failed to connect to the dialog, please try again"),
                           QStringLiteral("Не вдалося підключитися до діалогу, спробуйте ще раз")},
                          {QStringLiteral("Failed to transfer the call, please try again"),
                           QStringLiteral("Не вдалося перевести дзвінок, спробуйте ще раз")}});
    ExtendedCall r;
    r.extendedStatus = ExtendedCallStatuses::incoming;
    // The table translates just the word Waiting; the dots, the colon and the duration are joined
    // to it afterwards. All four texts are taken as strings here so that the language can be set
    // back before they are compared.
    const QString waiting = ExtendedCall::getDurationText(&r);
    const QString spy = noticeText(VoIPError::connectToSpyError);
    const QString transfer = noticeText(VoIPError::transferError);
    const QString untranslated = noticeText(VoIPError::spyCallExistError);
    translator->setLanguage(QStringLiteral("en"));
    EXPECT_EQ(waiting, u"Очікування ... : " + r.duration());
    EXPECT_EQ(spy, u"Не вдалося підключитися до діалогу, спробуйте ще раз");
    EXPECT_EQ(transfer, u"Не вдалося перевести дзвінок, спробуйте ще раз");
    // A key the table lacks shows as the English text.
    EXPECT_EQ(untranslated, u"Finish the call before starting to listen to a new one");
}

} // namespace
