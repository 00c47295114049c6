#pragma once

#include "call/extended_call.h"
#include "call_session.h"
#include "e2e_timers.h"
#include "log_capture.h"
#include "real_telephone.h"
#include "tone_player.h"
#include "tone_probe.h"
#include "voip/voip_bloc.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

// The call state machine as the application runs it, against a real Kamailio and the sandbox's
// far-end phone, with real media through a private PulseAudio server: the application's
// microphone hears a 440 Hz tone (a remapped test sink), its speaker is a null sink whose monitor
// the test records; the far end sends 880 Hz and plays what it gets into a sink of its own.
// Only the desktop, sounds, CRM, history, dialer and sign-out stay fakes.
class VoipE2eTest : public ::testing::Test, public CallSession, public RealTelephone
{
public:
    static constexpr double kAppTone = 440;
    static constexpr double kFarTone = 880;
    static constexpr int kWaitMs = 20000; // generous: a loaded 2-core machine under ASan

    // Registrar users: the application's SIP logins and the far end's numbers, each with the
    // password "<name>-secret".
    static QString registrarUsers()
    {
        return QStringLiteral(
            "alice flaky conflict bob carol dave erin spyagent 380501112233 380502223344");
    }
    // The far end's lines.
    virtual QStringList farNumbers() const
    {
        return {QStringLiteral("bob"), QStringLiteral("carol"), QStringLiteral("dave"),
                QStringLiteral("spyagent")};
    }

    void SetUp() override
    {
        FarEndOptions far;
        far.numbers = farNumbers();
        far.toneHz = kFarTone;
        far.discardOutput = false;
        far.answerAfterMs = 300;
        startTelephone({.registrarUsers = registrarUsers().split(u' '),
                        .pulseModules = {
                            QStringLiteral("module-null-sink sink_name=toneApp"),
                            QStringLiteral("module-null-sink sink_name=spkApp"),
                            QStringLiteral("module-null-sink sink_name=spkFar"),
                            QStringLiteral(
                                "module-remap-source master=toneApp.monitor source_name=micApp"),
                        },
                        .farEnd = far,
                        .farSpeaker = QStringLiteral("spkFar")});
        if (HasFatalFailure())
            return;
        toneApp = std::make_unique<TonePlayer>(QStringLiteral("toneApp"), kAppTone);
        ASSERT_TRUE(toneApp->start());
        earApp = std::make_unique<ToneProbe>(QStringLiteral("spkApp.monitor"));
        earFar = std::make_unique<ToneProbe>(QStringLiteral("spkFar.monitor"));
        ASSERT_TRUE(earApp->start());
        ASSERT_TRUE(earFar->start());

        setAppUser(QStringLiteral("alice"));
        startLine(settingsStore, users, QStringLiteral("micApp"), QStringLiteral("spkApp"), true);
    }

    void TearDown() override
    {
        closeAndReset(bloc);
        earApp.reset();
        earFar.reset();
        toneApp.reset();
        stopTelephone(HasFailure());
    }

    void setAppUser(const QString &sip, AppStatus status = AppStatus::online)
    {
        User user;
        user.id = 4242;
        user.registrationServer = QStringLiteral("127.0.0.1");
        user.tpxSip = sip;
        user.tpxPassword = sip + u"-secret";
        user.appStatus = status;
        users->setUser(user);
    }

    // The state machine on the real line; waits until the line is registered.
    void create(bool waitForRegistration = true)
    {
        settingsStore->setSettings(settings);
        bloc = createVoip(*line, timers);
        if (waitForRegistration) {
            ASSERT_TRUE(
                waitFor([&] { return line->userAgent() && line->userAgent()->isRegistered(); }));
        }
    }

    static bool waitFor(const std::function<bool()> &predicate, int ms = kWaitMs)
    {
        return QTest::qWaitFor(predicate, ms);
    }

    [[nodiscard]] QStringList callIds() const { return bloc->state().calls->keys(); }
    [[nodiscard]] std::shared_ptr<ExtendedCall> record(const QString &id) const
    {
        return bloc->state().calls->get(id);
    }
    // The id of the one call whose number is number (none: empty).
    [[nodiscard]] QString callWith(const QString &number) const
    {
        for (const QString &id : callIds())
            if (record(id)->number == number)
                return id;
        return {};
    }
    [[nodiscard]] bool hasStatus(const QString &id, ExtendedCallStatuses status) const
    {
        const auto r = record(id);
        return r && r->extendedStatus == status;
    }

    // Dials number and waits until the far end answered and the record is in progress.
    QString dialAndTalk(const QString &number)
    {
        bloc->add(CallTheNumberVoipEvent{number, QString(), ExtendedCallTypes::outgoing});
        QString id;
        const bool answered = waitFor([&] {
            id = callWith(number);
            return !id.isEmpty() && hasStatus(id, ExtendedCallStatuses::progress)
                   && record(id)->sipState() == CallSipState::confirmed;
        });
        EXPECT_TRUE(answered) << "no answered call to " << number.toStdString();
        return answered ? id : QString();
    }

    // The far end calls the application from line `from`; gives the id once it rings here.
    QString ringFrom(const QString &from)
    {
        const int before = int(farEnd->calls().size());
        EXPECT_TRUE(farEnd->callUser(from, QStringLiteral("alice")));
        QString id;
        const bool rings = waitFor([&] {
            for (const QString &candidate : callIds())
                if (record(candidate)->number == from
                    && record(candidate)->extendedStatus == ExtendedCallStatuses::incoming)
                    id = candidate;
            return !id.isEmpty();
        });
        EXPECT_TRUE(rings) << "no ringing call from " << from.toStdString()
                           << " (far end calls: " << farEnd->calls().size() - before << ")";
        return id;
    }

    static std::function<bool(const ToneProbe::Reading &)> hears(double frequency)
    {
        return [frequency](const ToneProbe::Reading &r) {
            return r.rmsDb > -40 && std::abs(r.frequencyHz - frequency) <= frequency * 0.05;
        };
    }
    static std::function<bool(const ToneProbe::Reading &)> silent()
    {
        return [](const ToneProbe::Reading &r) { return r.samples > 0 && r.rmsDb < -60; };
    }
    // Both sides hear the other's tone.
    void expectAudioBothWays()
    {
        EXPECT_TRUE(earApp->waitFor(hears(kFarTone), 300, kWaitMs))
            << "application hears " << earApp->latest(300).frequencyHz << " Hz at "
            << earApp->latest(300).rmsDb << " dB";
        EXPECT_TRUE(earFar->waitFor(hears(kAppTone), 300, kWaitMs))
            << "far end hears " << earFar->latest(300).frequencyHz << " Hz at "
            << earFar->latest(300).rmsDb << " dB";
    }
    // Whether a counter comes to a stop: a 300 ms window without a change (packets in flight may
    // still arrive first). A stream that goes on never gives one within the bound.
    static bool staysStill(const std::function<quint64()> &counter)
    {
        QElapsedTimer clock;
        clock.start();
        quint64 last = counter();
        while (clock.elapsed() < 8000) {
            QTest::qWait(300);
            const quint64 now = counter();
            if (now == last)
                return true;
            last = now;
        }
        return false;
    }
    static bool grows(const std::function<quint64()> &counter)
    {
        const quint64 before = counter();
        return QTest::qWaitFor([&] { return counter() > before + 10; }, kWaitMs);
    }

    LogCapture logs;
    std::unique_ptr<TonePlayer> toneApp;
    std::unique_ptr<ToneProbe> earApp;
    std::unique_ptr<ToneProbe> earFar;
    Settings settings = Settings::defaultState();
    E2eTimers timers;
    std::unique_ptr<VoIPBloc> bloc;
};
