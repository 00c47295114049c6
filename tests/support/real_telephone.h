#pragma once

// Needs the SIP and media tests' helpers (tests/platform/sip, tests/platform/media) and the
// sandbox's far-end phone on the include path; see tests/bloc/voip_e2e/deps.cmake.
#include "await_sync.h"
#include "far_end_phone.h"
#include "kamailio_fixture.h"
#include "media/media_engine.h"
#include "pulse_server.h"
#include "telephony/sip_ua_repository.h"

#include <QTest>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

// The telephone side as users have it, for end-to-end tests: a Kamailio registrar of its own on
// free loopback ports, a private PulseAudio server, and the sandbox's far-end phone registered on
// its numbers; optionally the application's own media engine and SIP line on that registrar.
// A fixture derives from it beside its gtest base, calls startTelephone() (then, for an
// in-process line, startLine()) in SetUp and stopTelephone() in TearDown; gtest assertions
// inside stop the set-up (check HasFatalFailure()).
class RealTelephone
{
public:
    static constexpr int kRegisterWaitMs = 30000;

    struct Options
    {
        // The registrar's users, each with the password "<name>-secret".
        QStringList registrarUsers;
        // The PulseAudio modules: the sinks and sources both ends use.
        QStringList pulseModules;
        // The far end; its registrar address and CA are filled in.
        FarEndOptions farEnd;
        // The sound device the far end plays into (when farEnd.discardOutput is false).
        QString farSpeaker;
    };

    void startTelephone(Options options)
    {
        qputenv("KAMAILIO_USERS", options.registrarUsers.join(u' ').toUtf8());
        QString error;
        ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
        ASSERT_TRUE(pulse.start(options.pulseModules)) << pulse.error().toStdString();
        options.farEnd.webSocketUrl = kamailio.wssUrl();
        options.farEnd.caCertificates = KamailioFixture::testCa();
        farEnd = std::make_unique<FarEndPhone>(options.farEnd);
        awaitSync(farEnd->engine().enumerateDevices());
        if (!options.farSpeaker.isEmpty())
            awaitSync(farEnd->engine().selectAudioOutput(
                {{QStringLiteral("deviceId"), options.farSpeaker}}));
        farEnd->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return farEnd->allRegistered(); }, kRegisterWaitMs))
            << "the far end did not register";
    }

    // The application's media engine on microphone and speaker, and its SIP line on the
    // registrar with the stored user and settings.
    void startLine(const std::shared_ptr<SettingsDataProvider> &settings,
                   const std::shared_ptr<UserDataProvider> &users, const QString &microphone,
                   const QString &speaker, bool sipLogs = false)
    {
        MediaEngineOptions media;
        media.iceLocalAddresses = {QStringLiteral("127.0.0.1")};
        engine = std::make_unique<MediaEngine>(media);
        engine->warmUp();
        awaitSync(engine->enumerateDevices());
        awaitSync(engine->selectAudioInput({{QStringLiteral("deviceId"), microphone}}));
        awaitSync(engine->selectAudioOutput({{QStringLiteral("deviceId"), speaker}}));
        SIPUARepository::Config config;
        config.port = kamailio.wssPort();
        config.caCertificates = KamailioFixture::testCa();
        config.sipDomain = QStringLiteral("127.0.0.1");
        config.userAgent = QStringLiteral("JsSIP Wtest 1.0");
        config.sipLogs = sipLogs;
        line = std::make_unique<SIPUARepository>(settings, users, *engine, config);
    }

    // Everything goes, the line first; the state machines over the line must be closed before.
    void stopTelephone(bool failed)
    {
        if (failed)
            std::cerr << kamailio.log().right(6000).toStdString() << std::endl;
        line.reset();
        farEnd.reset();
        engine.reset();
        // Deleted user agents and sockets go now, not in a later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pulse.stop();
        kamailio.stop(true);
    }

    KamailioFixture kamailio;
    PulseServer pulse;
    std::unique_ptr<FarEndPhone> farEnd;
    std::unique_ptr<MediaEngine> engine;
    std::unique_ptr<SIPUARepository> line;
};
