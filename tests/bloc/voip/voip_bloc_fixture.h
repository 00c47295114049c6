/*
 * Builds a VoIPBloc over fakes and gives tests short commands for ringing, answering and dialling.
 * Each test changes the settings it needs and then calls create, since the bloc does not exist
 * before that. User events go in through add and SIP notices through line.notify, and settle runs
 * the event loop until the bloc's handlers are done. Time stands still unless advance moves it, so
 * checks can be exact to the millisecond.
 */
#pragma once

#include "await_sync.h"
#include "call/extended_call.h"
#include "log_capture.h"
#include "telephony/telephony_data_store_repository.h"
#include "voip/voip_bloc.h"
#include "voip_fakes.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// A VoIPBloc over the scripted line, a moved clock and fakes of every collaborator.
class VoIPBlocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is shared by all call records and this function captures the fixture, so
        // TearDown has to put the real clock back before the fixture goes away.
        ExtendedCall::clock() = [this] { return timers.now; };
        storage = std::make_shared<MemoryStorage>();
        users = std::make_shared<UserDataProvider>(storage);
        settingsStore = std::make_shared<SettingsDataProvider>(storage);
        User user;
        user.id = 7;
        user.registrationServer = QStringLiteral("sip.example.test");
        user.tpxSip = QStringLiteral("agent7");
        users->setUser(user);
        settingsStore->setSettings(settings);
    }
    void TearDown() override
    {
        // A test may have closed the bloc itself, or never made one; otherwise it is closed first
        // so that its work ends while the fakes still exist.
        if (bloc && !bloc->isClosed())
            awaitSync(bloc->close());
        bloc.reset();
        ExtendedCall::clock() = [] { return QDateTime::currentMSecsSinceEpoch(); };
    }

    void create()
    {
        // Tests change settings after SetUp has stored them, so they are written once more before
        // the bloc can read them.
        settingsStore->setSettings(settings);
        bloc = createBloc<VoIPBloc>(VoIPBloc::Deps{line, users, settingsStore, auth, store, history,
                                                   crm, dialer, player, desktop, timers});
        settle();
    }
    void setStatus(AppStatus status)
    {
        User user = *users->getUser();
        user.appStatus = status;
        users->setUser(user);
    }
    void applySettings() { settingsStore->setSettings(settings); }

    // Runs the loop until the state machine has nothing queued or running.
    void settle()
    {
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
        // A handler that stays suspended makes this fail after two seconds of real time. The
        // passes after it deliver what the last handlers posted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !bloc || bloc->runningHandlers() == 0; }, 2000));
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    void advance(qint64 ms)
    {
        timers.advance(ms, [this] { settle(); });
        settle();
    }
    void add(VoIPEvent e)
    {
        bloc->add(std::move(e));
        settle();
    }

    // An incoming call rung through to the announcement.
    std::shared_ptr<FakeCall> ring(const QString &id, const QString &number)
    {
        auto call = line.newCall(id, true, number);
        // The user agent sends its 180 and reports it before the ring is announced.
        line.notify(call, SipCallStateKind::Initiation);
        line.notify(call, SipCallStateKind::Progress, 180, SipOriginator::Local);
        settle();
        return call;
    }
    // An incoming call rung and answered.
    std::shared_ptr<FakeCall> talk(const QString &id, const QString &number)
    {
        auto call = ring(id, number);
        add(AcceptCallControlVoIPEvent{id});
        line.notify(call, SipCallStateKind::Accepted);
        line.notify(call, SipCallStateKind::Confirmed);
        settle();
        return call;
    }
    // An outgoing call dialled and answered.
    std::shared_ptr<FakeCall> dial(const QString &id, const QString &number, bool answer = true)
    {
        // The request goes in before the session appears, so the bloc already knows the type of
        // the call when the line reports it.
        add(CallTheNumberVoipEvent{number, QString(), ExtendedCallTypes::outgoing});
        auto call = line.newCall(id, false, number);
        line.notify(call, SipCallStateKind::Initiation);
        line.notify(call, SipCallStateKind::Connecting);
        settle();
        line.notify(call, SipCallStateKind::Progress, 0, SipOriginator::Remote, 180);
        settle();
        // Without an answer the call stops at the remote 180, ringing at the far end with status
        // connecting.
        if (answer) {
            line.notify(call, SipCallStateKind::Accepted);
            line.notify(call, SipCallStateKind::Confirmed);
            settle();
        }
        return call;
    }
    std::shared_ptr<ExtendedCall> record(const QString &id) const
    {
        return bloc->state().calls->get(id);
    }
    QStringList callIds() const { return bloc->state().calls->keys(); }

    LogCapture logs;
    // A working copy: a change takes effect with create or applySettings.
    Settings settings = Settings::defaultState();
    std::shared_ptr<MemoryStorage> storage;
    std::shared_ptr<UserDataProvider> users;
    std::shared_ptr<SettingsDataProvider> settingsStore;
    FakeLine line;
    FakeAuth auth;
    TelephonyDataStoreRepository store;
    FakeHistory history;
    FakeCrm crm;
    FakeDialer dialer;
    FakePlayer player;
    FakeDesktop desktop;
    FakeTimers timers;
    // Declared last, so it is destroyed before the fakes it was built with.
    std::unique_ptr<VoIPBloc> bloc;
};
