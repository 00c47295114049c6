// The engine's audio devices against a private PulseAudio server: listing, change reports, the
// test opening of the microphone, selection, the system's defaults, and the certificate warm-up.
#include "await_task.h"
#include "media/default_audio_device_query.h"
#include "media/media_engine.h"
#include "media/webrtc_media_session.h"
#include "printers.h"
#include "pulse_server.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using Query = DefaultAudioDeviceQuery;

namespace {

constexpr int kWaitMs = 5000;

QVariantMap deviceId(const QString &id)
{
    return {{QStringLiteral("deviceId"), id}};
}

// Gives each test a private sound server with one speaker, spk, and one microphone, mic, and an
// engine made only after the server runs. The server is the first member, so it also outlives the
// engine.
class MediaDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pulse.start({
            QStringLiteral(
                "module-null-sink sink_name=spk sink_properties=device.description=Test-Speaker"),
            QStringLiteral("module-null-source source_name=mic description=Test-Microphone"),
        })) << pulse.error().toStdString();
        engine = std::make_unique<MediaEngine>();
    }

    // Asks the engine for a new list on every call, so it can serve as the condition of a wait.
    // The kind must match too, not just the id.
    bool listed(const QString &id, const QString &kind)
    {
        const auto devices = awaitTask(engine->enumerateDevices());
        return std::any_of(devices.begin(), devices.end(), [&](const MediaDeviceInfo &d) {
            return d.deviceId == id && d.kind == kind;
        });
    }

    PulseServer pulse;
    std::unique_ptr<MediaEngine> engine;
};

} // namespace

TEST_F(MediaDevices, ListsInputsAndOutputsButNoMonitors)
{
    const QList<MediaDeviceInfo> devices = awaitTask(engine->enumerateDevices());
    EXPECT_TRUE(
        devices.contains(MediaDeviceInfo{u"mic"_qs, {}, u"audioinput"_qs, u"Test-Microphone"_qs}));
    EXPECT_TRUE(
        devices.contains(MediaDeviceInfo{u"spk"_qs, {}, u"audiooutput"_qs, u"Test-Speaker"_qs}));
    // The server offers a sink's output as a capture source too, here spk.monitor. It must not
    // show up as a microphone, so exactly two devices remain.
    for (const MediaDeviceInfo &d : devices)
        EXPECT_FALSE(d.deviceId.endsWith(u".monitor")) << d.deviceId.toStdString();
    EXPECT_EQ(devices.size(), 2);
}

TEST_F(MediaDevices, ReportsAddedAndRemovedDevicesThroughItsOneCallback)
{
    int first = 0;
    int second = 0;
    engine->setDeviceChangeCallback([&] { ++first; });
    engine->setDeviceChangeCallback([&] { ++second; }); // the slot holds one callback
    awaitTask(engine->enumerateDevices());
    QTest::qWait(200);
    EXPECT_EQ(second, 0) << "the devices present at the start are no change";

    const int module
        = pulse.loadModule(QStringLiteral("module-null-sink"), QStringLiteral("sink_name=headset"));
    ASSERT_GE(module, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second > 0; }, kWaitMs));
    EXPECT_TRUE(listed(QStringLiteral("headset"), QStringLiteral("audiooutput")));

    // One change may be reported more than once, so the wait below compares with the count taken
    // just before the removal.
    const int before = second;
    ASSERT_TRUE(pulse.unloadModule(module));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second > before; }, kWaitMs));
    EXPECT_FALSE(listed(QStringLiteral("headset"), QStringLiteral("audiooutput")));
    EXPECT_EQ(first, 0);
}

TEST_F(MediaDevices, OpensTheMicrophoneForATestAndReleasesIt)
{
    awaitTask(engine->getUserMedia({{u"audio"_qs, true}, {u"video"_qs, false}}));
    awaitTask(engine->selectAudioInput(deviceId(QStringLiteral("mic"))));
    awaitTask(engine->getUserMedia({{u"audio"_qs, true}, {u"video"_qs, false}}));
    // Checked without waiting: the test stream must be closed by the time the task ends, both with
    // no microphone chosen and with mic chosen.
    EXPECT_EQ(pulse.phoneStreams(), 0);
    EXPECT_THROW(awaitTask(engine->getUserMedia({{u"audio"_qs, true}, {u"video"_qs, true}})),
                 MediaError);
}

TEST_F(MediaDevices, ReportsAMicrophoneThatCannotBeOpened)
{
    const int module = pulse.loadModule(QStringLiteral("module-null-source"),
                                        QStringLiteral("source_name=usbmic"));
    // Selection refuses devices the engine does not list, so the new microphone has to appear
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(u"usbmic"_qs, u"audioinput"_qs); }, kWaitMs));
    awaitTask(engine->selectAudioInput(deviceId(QStringLiteral("usbmic"))));
    ASSERT_TRUE(pulse.unloadModule(module)); // unplugged after it was chosen

    EXPECT_THROW(awaitTask(engine->getUserMedia({{u"audio"_qs, true}, {u"video"_qs, false}})),
                 MediaError);
    // A call cannot set up its media on it either, and keeps nothing open.
    auto session = engine->createSession({});
    EXPECT_THROW(awaitTask(session->createOffer(MediaSession::Direction::SendRecv)), MediaError);
    EXPECT_EQ(pulse.phoneStreams(), 0);

    pulse.stop();
    pulse.pointAtNothing();
    EXPECT_THROW(awaitTask(engine->getUserMedia({{u"audio"_qs, true}, {u"video"_qs, false}})),
                 MediaError);
}

// An id must be listed with the matching direction: spk is no input, mic is no output, and gone is
// neither. A map without deviceId is refused as well.
TEST_F(MediaDevices, SelectsOnlyCurrentDevicesOfTheRightDirection)
{
    EXPECT_THROW(awaitTask(engine->selectAudioInput(deviceId(QStringLiteral("spk")))), MediaError);
    EXPECT_THROW(awaitTask(engine->selectAudioOutput(deviceId(QStringLiteral("mic")))), MediaError);
    EXPECT_THROW(awaitTask(engine->selectAudioOutput(deviceId(QStringLiteral("gone")))),
                 MediaError);
    EXPECT_THROW(awaitTask(engine->selectAudioOutput({})), MediaError);
    // A refused choice leaves the selection as it was, here still empty.
    EXPECT_TRUE(engine->selectedInput().isEmpty());
    awaitTask(engine->selectAudioInput(deviceId(QStringLiteral("mic"))));
    awaitTask(engine->selectAudioOutput(deviceId(QStringLiteral("spk"))));
    EXPECT_EQ(engine->selectedInput(), u"mic"_qs);
    EXPECT_EQ(engine->selectedOutput(), u"spk"_qs);
}

TEST_F(MediaDevices, AsksTheSoundServerForItsDefaults)
{
    // The query is static and asks the server itself, so the fixture's engine plays no part.
    auto output = awaitTask(Query::defaultEndpoint(Query::Direction::Render));
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->id, u"spk"_qs);
    EXPECT_EQ(output->friendlyName, u"Test-Speaker"_qs);
    EXPECT_TRUE(output->active);
    auto input
        = awaitTask(Query::defaultEndpoint(Query::Direction::Capture, Query::Role::Communications));
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->id, u"mic"_qs);

    // A change of default is seen at once (the device monitor does not report it).
    ASSERT_GE(
        pulse.loadModule(QStringLiteral("module-null-sink"), QStringLiteral("sink_name=other")), 0);
    ASSERT_TRUE(pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("other")}));
    // Asked again because output still holds the old answer; a query that kept its first result
    // would give spk here.
    output = awaitTask(Query::defaultEndpoint(Query::Direction::Render));
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->id, u"other"_qs);
}

// Removing the microphone leaves spk.monitor as the one capture source, and the query must answer
// with no device instead of naming it.
TEST_F(MediaDevices, GivesNoDefaultInputWhenOnlyAnOutputsLoopBackIsLeft)
{
    const auto modules
        = pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    ASSERT_TRUE(modules);
    for (const QString &line : modules->split(u'\n')) {
        if (line.contains(u"module-null-source")) {
            // The short listing is tab-separated with the module's index first, so a line for
            // module 7 gives 7 here.
            ASSERT_TRUE(pulse.unloadModule(line.section(u'\t', 0, 0).toInt()));
        }
    }
    EXPECT_FALSE(awaitTask(Query::defaultEndpoint(Query::Direction::Capture)).has_value());
}

// Having no server is an error and throws, in contrast to a server without a fitting device, which
// gives an empty optional.
TEST_F(MediaDevices, FailsTheDefaultQueryWithoutASoundServer)
{
    pulse.stop();
    pulse.pointAtNothing();
    EXPECT_THROW(awaitTask(Query::defaultEndpoint(Query::Direction::Render)), MediaError);
}

TEST_F(MediaDevices, ReadiesCallsAheadWithoutOpeningADevice)
{
    // Connected before the warm-up starts, so no signal can be missed, and the count at the end
    // covers both calls.
    QSignalSpy ready(engine.get(), &MediaEngine::callsWarmedUp);
    engine->warmUpCalls();
    engine->warmUpCalls(); // once is enough
    ASSERT_TRUE(ready.wait(20000));
    EXPECT_TRUE(engine->isReadyForCalls());
    EXPECT_TRUE(engine->isWarm()); // the certificate came with it
    EXPECT_EQ(pulse.phoneStreams(), 0);
    // Gives a second signal, from the repeated call, time to arrive before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(ready.count(), 1);
}

// A registered line readies the light part only; the rest waits until a call is near, by either
// of the two ways one comes near.
TEST_F(MediaDevices, ReadiesALineFirstAndTheRestWhenACallIsNear)
{
    // Each way is a label for the failure trace and a step to run on an engine that is ready for a
    // line. The session made in the second is dropped at once; making it is what counts.
    const std::vector<std::pair<const char *, std::function<void(MediaEngine &)>>> ways = {
        {"an INVITE rings", [](MediaEngine &e) { static_cast<MediaSessionFactory &>(e).callIsNear(); }},
        {"a session is made", [](MediaEngine &e) { e.create({}); }},
    };
    for (const auto &[way, callNear] : ways) {
        SCOPED_TRACE(way);
        // An engine that is ready for calls stays so, and each way therefore needs a new one.
        auto fresh = std::make_unique<MediaEngine>();
        QSignalSpy line(fresh.get(), &MediaEngine::lineWarmedUp);
        QSignalSpy calls(fresh.get(), &MediaEngine::callsWarmedUp);
        static_cast<MediaSessionFactory &>(*fresh).prepareForCalls();
        static_cast<MediaSessionFactory &>(*fresh).prepareForCalls(); // once is enough
        ASSERT_TRUE(line.wait(20000));
        EXPECT_TRUE(fresh->isReadyForLine());
        EXPECT_TRUE(fresh->isWarm()); // the certificate came with it
        // The two stages are separate: being ready for a line must not complete or announce the
        // part for calls.
        EXPECT_FALSE(fresh->isReadyForCalls());
        EXPECT_EQ(calls.count(), 0);
        EXPECT_EQ(pulse.phoneStreams(), 0);

        callNear(*fresh);
        ASSERT_TRUE(calls.wait(20000));
        EXPECT_TRUE(fresh->isReadyForCalls());
        // Readied for calls, a line has nothing more to ready.
        static_cast<MediaSessionFactory &>(*fresh).prepareForCalls();
        QTest::qWait(50);
        // Still one signal each after three prepareForCalls() calls: two before the line was ready
        // and one after the calls were.
        EXPECT_EQ(line.count(), 1);
        EXPECT_EQ(calls.count(), 1);
    }
}

// Uses warmUp() alone, whose signal, warmedUp, is separate from those for the line and the calls.
// Repeating the call must not bring a second signal.
TEST_F(MediaDevices, MakesTheCertificateAheadOfTheFirstCall)
{
    QSignalSpy warmed(engine.get(), &MediaEngine::warmedUp);
    engine->warmUp();
    engine->warmUp(); // once is enough
    ASSERT_TRUE(warmed.wait(10000));
    EXPECT_TRUE(engine->isWarm());
    QTest::qWait(50);
    EXPECT_EQ(warmed.count(), 1);
}
