/*
 * Builds a call history bloc over the sandbox service, together with a call state machine whose
 * line and timers are fakes. A test seeds or changes the service, drives calls or load events,
 * lets settle drain both blocs, and then reads the current state or the recorded list of states.
 * SetUp leaves the history bloc out, so a test can act before createHistory, for example by ending
 * a call first. Time for the cache moves only when a test changes now.
 */
#pragma once

#include "api_data_providers/kmo_api_data_provider.h"
#include "call_history/call_history_bloc.h"
#include "call_history_repository/call_history_repository.h"
#include "call_session.h"
#include "log_capture.h"
#include "net/app_internet_connection_checker.h"
#include "sandbox_api.h"
#include "sandbox_fixture.h"
#include "seeded_user.h"
#include "user_repository/user_repository.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

// The call history of the sandbox's signed-in user, the call state machine on a scripted line
// whose ended calls reload it, and a clock for the history cache that the test moves.
class CallHistoryFixture : public SandboxTest, public CallSession
{
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        appInternetChecker.reset();
        users->setUser(seededUser(sandbox->api()));
        settingsStore->setDefaultSettings();
        userRepository = std::make_unique<UserRepository>(
            users, std::make_unique<KMOAPIDataProvider>(std::make_unique<ApiClient>()));
        // The repository asks for the time through this lambda on each use, so moving now by 6
        // seconds ages the cached history without a real wait.
        repository = std::make_unique<CallHistoryRepository>(
            users, settingsStore,
            std::make_unique<CallHistoryDataProvider>(std::make_unique<ApiClient>()),
            [this] { return now; });
        voip = createVoip(line, timers);
        settle();
    }
    void TearDown() override
    {
        // The history bloc was given the repository by reference and the state machine as a plain
        // pointer, so it has to close before either of them goes.
        closeHistory();
        closeAndReset(voip, 5000);
        repository.reset();
        appInternetChecker.reset();
        SandboxTest::TearDown();
    }

    void createHistory()
    {
        bloc = createBloc<CallHistoryBloc>(*repository, *userRepository, voip.get());
        // Connected after creation, so seen holds only later changes and not the initial loading
        // state.
        QObject::connect(bloc.get(), &BlocBase::changed, [this] { seen << bloc->state(); });
    }
    void closeHistory()
    {
        closeAndReset(bloc, 5000);
    }
    void settle()
    {
        // Repeated because a handler that finishes in one bloc can queue an event for the other; a
        // single pass could stop between the two.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    // The history bloc may not exist yet, as during SetUp, and then only the state
                    // machine is waited for.
                    return (!bloc || bloc->runningHandlers() == 0)
                           && voip->runningHandlers() == 0;
                },
                15000));
        }
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    void load()
    {
        bloc->add(CallHistoryLoadEvent{});
        settle();
    }
    [[nodiscard]] const CallHistoryLoadedState *loaded() const
    {
        // The pointer leads into the bloc's current state, so call this again after each event and
        // do not keep the result.
        return bloc ? std::get_if<CallHistoryLoadedState>(&bloc->state()) : nullptr;
    }
    [[nodiscard]] qsizetype listRequests() const
    {
        qsizetype n = 0;
        for (const SandboxHttpRequest &r : sandbox->api().requests())
            n += r.path == u"/calls/list";
        return n;
    }
    // A call that the state machine sees dialled and ended: its endedCallId changes.
    void callAndEnd(const QString &id)
    {
        // Each step settles before the next, so the state machine handles dialling, initiation and
        // ending as separate changes.
        voip->add(CallTheNumberVoipEvent{QStringLiteral("380501112233"), QString(),
                                         ExtendedCallTypes::outgoing});
        settle();
        auto call = line.newCall(id, false, QStringLiteral("380501112233"));
        line.notify(call, SipCallStateKind::Initiation);
        settle();
        line.notify(call, SipCallStateKind::Ended, 0, SipOriginator::Remote);
        settle();
    }
    // The sandbox learns of a call of this session (the far-end phone tells it so).
    void recordCall(const char *number, const char *disposition)
    {
        SandboxHttpRequest request;
        request.method = "POST";
        request.path = QStringLiteral("/control/calls/record");
        request.body = QByteArray::fromStdString(
            nlohmann::ordered_json{{"sip", "alpha_101"},
                                   {"number", number},
                                   {"direction", "out"},
                                   {"disposition", disposition},
                                   {"billsec", 7}}
                .dump());
        // The request is passed straight to the control handler in this process. A failed
        // assertion leaves only this helper, and the calling test goes on.
        ASSERT_EQ(sandbox->api().control("POST", request.path)(request).status, 200);
    }

    LogCapture logs;
    QDateTime now = QDateTime::currentDateTime();
    std::unique_ptr<UserRepository> userRepository;
    std::unique_ptr<CallHistoryRepository> repository;
    // The line and the timers are declared before voip, so they are destroyed after it.
    FakeLine line;
    FakeTimers timers;
    std::unique_ptr<VoIPBloc> voip;
    std::unique_ptr<CallHistoryBloc> bloc;
    QList<CallHistoryState> seen;
};
