// A call's microphone and speaker straight at the sound server: the capture gives whole 20 ms
// frames with timestamps that follow the samples (and the clock again after a gap); the playout
// opens only when asked, on the chosen device, and does not start behind by what was queued
// before; both streams are marked for the phone, move by their tag and end with stop(); errors
// name what failed. A private PulseAudio server; the microphone is a test sink's monitor fed by
// a tone, the speakers null sinks whose monitors a probe records.
#include "await_task.h"
#include "media/gst_support.h"
#include "media/media_session.h"
#include "media/pulse_call_audio.h"
#include "media/pulse_stream_mover.h"
#include "pulse_server.h"
#include "tone_player.h"
#include "tone_probe.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kWaitMs = 5000;

// A pipeline of the capture's appsrc into an appsink that keeps what arrived.
class CapturePipeline
{
public:
    struct Frame
    {
        GstClockTime pts = GST_CLOCK_TIME_NONE;
        GstClockTime arrived = 0; // running time when the sink got it
        bool discont = false;
        std::vector<short> samples;
    };

    explicit CapturePipeline(const PulseCallAudio::Options &options)
    {
        GstSupport::ensureInitialized();
        m_pipeline = gst_pipeline_new(nullptr);
        m_source = PulseCallAudio::makeSource(options);
        GstElement *sink = gst_element_factory_make("appsink", nullptr);
        g_object_set(sink, "sync", FALSE, "emit-signals", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(m_pipeline), m_source, sink, nullptr);
        gst_element_link(m_source, sink);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink *appsink, gpointer data) {
            auto *self = static_cast<CapturePipeline *>(data);
            GstSample *sample = gst_app_sink_pull_sample(appsink);
            GstBuffer *buffer = gst_sample_get_buffer(sample);
            Frame frame;
            frame.pts = GST_BUFFER_PTS(buffer);
            frame.discont = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT);
            GstClock *clock = gst_element_get_clock(GST_ELEMENT(appsink));
            if (clock) {
                frame.arrived
                    = gst_clock_get_time(clock) - gst_element_get_base_time(GST_ELEMENT(appsink));
                gst_object_unref(clock);
            }
            GstMapInfo map;
            gst_buffer_map(buffer, &map, GST_MAP_READ);
            const auto *s = reinterpret_cast<const short *>(map.data);
            frame.samples.assign(s, s + map.size / 2);
            gst_buffer_unmap(buffer, &map);
            gst_sample_unref(sample);
            std::lock_guard lock(self->m_mutex);
            self->m_frames.push_back(std::move(frame));
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    }
    ~CapturePipeline()
    {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }

    GstElement *source() const { return m_source; }
    std::vector<Frame> frames() const
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    bool waitForFrames(size_t count) const
    {
        return QTest::qWaitFor([&] { return frames().size() >= count; }, kWaitMs);
    }

private:
    GstElement *m_pipeline = nullptr;
    GstElement *m_source = nullptr; // owned by the pipeline
    mutable std::mutex m_mutex;
    std::vector<Frame> m_frames; // guarded
};

// A live tone into the playout's appsink, as the call's decoder gives it.
class PlayoutPipeline
{
public:
    explicit PlayoutPipeline(double frequency)
    {
        GstSupport::ensureInitialized();
        m_pipeline = gst_pipeline_new(nullptr);
        GstElement *tone = gst_element_factory_make("audiotestsrc", nullptr);
        g_object_set(tone, "is-live", TRUE, "freq", frequency, "volume", 0.4, "samplesperbuffer",
                     960, nullptr);
        m_sink = PulseCallAudio::makeSink({});
        gst_bin_add_many(GST_BIN(m_pipeline), tone, m_sink, nullptr);
        gst_element_link(tone, m_sink);
    }
    ~PlayoutPipeline()
    {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
    GstElement *sink() const { return m_sink; }
    void play() { gst_element_set_state(m_pipeline, GST_STATE_PLAYING); }
    void pause() { gst_element_set_state(m_pipeline, GST_STATE_PAUSED); }

private:
    GstElement *m_pipeline = nullptr;
    GstElement *m_sink = nullptr; // owned by the pipeline
};

// The frequency of a tone from its rising zero crossings.
double frequencyOf(const std::vector<short> &samples, int rate)
{
    int crossings = 0;
    int first = -1;
    int last = -1;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (first < 0)
                first = int(i);
            last = int(i);
            ++crossings;
        }
    }
    return crossings > 1 ? double(crossings - 1) * rate / double(last - first) : 0;
}

class PulseCallAudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pulse.start({
            QStringLiteral("module-null-sink sink_name=room rate=44100 channels=2"),
            QStringLiteral("module-remap-source master=room.monitor source_name=mic"),
            QStringLiteral("module-null-sink sink_name=other"),
            QStringLiteral("module-remap-source master=other.monitor source_name=mic2"),
            QStringLiteral("module-null-sink sink_name=spk1"),
            QStringLiteral("module-null-sink sink_name=spk2 rate=44100 channels=2"),
        })) << pulse.error().toStdString();
        tone = std::make_unique<TonePlayer>(QStringLiteral("room"), 440);
        ASSERT_TRUE(tone->start());
        options.inputDevice = QStringLiteral("mic");
        options.streamTag = "capture-test";
    }
    // A server a test left hung answers again: the tone's own stream ends with it.
    void TearDown() override { pulse.signal(SIGCONT); }

    struct Errors
    {
        std::mutex mutex;
        QStringList reasons;
        QStringList taken()
        {
            std::lock_guard lock(mutex);
            return reasons;
        }
    };
    static PulseCallAudio::ErrorHandler recordInto(const std::shared_ptr<Errors> &errors)
    {
        return [errors](const QString &reason) {
            std::lock_guard lock(errors->mutex);
            errors->reasons << reason;
        };
    }

    PulseServer pulse;
    std::unique_ptr<TonePlayer> tone;
    PulseCallAudio::Options options;
};

} // namespace

TEST_F(PulseCallAudioTest, GivesWholeFramesOfTheToneWithTimestampsThatFollowTheSamples)
{
    CapturePipeline pipeline(options);
    auto errors = std::make_shared<Errors>();
    PulseCallAudio capture(pipeline.source(), options, recordInto(errors));
    capture.start();
    ASSERT_TRUE(pipeline.waitForFrames(30));
    const auto frames = pipeline.frames();
    EXPECT_TRUE(frames.front().discont);
    std::vector<short> all;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(frames[i].samples.size(), 960u);
        if (i > 0) {
            EXPECT_EQ(frames[i].pts - frames[i - 1].pts, 20 * GST_MSECOND);
            EXPECT_FALSE(frames[i].discont);
        }
        // A frame is stamped with when its first sample was captured: a frame before it arrived.
        EXPECT_LE(frames[i].pts, frames[i].arrived);
        EXPECT_LT(frames[i].arrived - frames[i].pts, 200 * GST_MSECOND);
        all.insert(all.end(), frames[i].samples.begin(), frames[i].samples.end());
    }
    // Resampled from the room's 44.1 kHz stereo by the server: the tone is still 440 Hz.
    const std::vector<short> lastHalf(all.begin() + all.size() / 2, all.end());
    EXPECT_NEAR(frequencyOf(lastHalf, 48000), 440, 10);
    EXPECT_GE(capture.stats().capturedPieces, 1u);
    EXPECT_GE(capture.stats().capturedFrames, frames.size());
    EXPECT_TRUE(errors->taken().isEmpty()) << errors->taken().join(u'|').toStdString();
}

TEST_F(PulseCallAudioTest, TheStreamIsAPhoneStreamThatMovesByItsTagAndEndsWithStop)
{
    CapturePipeline pipeline(options);
    auto errors = std::make_shared<Errors>();
    PulseCallAudio capture(pipeline.source(), options, recordInto(errors));
    EXPECT_EQ(pulse.phoneStreams(), 0);
    capture.start();
    ASSERT_TRUE(pipeline.waitForFrames(5));
    EXPECT_EQ(pulse.phoneStreams(), 1);
    EXPECT_EQ(awaitTask(PulseStreamMover::move(PulseStreamMover::Kind::Capture,
                                               QString::fromUtf8(options.streamTag),
                                               QStringLiteral("mic2"))),
              1);
    // The stream goes on from the other microphone (silent: nothing plays there).
    const size_t moved = pipeline.frames().size();
    ASSERT_TRUE(pipeline.waitForFrames(moved + 10));
    const auto frames = pipeline.frames();
    EXPECT_TRUE(std::all_of(frames.end() - 5, frames.end(), [](const auto &f) {
        return std::all_of(f.samples.begin(), f.samples.end(), [](short s) { return s == 0; });
    }));
    capture.stop();
    capture.stop(); // idempotent
    EXPECT_EQ(pulse.phoneStreams(), 0);
    const size_t stopped = pipeline.frames().size();
    QTest::qWait(200);
    EXPECT_EQ(pipeline.frames().size(), stopped);
    EXPECT_TRUE(errors->taken().isEmpty()) << errors->taken().join(u'|').toStdString();
}

TEST_F(PulseCallAudioTest, AfterTheSourceWasSuspendedTheTimestampsFollowTheClockAgain)
{
    CapturePipeline pipeline(options);
    auto errors = std::make_shared<Errors>();
    PulseCallAudio capture(pipeline.source(), options, recordInto(errors));
    capture.start();
    ASSERT_TRUE(pipeline.waitForFrames(10));
    ASSERT_TRUE(pulse.pactl({u"suspend-source"_qs, u"mic"_qs, u"1"_qs}));
    QTest::qWait(700);
    const size_t before = pipeline.frames().size();
    ASSERT_TRUE(pulse.pactl({u"suspend-source"_qs, u"mic"_qs, u"0"_qs}));
    ASSERT_TRUE(pipeline.waitForFrames(before + 10));
    const auto frames = pipeline.frames();
    const auto &last = frames.back();
    // Counted on from the samples alone, the frames would now be the pause (700 ms) behind.
    EXPECT_LT(last.arrived - last.pts, 200 * GST_MSECOND);
    EXPECT_TRUE(
        std::any_of(frames.begin() + 1, frames.end(), [](const auto &f) { return f.discont; }));
    EXPECT_GE(capture.stats().resyncs, 1u);
}

struct ErrorCase
{
    const char *name;
    bool serverRuns;
    const char *microphone;
    const char *speaker; // the playout is opened on it, when given
    const char *reason;  // what the error says
    // The server hangs (takes requests, answers none): from the start, or once the microphone
    // runs (the speaker's stream is then asked for).
    enum class Hangs { Never, FromTheStart, OnceTheMicrophoneRuns } hangs = Hangs::Never;
};

class PulseCallAudioErrors : public PulseCallAudioTest,
                             public ::testing::WithParamInterface<ErrorCase>
{};

TEST_P(PulseCallAudioErrors, AreReportedOnceWithTheirReason)
{
    const ErrorCase c = GetParam();
    if (!c.serverRuns)
        pulse.pointAtNothing();
    if (c.hangs == ErrorCase::Hangs::FromTheStart)
        ASSERT_TRUE(pulse.signal(SIGSTOP));
    options.inputDevice = QString::fromLatin1(c.microphone);
    options.outputDevice = QString::fromLatin1(c.speaker);
    CapturePipeline pipeline(options);
    auto errors = std::make_shared<Errors>();
    PulseCallAudio audio(pipeline.source(), options, recordInto(errors));
    // A server that is not there may be known at once: then start() throws instead.
    try {
        audio.start();
    } catch (const MediaError &error) {
        recordInto(errors)(QString::fromUtf8(error.what()));
    }
    if (c.hangs == ErrorCase::Hangs::OnceTheMicrophoneRuns) {
        ASSERT_TRUE(pipeline.waitForFrames(1));
        ASSERT_TRUE(pulse.signal(SIGSTOP));
    }
    if (*c.speaker)
        audio.openPlayout();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors->taken().isEmpty(); }, 2 * kWaitMs));
    QTest::qWait(100);
    const QStringList reasons = errors->taken();
    ASSERT_EQ(reasons.size(), 1) << reasons.join(u'|').toStdString();
    EXPECT_TRUE(reasons.first().contains(QLatin1String(c.reason))) << reasons.first().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PulseCallAudioErrors,
    ::testing::Values(
        ErrorCase{"NoSuchMicrophone", true, "nosuchmic", "", "the microphone cannot be opened"},
        ErrorCase{"NoSuchSpeaker", true, "mic", "nosuchspeaker", "the speaker cannot be opened"},
        ErrorCase{"NoSoundServer", false, "mic", "", "cannot reach the sound server"},
        ErrorCase{"SoundServerHangs", true, "mic", "", "cannot reach the sound server",
                  ErrorCase::Hangs::FromTheStart},
        ErrorCase{"SpeakerGetsNoAnswer", true, "mic", "spk1", "the speaker cannot be opened",
                  ErrorCase::Hangs::OnceTheMicrophoneRuns}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PulseCallAudioTest, PlaysOnlyOnceAskedOnTheChosenSpeakerAndMovesByItsTag)
{
    options.capture = false;
    options.outputDevice = QStringLiteral("spk1");
    ToneProbe ear1(QStringLiteral("spk1.monitor"));
    ToneProbe ear2(QStringLiteral("spk2.monitor"));
    ASSERT_TRUE(ear1.start());
    ASSERT_TRUE(ear2.start());
    PlayoutPipeline pipeline(660);
    auto errors = std::make_shared<Errors>();
    PulseCallAudio audio(nullptr, options, recordInto(errors));
    audio.attachSink(pipeline.sink());
    audio.start();
    pipeline.play();
    // Audio comes, but no device is in use until the playout is opened.
    QTest::qWait(300);
    EXPECT_EQ(pulse.phoneStreams(), 0);
    EXPECT_EQ(audio.stats().playedBytes, 0u);

    audio.openPlayout();
    EXPECT_TRUE(ear1.waitFor(
        [](const ToneProbe::Reading &r) {
            return r.rmsDb > -40 && std::abs(r.frequencyHz - 660) < 15;
        },
        300, kWaitMs))
        << ear1.latest(300).frequencyHz;
    EXPECT_EQ(pulse.phoneStreams(), 1);
    // What waited for the playout to open was not all played: it would stay that far behind.
    EXPECT_GT(audio.stats().droppedBytes, 0u);

    EXPECT_EQ(awaitTask(PulseStreamMover::move(PulseStreamMover::Kind::Playback,
                                               QString::fromUtf8(options.streamTag),
                                               QStringLiteral("spk2"))),
              1);
    EXPECT_TRUE(ear2.waitFor(
        [](const ToneProbe::Reading &r) {
            return r.rmsDb > -40 && std::abs(r.frequencyHz - 660) < 15;
        },
        300, kWaitMs))
        << ear2.latest(300).frequencyHz;
    audio.stop();
    EXPECT_EQ(pulse.phoneStreams(), 0);
    EXPECT_TRUE(errors->taken().isEmpty()) << errors->taken().join(u'|').toStdString();
}

// Without a capture nothing else wakes libpulse's thread: a playout that is waiting for audio
// (opened before the peer's first audio came, or run dry while the peer paused) must still start
// when the audio comes.
struct StarvedCase
{
    const char *name;
    bool openedFirst; // the playout is open and waiting before any audio comes
    bool pauses;      // the audio stops for a while and comes back
};

class PulseCallAudioStarved : public PulseCallAudioTest,
                              public ::testing::WithParamInterface<StarvedCase>
{};

TEST_P(PulseCallAudioStarved, PlaysWhenTheAudioComes)
{
    const StarvedCase c = GetParam();
    options.capture = false;
    options.outputDevice = QStringLiteral("spk1");
    ToneProbe ear(QStringLiteral("spk1.monitor"));
    ASSERT_TRUE(ear.start());
    auto hearsTone = [](const ToneProbe::Reading &r) {
        return r.rmsDb > -40 && std::abs(r.frequencyHz - 660) < 15;
    };
    PlayoutPipeline pipeline(660);
    auto errors = std::make_shared<Errors>();
    PulseCallAudio audio(nullptr, options, recordInto(errors));
    audio.attachSink(pipeline.sink());
    audio.start();
    if (c.openedFirst) {
        audio.openPlayout();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pulse.phoneStreams() == 1; }, kWaitMs));
        QTest::qWait(200);
        pipeline.play();
    } else {
        pipeline.play();
        audio.openPlayout();
    }
    EXPECT_TRUE(ear.waitFor(hearsTone, 300, kWaitMs)) << ear.latest(300).rmsDb;
    if (c.pauses) {
        pipeline.pause();
        EXPECT_TRUE(
            ear.waitFor([](const ToneProbe::Reading &r) { return r.rmsDb < -60; }, 200, kWaitMs));
        pipeline.play();
        EXPECT_TRUE(ear.waitFor(hearsTone, 300, kWaitMs)) << ear.latest(300).rmsDb;
    }
    EXPECT_TRUE(errors->taken().isEmpty()) << errors->taken().join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, PulseCallAudioStarved,
                         ::testing::Values(StarvedCase{"OpenedBeforeTheAudio", true, false},
                                           StarvedCase{"AudioPausesAndComesBack", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PulseCallAudioTest, CaptureAndPlayoutShareOneConnectionAndBothEnd)
{
    CapturePipeline capturePipeline(options);
    PlayoutPipeline playoutPipeline(660);
    ToneProbe ear(QStringLiteral("spk1.monitor"));
    ASSERT_TRUE(ear.start());
    options.outputDevice = QStringLiteral("spk1");
    auto errors = std::make_shared<Errors>();
    PulseCallAudio audio(capturePipeline.source(), options, recordInto(errors));
    audio.attachSink(playoutPipeline.sink());
    audio.start();
    playoutPipeline.play();
    audio.openPlayout();
    ASSERT_TRUE(capturePipeline.waitForFrames(20));
    EXPECT_TRUE(ear.waitFor(
        [](const ToneProbe::Reading &r) {
            return r.rmsDb > -40 && std::abs(r.frequencyHz - 660) < 15;
        },
        300, kWaitMs))
        << ear.latest(300).frequencyHz;
    EXPECT_EQ(pulse.phoneStreams(), 2);
    audio.stop();
    EXPECT_EQ(pulse.phoneStreams(), 0);
    const auto played = audio.stats().playedBytes;
    QTest::qWait(100);
    EXPECT_EQ(audio.stats().playedBytes, played);
    EXPECT_TRUE(errors->taken().isEmpty()) << errors->taken().join(u'|').toStdString();
}

// ---- the sound server misbehaving, and the call ending at awkward moments ----

namespace {
// Runs f on a thread of its own and tells whether it returned within timeoutMs (a hang is a
// failure, not a test that never ends; the thread is then left to finish on its own).
bool returnsWithin(int timeoutMs, std::function<void()> f)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([f = std::move(f), done] {
        f();
        *done = true;
    }).detach();
    return QTest::qWaitFor([&] { return done->load(); }, timeoutMs);
}
} // namespace

struct ServerFaultCase
{
    const char *name;
    int signalNumber; // sent to the server mid-call
    // What the one error says. Empty: none (a hung server cannot be told from a quiet one, but
    // the call must still end when the user hangs up).
    const char *reason;
};

class PulseCallAudioServerFaults : public PulseCallAudioTest,
                                   public ::testing::WithParamInterface<ServerFaultCase>
{};

TEST_P(PulseCallAudioServerFaults, TheCallLearnsOnceAndEndsWithoutHanging)
{
    const ServerFaultCase c = GetParam();
    options.outputDevice = QStringLiteral("spk1");
    CapturePipeline capturePipeline(options);
    PlayoutPipeline playoutPipeline(660);
    auto errors = std::make_shared<Errors>();
    auto audio
        = std::make_shared<PulseCallAudio>(capturePipeline.source(), options, recordInto(errors));
    audio->attachSink(playoutPipeline.sink());
    audio->start();
    playoutPipeline.play();
    audio->openPlayout();
    ASSERT_TRUE(capturePipeline.waitForFrames(10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return audio->stats().playedBytes > 0; }, kWaitMs));
    ASSERT_TRUE(pulse.signal(c.signalNumber));
    if (*c.reason) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !errors->taken().isEmpty(); }, kWaitMs));
    } else {
        QTest::qWait(500);
    }
    EXPECT_TRUE(returnsWithin(3000, [audio] { audio->stop(); }));
    QTest::qWait(100);
    const QStringList reasons = errors->taken();
    if (*c.reason) {
        ASSERT_EQ(reasons.size(), 1) << reasons.join(u'|').toStdString();
        EXPECT_TRUE(reasons.first().contains(QLatin1String(c.reason)))
            << reasons.first().toStdString();
    } else {
        EXPECT_TRUE(reasons.isEmpty()) << reasons.join(u'|').toStdString();
    }
    if (c.signalNumber == SIGSTOP)
        pulse.signal(SIGCONT);
}

INSTANTIATE_TEST_SUITE_P(Rows, PulseCallAudioServerFaults,
                         ::testing::Values(ServerFaultCase{"ServerKilled", SIGKILL,
                                                           "cannot reach the sound server"},
                                           ServerFaultCase{"ServerHangs", SIGSTOP, ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// The call ends while the connection is still being made (the server does not answer yet).
TEST_F(PulseCallAudioTest, StopsWhileTheServerHasNotAnsweredYet)
{
    CapturePipeline pipeline(options);
    auto errors = std::make_shared<Errors>();
    auto audio = std::make_shared<PulseCallAudio>(pipeline.source(), options, recordInto(errors));
    ASSERT_TRUE(pulse.signal(SIGSTOP));
    audio->start();
    QTest::qWait(100);
    EXPECT_TRUE(returnsWithin(3000, [audio] { audio->stop(); }));
    pulse.signal(SIGCONT);
    QTest::qWait(200);
    EXPECT_EQ(pulse.phoneStreams(), 0);
    EXPECT_TRUE(errors->taken().isEmpty()) << errors->taken().join(u'|').toStdString();
}

// The call ends at any moment: while it connects, while its streams are made, and while frames
// are pushed and audio played.
TEST_F(PulseCallAudioTest, EndsCleanlyAtAnyMoment)
{
    options.outputDevice = QStringLiteral("spk1");
    PlayoutPipeline playoutPipeline(660);
    playoutPipeline.play();
    struct Moment
    {
        int ms;
        bool afterFrames; // counted from the capture's first frames
    };
    for (const Moment m : {Moment{0, false}, Moment{1, false}, Moment{5, false}, Moment{20, false},
                           Moment{0, true}, Moment{7, true}, Moment{33, true}}) {
        SCOPED_TRACE(m.ms);
        SCOPED_TRACE(m.afterFrames);
        CapturePipeline capturePipeline(options);
        auto errors = std::make_shared<Errors>();
        PulseCallAudio audio(capturePipeline.source(), options, recordInto(errors));
        audio.attachSink(playoutPipeline.sink());
        audio.start();
        audio.openPlayout();
        if (m.afterFrames)
            ASSERT_TRUE(capturePipeline.waitForFrames(3));
        QTest::qWait(m.ms);
        audio.stop();
        EXPECT_TRUE(errors->taken().isEmpty()) << errors->taken().join(u'|').toStdString();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return pulse.phoneStreams() == 0; }, kWaitMs));
}

struct CorkCase
{
    const char *name;
    bool corkBeforeStart; // hold before the connection is made
    int toggles;          // quick cork/uncork pairs once the audio flows
    bool endCorked;
};

class PulseCallAudioCork : public PulseCallAudioTest, public ::testing::WithParamInterface<CorkCase>
{};

TEST_P(PulseCallAudioCork, TheServerEndsInTheLastStateAsked)
{
    const CorkCase c = GetParam();
    CapturePipeline pipeline(options);
    auto errors = std::make_shared<Errors>();
    PulseCallAudio audio(pipeline.source(), options, recordInto(errors));
    if (c.corkBeforeStart)
        audio.setCaptureCorked(true);
    audio.start();
    if (c.corkBeforeStart) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return pulse.phoneStreams() == 1; }, kWaitMs));
        QTest::qWait(300);
        EXPECT_EQ(pulse.corkedPhoneCaptures(), 1);
        EXPECT_EQ(pipeline.frames().size(), 0u);
    } else {
        ASSERT_TRUE(pipeline.waitForFrames(10));
    }
    for (int i = 0; i < c.toggles; ++i) {
        audio.setCaptureCorked(true);
        audio.setCaptureCorked(false);
    }
    if (c.endCorked) {
        audio.setCaptureCorked(true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pulse.corkedPhoneCaptures() == 1; }, kWaitMs));
        QTest::qWait(200);
        const size_t corked = pipeline.frames().size();
        QTest::qWait(300);
        EXPECT_EQ(pipeline.frames().size(), corked);
        audio.setCaptureCorked(false);
    } else if (c.corkBeforeStart) {
        audio.setCaptureCorked(false);
    }
    // Going on again: whole frames of the tone, stamped from the clock after the pause.
    const size_t before = pipeline.frames().size();
    ASSERT_TRUE(pipeline.waitForFrames(before + 10));
    EXPECT_EQ(pulse.corkedPhoneCaptures(), 0);
    const auto frames = pipeline.frames();
    if (c.endCorked)
        EXPECT_TRUE(std::any_of(frames.begin() + before, frames.end(),
                                [](const auto &f) { return f.discont; }));
    for (size_t i = before + 1; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].samples.size(), 960u);
        EXPECT_LE(frames[i].pts, frames[i].arrived);
        EXPECT_LT(frames[i].arrived - frames[i].pts, 200 * GST_MSECOND);
    }
    EXPECT_TRUE(errors->taken().isEmpty()) << errors->taken().join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, PulseCallAudioCork,
                         ::testing::Values(CorkCase{"HeldBeforeConnected", true, 0, false},
                                           CorkCase{"QuickTogglesEndUncorked", false, 50, false},
                                           CorkCase{"QuickTogglesEndCorked", false, 50, true},
                                           CorkCase{"CorkedForAWhile", false, 0, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A device unplugged mid-call (its module unloaded): the server moves the stream to another
// device when there is one, and kills it when there is none. The microphone is a sine source
// here, so that no sink's monitor stands in for it.
struct DeviceGoneCase
{
    const char *name;
    QStringList modules;
    const char *unloaded; // the module's device
    const char *reason;   // what the one error says; empty: the call goes on
    bool playout = true;  // false: a capture alone (no sink, so no monitor stands in)
};

class PulseCallAudioDeviceGone : public PulseCallAudioTest,
                                 public ::testing::WithParamInterface<DeviceGoneCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pulse.start(GetParam().modules)) << pulse.error().toStdString();
        options.inputDevice = QStringLiteral("mic");
        options.outputDevice = QStringLiteral("spk1");
        options.streamTag = "gone-test";
    }
};

TEST_P(PulseCallAudioDeviceGone, TheCallGoesOnOrLearnsWhatWasLost)
{
    const DeviceGoneCase c = GetParam();
    CapturePipeline capturePipeline(options);
    PlayoutPipeline playoutPipeline(660);
    auto errors = std::make_shared<Errors>();
    auto audio
        = std::make_shared<PulseCallAudio>(capturePipeline.source(), options, recordInto(errors));
    audio->attachSink(playoutPipeline.sink());
    audio->start();
    playoutPipeline.play();
    if (c.playout)
        audio->openPlayout();
    ASSERT_TRUE(capturePipeline.waitForFrames(10));
    if (c.playout)
        ASSERT_TRUE(QTest::qWaitFor([&] { return audio->stats().playedBytes > 0; }, kWaitMs));
    const auto modules = pulse.pactl({u"list"_qs, u"short"_qs, u"modules"_qs});
    ASSERT_TRUE(modules.has_value());
    int index = -1;
    for (const QString &line : modules->split(u'\n'))
        if (line.contains(QString::fromLatin1(c.unloaded)))
            index = line.section(u'\t', 0, 0).toInt();
    ASSERT_GE(index, 0) << modules->toStdString();
    ASSERT_TRUE(pulse.unloadModule(index));
    if (*c.reason) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !errors->taken().isEmpty(); }, kWaitMs));
        QTest::qWait(100);
        const QStringList reasons = errors->taken();
        ASSERT_EQ(reasons.size(), 1) << reasons.join(u'|').toStdString();
        EXPECT_TRUE(reasons.first().contains(QLatin1String(c.reason)))
            << reasons.first().toStdString();
    } else {
        // Both ways still run, on the device the server chose.
        const size_t frames = capturePipeline.frames().size();
        const quint64 played = audio->stats().playedBytes;
        EXPECT_TRUE(capturePipeline.waitForFrames(frames + 20));
        EXPECT_TRUE(QTest::qWaitFor([&] { return audio->stats().playedBytes > played + 20 * 1920; },
                                    kWaitMs));
        EXPECT_TRUE(errors->taken().isEmpty()) << errors->taken().join(u'|').toStdString();
    }
    EXPECT_TRUE(returnsWithin(3000, [audio] { audio->stop(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PulseCallAudioDeviceGone,
    ::testing::Values(DeviceGoneCase{"SpeakerGoneAnotherThere",
                                     {u"module-sine-source source_name=mic frequency=440"_qs,
                                      u"module-null-sink sink_name=spk1"_qs,
                                      u"module-null-sink sink_name=spk2"_qs},
                                     "sink_name=spk1",
                                     ""},
                      DeviceGoneCase{"TheOnlySpeakerGone",
                                     {u"module-sine-source source_name=mic frequency=440"_qs,
                                      u"module-null-sink sink_name=spk1"_qs},
                                     "sink_name=spk1",
                                     "the speaker stopped"},
                      DeviceGoneCase{"MicrophoneGoneAMonitorThere",
                                     {u"module-sine-source source_name=mic frequency=440"_qs,
                                      u"module-null-sink sink_name=spk1"_qs},
                                     "source_name=mic",
                                     ""},
                      DeviceGoneCase{"TheOnlyMicrophoneGone",
                                     {u"module-sine-source source_name=mic frequency=440"_qs},
                                     "source_name=mic",
                                     "the microphone stopped",
                                     false}),
    [](const auto &info) { return std::string(info.param.name); });

// Held as the call connects and taken off hold a moment later, while the server is still
// making the capture's stream: the microphone must run. The moment is swept, as it cannot be
// told from outside when the stream is being made.
TEST_F(PulseCallAudioTest, UnheldWhileTheStreamIsBeingMadeTheMicrophoneRuns)
{
    CapturePipeline pipeline(options);
    auto errors = std::make_shared<Errors>();
    {
        // The room's null sink renders in long blocks until a stream asks for less: the first
        // audio takes that long to come, whatever the capture does.
        PulseCallAudio first(pipeline.source(), options, recordInto(errors));
        first.start();
        ASSERT_TRUE(pipeline.waitForFrames(3));
    }
    for (int delayUs = 0; delayUs <= 8000; delayUs += 200) {
        SCOPED_TRACE(delayUs);
        PulseCallAudio audio(pipeline.source(), options, recordInto(errors));
        audio.start();
        audio.setCaptureCorked(true);
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delayUs);
        while (std::chrono::steady_clock::now() < until) {
        }
        audio.setCaptureCorked(false);
        const size_t before = pipeline.frames().size();
        EXPECT_TRUE(QTest::qWaitFor([&] { return pipeline.frames().size() >= before + 3; }, 1500));
        audio.stop();
    }
    EXPECT_TRUE(errors->taken().isEmpty()) << errors->taken().join(u'|').toStdString();
}
