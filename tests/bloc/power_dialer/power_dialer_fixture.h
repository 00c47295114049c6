/*
 * Wires a PowerDialerBloc and a VoIPBloc to each other over one FakeLine and one FakeTimers, with
 * real repositories talking to the sandbox. A test fills the queue, starts the session and plays
 * the far side through ringOut and answerAndEnd. It then reads the outcome from the dialer's
 * state, the line's recorded operations and the sandbox's request log. Helpers that add events,
 * report call states or move time settle before they return, so assertions see finished handlers;
 * setQueue and stallRows only change the sandbox.
 */
#pragma once

#include "api_data_providers/kmo_api_data_provider.h"
#include "call_session.h"
#include "config/app_config.h"
#include "events_repository/events_repository.h"
#include "log_capture.h"
#include "net/app_internet_connection_checker.h"
#include "power_dialer/power_dialer_bloc.h"
#include "power_dialer_repository/power_dialer_repository.h"
#include "sandbox_api.h"
#include "sandbox_events.h"
#include "sandbox_fixture.h"
#include "seeded_user.h"
#include "settings_repository/settings_repository.h"
#include "user_repository/user_repository.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

// The power dialer and the call state machine of one signed-in period against the real sandbox:
// campaign rows come from its power-dialer queue, frames arrive on its WebSocket. The SIP line is
// scripted and both state holders share one moved clock.
class PowerDialerTest : public SandboxTest, public CallSession
{
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        appInternetChecker.reset();
        // The clock is shared by all ExtendedCall objects and this lambda captures the fixture, so
        // TearDown has to replace it before the fixture is gone.
        ExtendedCall::clock() = [this] { return timers.now; };
        User user = seededUser(sandbox->api());
        user.hasAccessToPowerDialer = true;
        user.campaignsHasNumbersForPowerDialer = true;
        users->setUser(user);
        settings.powerDialerSettings.timeoutBetweenCalls = QStringLiteral("3");
        settings.powerDialerSettings.dialingDuration = QStringLiteral("5");
        // Stored before the dialer exists, so the load event below already finds these timings.
        settingsStore->setSettings(settings);
        userRepository = std::make_unique<UserRepository>(
            users, std::make_unique<KMOAPIDataProvider>(std::make_unique<ApiClient>()));
        settingsRepository = std::make_unique<SettingsRepository>(settingsStore);
        events = std::make_unique<EventsRepository>(users);
        rows = std::make_unique<PowerDialerRepository>(
            users, std::make_unique<PowerDialerAPIDataProvider>(std::make_unique<ApiClient>()));
        dialer = createBloc<PowerDialerBloc>(*rows, *userRepository, store, *settingsRepository,
                                             *events, timers);
        // The two blocs refer to each other: the call state machine takes the dialer at creation,
        // so the dialer comes first and gets its pointer back through setVoIPBloc.
        voip = createVoip(line, timers, dialer.get());
        dialer->setVoIPBloc(voip.get());
        // What the main state holder does once connectivity is known: the stored flags.
        dialer->add(PowerDialerLoadEvent{});
        settle();
    }

    void TearDown() override
    {
        // Both blocs close while the repositories, line and timers they were given still exist;
        // the events repository goes only after them.
        closeAndReset(voip, 5000);
        closeAndReset(dialer, 5000);
        awaitSync(events->destroy(), 5000);
        events.reset();
        ExtendedCall::clock() = [] { return QDateTime::currentMSecsSinceEpoch(); };
        appInternetChecker.reset();
        SandboxTest::TearDown();
    }

    // Runs the loop until both state holders are idle (requests to the sandbox included).
    void settle()
    {
        // A handler that finishes in one bloc may add an event to the other, so one idle moment is
        // not enough. The event passes before each check let a freshly added event start its
        // handler; without them the count could still be zero.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return dialer->runningHandlers() == 0 && voip->runningHandlers() == 0; },
                10000));
        }
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    void advance(qint64 ms)
    {
        // Settles through the callback as well as afterwards, so work started by a timer can
        // finish before the test goes on.
        timers.advance(ms, [this] { settle(); });
        settle();
    }

    [[nodiscard]] const PowerDialerLoadedState *loaded() const
    {
        // Null in any other state. The pointer looks into the dialer's current state, so fetch it
        // again after each event instead of keeping it.
        return std::get_if<PowerDialerLoadedState>(&dialer->state());
    }
    [[nodiscard]] QList<SandboxHttpRequest> rowRequests() const
    {
        QList<SandboxHttpRequest> out;
        for (const SandboxHttpRequest &r : sandbox->api().requests())
            if (r.path.startsWith(u"/power-dialer/"))
                out << r;
        return out;
    }
    [[nodiscard]] QStringList dialled() const
    {
        QStringList out;
        // The prefix "callTo " is seven characters long, so "callTo 380501112233" yields
        // "380501112233"; other operations are skipped.
        for (const QString &op : line.ops)
            if (op.startsWith(u"callTo "))
                out << op.mid(7);
        return out;
    }
    void setQueue(const nlohmann::ordered_json &queueRows)
    {
        SandboxHttpRequest request;
        request.method = "POST";
        request.path = QStringLiteral("/control/power-dialer/queue");
        request.body = QByteArray::fromStdString(
            nlohmann::ordered_json{{"staffId", 555}, {"rows", queueRows}}.dump());
        // Calls the control handler directly, without a network request. A failed assertion leaves
        // only this helper, and the calling test runs on.
        const auto handler = sandbox->api().control("POST", request.path);
        ASSERT_TRUE(handler);
        ASSERT_EQ(handler(request).status, 200);
    }
    // While stalled, the service answers no row request until the stall is lifted.
    void stallRows(bool stall)
    {
        SandboxHttpRequest request;
        request.method = "POST";
        request.path = QStringLiteral("/control/power-dialer/stall");
        request.body = QByteArray::fromStdString(nlohmann::ordered_json{{"stall", stall}}.dump());
        ASSERT_EQ(sandbox->api().control("POST", request.path)(request).status, 200);
    }
    void start()
    {
        dialer->add(PowerDialerStartEvent{voip.get()});
        settle();
    }

    // The state machine's side of the dialled row: the SIP call of the number as the line
    // reports it (ringing once 180 arrives).
    std::shared_ptr<FakeCall> ringOut(const QString &id, const QString &number)
    {
        // Does not dial anything itself: the caller passes the number of the row the dialer has
        // just called.
        auto call = line.newCall(id, false, number);
        line.notify(call, SipCallStateKind::Initiation);
        line.notify(call, SipCallStateKind::Connecting);
        settle();
        line.notify(call, SipCallStateKind::Progress, 0, SipOriginator::Remote, 180);
        settle();
        return call;
    }
    void answerAndEnd(const std::shared_ptr<FakeCall> &call)
    {
        line.notify(call, SipCallStateKind::Accepted);
        line.notify(call, SipCallStateKind::Confirmed);
        // Lets both blocs process the answer before the end arrives, so the call is seen as
        // answered and then ended.
        settle();
        line.notify(call, SipCallStateKind::Ended, 0, SipOriginator::Remote);
        settle();
    }

    LogCapture logs;
    Settings settings = Settings::defaultState();
    std::unique_ptr<UserRepository> userRepository;
    std::unique_ptr<SettingsRepository> settingsRepository;
    std::unique_ptr<EventsRepository> events;
    std::unique_ptr<PowerDialerRepository> rows;
    // Line and timers are declared before the blocs that use them, so they are destroyed after
    // them.
    FakeLine line;
    FakeTimers timers;
    std::unique_ptr<PowerDialerBloc> dialer;
    std::unique_ptr<VoIPBloc> voip;
};
