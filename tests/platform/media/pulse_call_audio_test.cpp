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
#include <cmath>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <mutex>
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
};

class PulseCallAudioErrors : public PulseCallAudioTest,
                             public ::testing::WithParamInterface<ErrorCase>
{};

TEST_P(PulseCallAudioErrors, AreReportedOnceWithTheirReason)
{
    const ErrorCase c = GetParam();
    if (!c.serverRuns)
        pulse.pointAtNothing();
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
    if (*c.speaker)
        audio.openPlayout();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors->taken().isEmpty(); }, kWaitMs));
    QTest::qWait(100);
    const QStringList reasons = errors->taken();
    ASSERT_EQ(reasons.size(), 1) << reasons.join(u'|').toStdString();
    EXPECT_TRUE(reasons.first().contains(QLatin1String(c.reason))) << reasons.first().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, PulseCallAudioErrors,
                         ::testing::Values(ErrorCase{"NoSuchMicrophone", true, "nosuchmic", "",
                                                     "the microphone cannot be opened"},
                                           ErrorCase{"NoSuchSpeaker", true, "mic", "nosuchspeaker",
                                                     "the speaker cannot be opened"},
                                           ErrorCase{"NoSoundServer", false, "mic", "",
                                                     "cannot reach the sound server"}),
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
