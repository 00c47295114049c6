// The call state machine driven from the sandbox's control interface, without a user interface:
// a headless phone signs in against the sandbox, registers its SIP login with Kamailio and
// answers what rings; "POST /control/phone/call" makes the far-end phone call it, with the
// service's "call" and "crmData" frames on the event channel first.
#include "far_end_command_server.h"
#include "far_end_phone.h"
#include "headless_phone.h"
#include "kamailio_fixture.h"
#include "log_capture.h"
#include "printers.h"
#include "pulse_server.h"
#include "sandbox.h"
#include "sandbox_events.h"
#include "scoped_app_config.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using Json = nlohmann::ordered_json;
// Limit in milliseconds for the slow steps. A wait returns as soon as its condition holds, so the
// full 20 seconds pass only when a test is about to fail.
constexpr int kWaitMs = 20000;
const QString kCaller = QStringLiteral("380501112233");

// Where the far-end phone runs: inside the test, or as the tpx-farend program.
enum class FarEndKind { InProcess, Program };
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// FarEndKind.
void PrintTo(FarEndKind kind, std::ostream *os)
{
    *os << (kind == FarEndKind::InProcess ? "in-process" : "tpx-farend program");
}

// Each test runs once per FarEndKind on a fresh registrar, sound server and sandbox. The far-end
// phone is not part of SetUp(): a test calls startFarEnd() when it wants one, which leaves room to
// check the sandbox with no phone attached.
class SandboxDrivenCall : public ::testing::TestWithParam<FarEndKind>
{
protected:
    // A failed ASSERT here ends the set-up and skips the test body, but TearDown() still runs and
    // finds some members never created.
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        // The registrar knows the demo SIP login and the far end's number.
        qputenv("KAMAILIO_USERS", "alpha_101:sip-secret-101 380501112233");
        QString error;
        ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
        // Null devices give the phone a speaker and a microphone on a machine without sound
        // hardware.
        ASSERT_TRUE(pulse.start({QStringLiteral("module-null-sink sink_name=spk"),
                                 QStringLiteral("module-null-source source_name=mic")}))
            << pulse.error().toStdString();

        sandbox = std::make_unique<Sandbox>();
        SandboxOptions options;
        options.tlsDir = QStringLiteral(TPX_SANDBOX_TLS_DIR);
        ASSERT_TRUE(sandbox->start(options, &error)) << error.toStdString();
        // The running sandbox writes its stage to a file, and the app configuration is initialised
        // from what is read back, so the phone built later talks to this sandbox.
        const QString stageFile = temp.filePath(QStringLiteral("stage.json"));
        ASSERT_TRUE(sandbox->writeStageFile(stageFile));
        auto stage = std::make_shared<SandboxStage>();
        ASSERT_TRUE(stage->load(stageFile));
        // Drops what an earlier test in the same process may have left, before this test's stage
        // goes in.
        appConfig.reset();
        appConfig->ensureInitialized(stage);
    }

    // Copes with a set-up that stopped half-way: resetting an empty pointer does nothing, and a
    // program never started counts as NotRunning.
    void TearDown() override
    {
        // The logs are printed before anything is stopped, while the registrar and the program can
        // still be asked for them.
        if (HasFailure()) {
            std::cerr << kamailio.log().right(4000).toStdString() << std::endl;
            if (program.state() != QProcess::NotRunning)
                std::cerr << program.readAllStandardError().toStdString() << std::endl;
        }
        // The users of a service go before the service: the phone first, then the command server,
        // which was constructed with *farEnd and so must not outlive it. The sandbox, the sound
        // server and Kamailio follow.
        phone.reset();
        server.reset();
        farEnd.reset();
        if (program.state() != QProcess::NotRunning) {
            // A polite request first, with five seconds to comply, then a kill. The last wait
            // collects the process, so the QProcess member is not destroyed while its child still
            // runs.
            program.terminate();
            if (!program.waitForFinished(5000))
                program.kill();
            program.waitForFinished(5000);
        }
        sandbox.reset();
        // Objects given to deleteLater() wait for an event loop, and none is running any more at
        // this point. Flushing them by hand destroys them while the sound server and the registrar
        // are still up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pulse.stop();
        kamailio.stop(true);
    }

    // Blocking request that answers with a JSON object in every case: an empty reply, broken JSON
    // or a bare array all become {}. Callers can therefore use value() without checking the type
    // first. Waiting keeps the event loop turning, so a server living in this same thread can
    // reply.
    static Json http(const QByteArray &verb, const QString &url, const Json &body = Json::object())
    {
        QNetworkAccessManager network;
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *reply
            = network.sendCustomRequest(request, verb, QByteArray::fromStdString(body.dump()));
        // EXPECT and not ASSERT, because ASSERT works only in functions returning void. After a
        // timeout the code goes on with whatever has arrived.
        EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        // The false turns exceptions off: unreadable text gives a discarded value, which is not an
        // object.
        const Json parsed = Json::parse(answer.toStdString(), nullptr, false);
        return parsed.is_object() ? parsed : Json::object();
    }
    Json control(const QByteArray &verb, const QString &path, const Json &body = Json::object())
    {
        return http(verb, u"http://127.0.0.1:" + QString::number(sandbox->controlPort()) + path,
                    body);
    }

    // Starts the far-end phone registered as kCaller and attached to the sandbox; gives its
    // command port.
    int startFarEnd()
    {
        // Failures in this method are recorded without stopping it, since it returns a value. The
        // caller has to check that the port is above 0 before using it.
        const QString ca = KamailioFixture::caDir() + u"/ca.pem";
        if (GetParam() == FarEndKind::InProcess) {
            FarEndOptions o;
            o.webSocketUrl = kamailio.wssUrl();
            o.caCertificates = QSslCertificate::fromPath(ca);
            o.numbers = {kCaller};
            farEnd = std::make_unique<FarEndPhone>(o);
            // Port 0 asks for any free port. The server must be listening before the attach
            // request below, which passes on the port really taken. Registration is not awaited
            // here; the first test polls for it.
            server = std::make_unique<FarEndCommandServer>(*farEnd);
            EXPECT_TRUE(server->start(0));
            farEnd->start();
            // As the program does: it tells the sandbox where it takes commands.
            EXPECT_EQ(control("POST", QStringLiteral("/control/phone/attach"),
                              Json{{"port", server->port()}})["ok"],
                      true);
            return server->port();
        }
        program.setProgram(QStringLiteral(TPX_FAREND_PROGRAM));
        // The same registrar, certificate and number as in the other branch, handed over as
        // arguments. The control port lets the program attach itself to the sandbox.
        program.setArguments({QStringLiteral("--registrar"), kamailio.wssUrl().toString(),
                              QStringLiteral("--ca"), ca, QStringLiteral("--numbers"), kCaller,
                              QStringLiteral("--answer-after"), QStringLiteral("100"),
                              QStringLiteral("--sandbox-control"),
                              QString::number(sandbox->controlPort())});
        // Standard output carries the JSON line read below, so diagnostics must not mix with it.
        // They stay on standard error, which is printed when a test fails.
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start();
        EXPECT_TRUE(program.waitForStarted(10000));
        // Waits for a complete line, because half a line would not parse.
        EXPECT_TRUE(QTest::qWaitFor([this] { return program.canReadLine(); }, kWaitMs))
            << program.readAllStandardError().toStdString();
        // A line holding "command": 40123 makes the method return 40123. A missing or unreadable
        // line ends as 0, which the caller's ASSERT_GT catches.
        const Json ready = Json::parse(program.readLine().toStdString(), nullptr, false);
        // Knowing the command port does not prove that the sandbox knows the phone. Returning
        // earlier could let a call command find no phone attached.
        EXPECT_TRUE(QTest::qWaitFor(
            [this] {
                const Json phone = control("GET", QStringLiteral("/control/phone"));
                return phone.is_object() && phone.value("attached", false);
            },
            kWaitMs));
        return ready.is_object() ? ready.value("command", 0) : 0;
    }

    // The sandbox's stage goes with the test.
    ScopedAppConfig config;
    QTemporaryDir temp;
    KamailioFixture kamailio;
    PulseServer pulse;
    std::unique_ptr<Sandbox> sandbox;
    // This phone and its server stay null when the far end is a separate program; in the other
    // case the process below is never started.
    std::unique_ptr<FarEndPhone> farEnd;
    std::unique_ptr<FarEndCommandServer> server;
    QProcess program;
    std::unique_ptr<HeadlessPhone> phone;
};

TEST_P(SandboxDrivenCall, ControlInterfaceMakesTheFarEndCallTheSignedInUser)
{
    LogCapture logs;
    const int farPort = startFarEnd();
    ASSERT_GT(farPort, 0);
    // The address of the far end's own command server, not of the sandbox's control interface.
    const QString status = u"http://127.0.0.1:" + QString::number(farPort) + u"/phone/status";
    const auto registered = [&] {
        const Json lines = http("GET", status).value("lines", Json::array());
        return lines.is_array() && !lines.empty() && lines[0].value("registered", false);
    };
    // The far end has to be registered before it is told to call. Its only line is kCaller, so
    // looking at lines[0] is enough.
    ASSERT_TRUE(QTest::qWaitFor(registered, kWaitMs));

    // The test CA lets the phone verify the registrar's TLS certificate, and the loopback address
    // for ICE keeps the media on this machine.
    SIPUARepository::Config line;
    line.port = kamailio.wssPort();
    line.caCertificates = KamailioFixture::testCa();
    line.sipDomain = QStringLiteral("127.0.0.1");
    line.userAgent = QStringLiteral("JsSIP Wtest 1.0");
    MediaEngineOptions media;
    media.iceLocalAddresses = {QStringLiteral("127.0.0.1")};
    phone = std::make_unique<HeadlessPhone>(line, media);
    // Signing in comes before start(), because the SIP login to register, alpha_101, belongs to
    // the signed-in user. It is also one of the two logins given to Kamailio in SetUp().
    awaitSync(phone->signIn(QStringLiteral("manager1"), QStringLiteral("password1")), kWaitMs);
    ASSERT_EQ(phone->users->getUser()->tpxSip, u"alpha_101");
    phone->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->isRegistered(); }, kWaitMs));
    // The event channel must be open before the command is sent, or its two frames would go out
    // with nobody listening.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sandbox->events().openCount(QStringLiteral("4242")) == 1; }, kWaitMs));

    // Only the caller is named. The sandbox works out the rest from the signed-in user, here login
    // alpha_101 and channel 4242, and "phone" tells that a far end took the command.
    const Json answer = control("POST", QStringLiteral("/control/phone/call"),
                                Json{{"from", kCaller.toStdString()}});
    EXPECT_EQ(answer["to"], "alpha_101") << answer.dump();
    EXPECT_EQ(answer["channel"], "4242");
    EXPECT_EQ(answer["phone"], true);

    // The call rang, the frames followed, and the headless phone answered it.
    VoIPBloc &bloc = *phone->bloc;
    QString id;
    // value(0) gives an empty string while there is no call yet. Both statuses are awaited, as the
    // call record keeps the application's view and the SIP state separately.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            id = bloc.state().calls->keys().value(0);
            const auto r = id.isEmpty() ? nullptr : bloc.state().calls->get(id);
            return r && r->extendedStatus == ExtendedCallStatuses::progress
                   && r->sipState() == CallSipState::confirmed;
        },
        kWaitMs));
    const auto record = bloc.state().calls->get(id);
    EXPECT_EQ(record->number, kCaller);
    EXPECT_EQ(record->extendedType, ExtendedCallTypes::incoming);
    // Frames and SIP travel on separate connections, so an answered call does not mean both frames
    // are in. The comparison also checks their order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->frames.size() == 2; }, kWaitMs));
    EXPECT_EQ(phone->frames,
              (QStringList{u"call 380501112233 to alpha_101"_qs, u"crmData 380501112233"_qs}));
    // The caller's data from the frames reached the call.
    EXPECT_EQ(phone->store.getTelephonyData(kCaller)->clientId, u"GA1.2.1001");
    EXPECT_TRUE(QTest::qWaitFor([&] { return record->clientName == u"Andriy Far End"_qs; }, kWaitMs));
    EXPECT_TRUE(phone->desktop.notifications.contains(
        u"Dear Manager / You have an incoming call from 380501112233"));

    // The far end reports the call up, and the sandbox has its answer to the command.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The newest call is the last in the list. A reply without "calls" gives null, which
            // is no array, so polling simply goes on.
            const Json reply = http("GET", status);
            const Json calls = reply.is_object() ? reply.value("calls", Json()) : Json();
            return calls.is_array() && !calls.empty() && calls.back()["state"] == "CONFIRMED";
        },
        kWaitMs));
    EXPECT_EQ(control("GET", QStringLiteral("/control/phone"))["last"]["answer"]["ok"], true);

    // Hanging up at the far end ends the call here.
    http("POST", u"http://127.0.0.1:" + QString::number(farPort) + u"/phone/hangup");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bloc.state().calls->size() == 0; }, kWaitMs));
}

TEST_P(SandboxDrivenCall, CommandsThatCannotBeCarriedOutAreRefused)
{
    // No far end attached yet: the frames go out at once (nobody listens here), no call.
    EXPECT_EQ(
        control(
            "POST", QStringLiteral("/control/phone/call"),
            Json{{"from", kCaller.toStdString()}, {"to", "alpha_101"}, {"account", 4242}})["phone"],
        false);
    // The expected message follows from "from": the first two entries fail on the number itself,
    // while the third has a good number and fails on "a b", which is no signed-in login.
    for (const Json &bad : {Json{{"from", "38050\r\nX: y"}}, Json{{"from", ""}},
                            Json{{"from", kCaller.toStdString()}, {"to", "a b"}}})
        EXPECT_EQ(control("POST", QStringLiteral("/control/phone/call"), bad).value("error", ""),
                  bad["from"] == kCaller.toStdString() ? "no signed-in SIP login to call"
                                                       : "from must be a number")
            << bad.dump();
    // A refused attach must leave the sandbox without a phone; startFarEnd() then attaches the
    // real one.
    EXPECT_TRUE(control("POST", QStringLiteral("/control/phone/attach"), Json{{"port", 0}})
                    .contains("error"));
    const int farPort = startFarEnd();
    ASSERT_GT(farPort, 0);
    // The far end has no such line.
    const Json refused
        = http("POST", u"http://127.0.0.1:" + QString::number(farPort) + u"/phone/call",
               Json{{"from", "380500000000"}, {"to", "alpha_101"}});
    // The command went straight to the far end's port, so this refusal is its own and not the
    // sandbox's.
    EXPECT_EQ(refused["ok"], false);
}

INSTANTIATE_TEST_SUITE_P(FarEnd, SandboxDrivenCall,
                         ::testing::Values(FarEndKind::InProcess, FarEndKind::Program),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // texts of PrintTo(), with their hyphens and spaces, cannot serve
                             // here.
                             return info.param == FarEndKind::InProcess ? std::string("InProcess")
                                                                        : std::string("Program");
                         });

} // namespace
