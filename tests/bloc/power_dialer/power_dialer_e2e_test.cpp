// A power-dialer session end to end: the real call state machine on the real SIP line through
// Kamailio, the sandbox's far-end phone answering, refusing busy and never answering, the
// sandbox's campaign queue, and the call history the sandbox then serves. The Kamailio, media and
// far-end helpers come with the call state machine's end-to-end tests (tests/bloc/voip_e2e).
#include "api_data_providers/kmo_api_data_provider.h"
#include "call_history/call_history_bloc.h"
#include "call_history_repository/call_history_repository.h"
#include "call_session.h"
#include "events_repository/events_repository.h"
#include "far_end_call_reporter.h"
#include "log_capture.h"
#include "net/app_internet_connection_checker.h"
#include "power_dialer/power_dialer_bloc.h"
#include "power_dialer_repository/power_dialer_repository.h"
#include "real_telephone.h"
#include "sandbox.h"
#include "sandbox_api.h"
#include "sandbox_fixture.h"
#include "seeded_user.h"
#include "settings_repository/settings_repository.h"
#include "telephony/qt_voip_timers.h"
#include "user_repository/user_repository.h"

#include <QTest>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

const QString kAnswers = u"380501112233"_s;
const QString kBusy = u"380509999999"_s;
const QString kSilent = u"380505550000"_s;

class PowerDialerE2eTest : public SandboxTest, public CallSession, public RealTelephone
{
protected:
    static constexpr int kWaitMs = 30000;

    void SetUp() override
    {
        // The far-end phone reports its ended calls over the control interface.
        controlInterface = true;
        SandboxTest::SetUp();
        appInternetChecker.reset();
        FarEndOptions far;
        far.numbers = {kAnswers, kBusy, kSilent};
        far.busyNumbers = {kBusy};
        far.silentNumbers = {kSilent};
        far.answerAfterMs = 300;
        startTelephone({.registrarUsers = {u"alice"_s, kAnswers, kBusy, kSilent},
                        .pulseModules = {
                            u"module-null-sink sink_name=spkApp"_s,
                            u"module-null-sink sink_name=spkFar"_s,
                            u"module-null-sink sink_name=micSrc"_s,
                            u"module-remap-source master=micSrc.monitor source_name=micApp"_s,
                        },
                        .farEnd = far,
                        .farSpeaker = u"spkFar"_s});
        if (HasFatalFailure())
            return;
        // Every call that ends joins the sandbox's history, on the signed-in account.
        reporter = std::make_unique<FarEndCallReporter>(*farEnd, sandbox->controlPort(), 4242);

        // The sandbox's manager on account 4242, on the registrar's SIP login.
        User user = seededUser(sandbox->api());
        user.tpxSip = u"alice"_s;
        user.tpxPassword = u"alice-secret"_s;
        user.registrationServer = u"127.0.0.1"_s;
        user.hasAccessToPowerDialer = true;
        user.campaignsHasNumbersForPowerDialer = true;
        users->setUser(user);
        Settings settings = Settings::defaultState();
        settings.powerDialerSettings.timeoutBetweenCalls = u"1"_s;
        settings.powerDialerSettings.dialingDuration = u"3"_s;
        settingsStore->setSettings(settings);
        startLine(settingsStore, users, u"micApp"_s, u"spkApp"_s);

        userRepository = std::make_unique<UserRepository>(
            users, std::make_unique<KMOAPIDataProvider>(std::make_unique<ApiClient>()));
        settingsRepository = std::make_unique<SettingsRepository>(settingsStore);
        events = std::make_unique<EventsRepository>(users);
        rows = std::make_unique<PowerDialerRepository>(
            users, std::make_unique<PowerDialerAPIDataProvider>(std::make_unique<ApiClient>()));
        historyRepository = std::make_unique<CallHistoryRepository>(
            users, settingsStore,
            std::make_unique<CallHistoryDataProvider>(std::make_unique<ApiClient>()));

        // The order of the signed-in period: the dialer first, then the call state machine.
        dialer = createBloc<PowerDialerBloc>(*rows, *userRepository, store, *settingsRepository,
                                             *events, timers);
        voip = createVoip(*line, timers, dialer.get());
        dialer->setVoIPBloc(voip.get());
        dialer->add(PowerDialerLoadEvent{});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return line->userAgent() && line->userAgent()->isRegistered(); }, kWaitMs));
    }

    void TearDown() override
    {
        closeAndReset(callHistory);
        closeAndReset(voip);
        closeAndReset(dialer);
        reporter.reset();
        stopTelephone(HasFailure());
        appInternetChecker.reset();
        SandboxTest::TearDown();
    }

    void setQueue(const Json &queue)
    {
        SandboxHttpRequest request;
        request.method = "POST";
        request.path = u"/control/power-dialer/queue"_s;
        request.body = QByteArray::fromStdString(Json{{"staffId", 555}, {"rows", queue}}.dump());
        ASSERT_EQ(sandbox->api().control("POST", request.path)(request).status, 200);
    }
    // The far end's calls in order of appearance: line and how the call ended.
    [[nodiscard]] QStringList farCalls() const
    {
        QStringList out;
        for (const FarEndPhone::CallRecord &r : farEnd->calls())
            out << r.line;
        return out;
    }
    [[nodiscard]] std::shared_ptr<ExtendedCall> liveCallTo(const QString &number) const
    {
        for (const auto &call : voip->state().calls->values())
            if (call->number == number)
                return call;
        return nullptr;
    }

    LogCapture logs;
    std::unique_ptr<FarEndCallReporter> reporter;
    std::unique_ptr<UserRepository> userRepository;
    std::unique_ptr<SettingsRepository> settingsRepository;
    std::unique_ptr<EventsRepository> events;
    std::unique_ptr<PowerDialerRepository> rows;
    std::unique_ptr<CallHistoryRepository> historyRepository;
    QtVoIPTimers timers;
    std::unique_ptr<PowerDialerBloc> dialer;
    std::unique_ptr<VoIPBloc> voip;
    std::unique_ptr<CallHistoryBloc> callHistory;
};

} // namespace

TEST_F(PowerDialerE2eTest, SessionCallsTheQueueInOrderAndTheHistoryListsTheCalls)
{
    setQueue(Json::array({Json{{"id", 1}, {"phone_number", "+380 50 111 22 33"}, {"fio", "Ivan Koval"}},
                          Json{{"id", 2}, {"phone_number", kBusy.toStdString()}, {"fio", ""}},
                          Json{{"id", 3}, {"phone_number", kSilent.toStdString()}, {"fio", ""}}}));
    callHistory = createBloc<CallHistoryBloc>(*historyRepository, *userRepository, voip.get());
    callHistory->add(CallHistoryLoadEvent{});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::holds_alternative<CallHistoryLoadedState>(callHistory->state()); },
        kWaitMs));
    const qsizetype seeded
        = std::get<CallHistoryLoadedState>(callHistory->state()).callHistory.myCalls.size();

    dialer->add(PowerDialerStartEvent{voip.get()});

    // The first row answers; the person talks and hangs up.
    std::shared_ptr<ExtendedCall> first;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            first = liveCallTo(kAnswers);
            return first && first->extendedStatus == ExtendedCallStatuses::progress;
        },
        kWaitMs));
    EXPECT_EQ(first->extendedType, ExtendedCallTypes::powerDialer);
    EXPECT_EQ(store.getTelephonyData(kAnswers)->name, u"Ivan Koval");
    // Talking on both ends (a loaded machine may take a while to send the offer).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto far = farEnd->lastCallOf(kAnswers);
            const auto here = liveCallTo(kAnswers);
            return far && far->states.contains(SipCallStateKind::Confirmed) && here
                   && here->sipState() == CallSipState::confirmed;
        },
        kWaitMs));
    QTest::qWait(300);
    voip->add(EndCallControlVoIPEvent{first->id});

    // After the pause between calls, the busy row; 1.5 s after its refusal, the silent row,
    // which the ring limit ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return farCalls().size() >= 2; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return farCalls().size() >= 3; }, kWaitMs))
        << farCalls().join(u", ").toStdString();
    EXPECT_EQ(farCalls(), (QStringList{kAnswers, kBusy, kSilent}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto *s = std::get_if<PowerDialerLoadedState>(&dialer->state());
            return s && !s->campaignsHasNumbersForPowerDialer && voip->state().calls->size() == 0;
        },
        kWaitMs))
        << "the session ends after the last row";
    const auto silent = farEnd->lastCallOf(kSilent);
    ASSERT_TRUE(silent);
    EXPECT_FALSE(silent->states.contains(SipCallStateKind::Confirmed));
    EXPECT_EQ(sandbox->api().requests().size() > 0, true);
    qsizetype rowRequests = 0;
    for (const SandboxHttpRequest &r : sandbox->api().requests())
        rowRequests += r.path.startsWith(u"/power-dialer/");
    EXPECT_EQ(rowRequests, 3) << "one row per call, none taken without a call";

    // The history the sandbox now serves lists the three calls, newest first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reporter->reported() == 3; }, kWaitMs));
    QTest::qWait(5200); // past the cache's five seconds
    callHistory->add(CallHistoryLoadEvent{});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto *s = std::get_if<CallHistoryLoadedState>(&callHistory->state());
            return s && s->callHistory.myCalls.size() == seeded + 3;
        },
        kWaitMs));
    const QList<MyCall> calls
        = std::get<CallHistoryLoadedState>(callHistory->state()).callHistory.myCalls;
    // The session's calls among the seeded ones, in the list's order.
    QStringList numbers;
    QStringList dispositions;
    for (const MyCall &call : calls) {
        if (call.getCallerNumber() != kSilent && call.getCallerNumber() != kBusy
            && call.getCallerNumber() != kAnswers)
            continue;
        numbers << call.getCallerNumber();
        dispositions << call.disposition;
        EXPECT_EQ(call.getCallType(), u"outgoing");
    }
    EXPECT_EQ(numbers, (QStringList{kSilent, kBusy, kAnswers}));
    EXPECT_EQ(dispositions, (QStringList{u"NO ANSWER"_s, u"BUSY"_s, u"ANSWERED"_s}));
}
