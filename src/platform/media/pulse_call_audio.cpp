#include "pulse_call_audio.h"

#include "media_session.h"
#include "pulse_library.h"
#include "pulse_stream_mover.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <mutex>
#include <pthread.h>
#include <sys/time.h>

namespace {
// Timestamps follow the samples captured; they go back to the pipeline's clock only when they
// are this far from it (the device's clock drifted, the source was suspended, the server fell
// behind): each such move is a jump in the stream's timing, so it is rare by design.
constexpr GstClockTime kResyncThreshold = 200 * GST_MSECOND;
// A sound server that takes the connection or a stream but does not answer (hung, or stuck
// opening a device) is given up on after this: sooner than a call waits for its microphone's
// first audio, so that the user is told what does not answer.
constexpr int kAnswerTimeoutSeconds = 4;
// Frames the appsrc holds before it drops the oldest (the sound server's thread never waits).
constexpr int kQueuedFrames = 5;
// The playout: what the server may hold (frames), and what waits here for it at most.
constexpr int kPlayoutFrames = 5;
constexpr int kPlayoutQueuedFrames = 5;
// What of the audio queued before the playout opened is played: the newest, so that the
// playout does not start (and stay) behind by the time it took to open.
constexpr int kPlayoutStartFrames = 1;

GstCaps *rawCaps(int rate)
{
    return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
                               G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, rate, "channels",
                               G_TYPE_INT, 1, nullptr);
}
} // namespace

struct PulseCallAudio::State
{
    GstElement *source = nullptr; // own reference, or none without a capture
    Options options;
    ErrorHandler onError;
    gsize frameBytes = 0;
    GstClockTime frameDuration = 0;

    pa_threaded_mainloop *loop = nullptr;
    pa_mainloop_api *api = nullptr;
    // Until the connection, the capture, the playout is ready or failed.
    pa_time_event *connectDeadline = nullptr;
    pa_time_event *captureDeadline = nullptr;
    pa_time_event *playoutDeadline = nullptr;
    pa_context *context = nullptr;
    pa_stream *capture = nullptr;
    pa_stream *playout = nullptr;
    bool started = false;

    // Below: libpulse's thread only (or with its loop locked or stopped).
    bool stopping = false;
    bool starting = false; // start() runs: what fails now, it throws
    bool reported = false;
    bool playoutWanted = false;
    bool captureCorked = false;         // as the call wants it
    bool captureCorkedAtServer = false; // as last asked of the server
    bool playoutReady = false;
    // A stream that fails after it ran was lost mid-call (its device unplugged, the stream killed
    // at the server), not refused: the user is told which.
    bool captureRan = false;
    bool playoutRan = false;
    GstBuffer *frame = nullptr; // the capture's frame being filled, mapped
    GstMapInfo map{};
    gsize filled = 0;
    bool anchored = false;
    GstClockTime base = 0; // running time of the first sample since the last anchoring
    quint64 samples = 0;   // samples since the last anchoring

    // While the playout waits for audio (before it starts, after it ran dry) the server asks for
    // none: the pipeline's thread then writes what it brings itself, through loopGuard, which
    // keeps libpulse's loop from being freed meanwhile.
    std::atomic<bool> starved{true};
    std::mutex loopGuard;
    bool loopAlive = false; // guarded by loopGuard

    // The playout's queue, filled on the pipeline's thread.
    std::mutex playMutex;
    bool playStopped = false;          // guarded
    std::deque<GstBuffer *> playQueue; // guarded, own references
    gsize playOffset = 0;              // guarded: what of the first buffer was written
    gsize playQueued = 0;              // guarded: bytes queued, less playOffset
    QString outputDevice;              // guarded

    std::atomic<quint64> pieces{0};
    std::atomic<quint64> frames{0};
    std::atomic<quint64> resyncs{0};
    std::atomic<quint64> played{0};
    std::atomic<quint64> dropped{0};

    ~State()
    {
        if (source)
            gst_object_unref(source);
        clearPlayQueue();
    }

    void clearPlayQueue()
    {
        std::lock_guard lock(playMutex);
        for (GstBuffer *buffer : playQueue)
            gst_buffer_unref(buffer);
        playQueue.clear();
        playOffset = 0;
        playQueued = 0;
    }

    void report(const QString &reason)
    {
        if (stopping || reported || starting)
            return;
        reported = true;
        if (onError)
            onError(reason);
    }

    QString serverError() const
    {
        return QString::fromUtf8(pulse().strerror(pulse().context_errno(context)));
    }

    pa_proplist *streamProperties() const
    {
        pa_proplist *props = pulse().proplist_new();
        pulse().proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
        pulse().proplist_sets(props, PulseStreamMover::kTagProperty, options.streamTag.constData());
        return props;
    }

    // With the loop locked or not running.
    void armDeadline(pa_time_event *&event, pa_time_event_cb_t callback)
    {
        timeval at{};
        gettimeofday(&at, nullptr);
        at.tv_sec += kAnswerTimeoutSeconds;
        event = api->time_new(api, &at, callback, this);
    }
    void endDeadline(pa_time_event *&event)
    {
        if (event)
            api->time_free(std::exchange(event, nullptr));
    }

    static void onConnectDeadline(pa_mainloop_api *, pa_time_event *, const timeval *, void *data)
    {
        auto *self = static_cast<State *>(data);
        self->endDeadline(self->connectDeadline);
        if (pulse().context_get_state(self->context) != PA_CONTEXT_READY)
            self->report(QStringLiteral("cannot reach the sound server: it does not answer"));
    }
    static void onCaptureDeadline(pa_mainloop_api *, pa_time_event *, const timeval *, void *data)
    {
        auto *self = static_cast<State *>(data);
        self->endDeadline(self->captureDeadline);
        if (pulse().stream_get_state(self->capture) != PA_STREAM_READY)
            self->report(QStringLiteral(
                "the microphone cannot be opened: the sound server does not answer"));
    }
    static void onPlayoutDeadline(pa_mainloop_api *, pa_time_event *, const timeval *, void *data)
    {
        auto *self = static_cast<State *>(data);
        self->endDeadline(self->playoutDeadline);
        if (pulse().stream_get_state(self->playout) != PA_STREAM_READY)
            self->report(
                QStringLiteral("the speaker cannot be opened: the sound server does not answer"));
    }

    static void onContextState(pa_context *context, void *data)
    {
        auto *self = static_cast<State *>(data);
        const pa_context_state_t state = pulse().context_get_state(context);
        if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state))
            self->endDeadline(self->connectDeadline);
        switch (state) {
        case PA_CONTEXT_READY:
            // This call's libpulse thread, told apart from others in a thread list.
            pthread_setname_np(pthread_self(), "pulse-call");
            if (self->options.capture)
                self->openCapture();
            if (self->playoutWanted)
                self->openPlayoutStream();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->report(u"cannot reach the sound server: " + self->serverError());
            break;
        default: break;
        }
    }

    // ---- capture ----

    void openCapture()
    {
        if (stopping || capture)
            return;
        pa_proplist *props = streamProperties();
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(options.rate), 1};
        capture = pulse().stream_new_with_proplist(context, "Call", &spec, nullptr, props);
        pulse().proplist_free(props);
        if (!capture) {
            report(u"the microphone cannot be opened: " + serverError());
            return;
        }
        pulse().stream_set_state_callback(capture, onCaptureState, this);
        pulse().stream_set_read_callback(capture, onReadable, this);
        // The server's source runs with a frame's latency and sends what it has as it has it;
        // no timing updates are asked for (nothing here reads the stream's delay).
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(frameBytes);
        const QByteArray device = options.inputDevice.toUtf8();
        captureCorkedAtServer = captureCorked;
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY
                                             | (captureCorked ? PA_STREAM_START_CORKED : 0));
        if (pulse().stream_connect_record(capture, device.isEmpty() ? nullptr : device.constData(),
                                          &attr, flags)
            < 0)
            report(u"the microphone cannot be opened: " + serverError());
        else
            armDeadline(captureDeadline, onCaptureDeadline);
    }

    static void onCaptureState(pa_stream *stream, void *data)
    {
        auto *self = static_cast<State *>(data);
        const pa_stream_state_t state = pulse().stream_get_state(stream);
        if (state != PA_STREAM_CREATING && state != PA_STREAM_UNCONNECTED)
            self->endDeadline(self->captureDeadline);
        switch (state) {
        case PA_STREAM_READY:
            self->captureRan = true;
            // A pause or resume asked while the stream was being made could not reach it then.
            self->applyCork();
            break;
        case PA_STREAM_FAILED:
            self->report((self->captureRan ? QStringLiteral("the microphone stopped: ")
                                           : QStringLiteral("the microphone cannot be opened: "))
                         + self->serverError());
            break;
        case PA_STREAM_TERMINATED:
            self->report(QStringLiteral("the sound server closed the microphone's stream"));
            break;
        default: break;
        }
    }

    // With the loop locked: brings the server's capture to what the call wants, once it can
    // take it (a stream is corked only when ready).
    void applyCork()
    {
        if (!capture || captureCorked == captureCorkedAtServer
            || pulse().stream_get_state(capture) != PA_STREAM_READY)
            return;
        captureCorkedAtServer = captureCorked;
        if (pa_operation *op
            = pulse().stream_cork(capture, captureCorked ? 1 : 0, nullptr, nullptr))
            pulse().operation_unref(op);
    }

    static void onReadable(pa_stream *stream, size_t, void *data)
    {
        auto *self = static_cast<State *>(data);
        for (;;) {
            const void *piece = nullptr;
            size_t length = 0;
            if (pulse().stream_peek(stream, &piece, &length) < 0 || length == 0)
                break;
            // What is queued behind this piece was captured after it: a burst (the first
            // data, a thread woken late) must not stamp its older frames as captured now.
            const size_t queued = pulse().stream_readable_size(stream);
            const size_t behind = queued != size_t(-1) && queued > length ? queued - length : 0;
            // No data with a length is a hole in the stream (the source was moved or fell
            // behind): silence of that length keeps the timing.
            self->append(static_cast<const guint8 *>(piece), length, behind);
            pulse().stream_drop(stream);
            self->pieces.fetch_add(1, std::memory_order_relaxed);
        }
        // This thread is awake anyway: the decoded audio that came meanwhile goes out now.
        self->writePlayout();
    }

    void append(const guint8 *data, size_t length, size_t behind)
    {
        while (length > 0 && !stopping) {
            if (!frame) {
                frame = gst_buffer_new_allocate(nullptr, frameBytes, nullptr);
                gst_buffer_map(frame, &map, GST_MAP_WRITE);
                filled = 0;
            }
            const size_t n = std::min(length, size_t(frameBytes - filled));
            if (data) {
                std::memcpy(map.data + filled, data, n);
                data += n;
            } else {
                std::memset(map.data + filled, 0, n);
            }
            filled += n;
            length -= n;
            if (filled == frameBytes)
                pushFrame(length + behind);
        }
    }

    // capturedAfter: bytes already here that were captured after this frame's last sample.
    void pushFrame(size_t capturedAfter)
    {
        gst_buffer_unmap(frame, &map);
        GstBuffer *buffer = std::exchange(frame, nullptr);
        GstClock *clock = gst_element_get_clock(source);
        if (!clock) { // not playing yet: nothing would take it
            gst_buffer_unref(buffer);
            return;
        }
        const GstClockTime clockNow = gst_clock_get_time(clock);
        gst_object_unref(clock);
        const GstClockTime baseTime = gst_element_get_base_time(source);
        const GstClockTime now = clockNow > baseTime ? clockNow - baseTime : 0;
        // The frame's last sample was captured about when the audio after it was, the newest
        // about now; its first a frame earlier.
        const GstClockTime age
            = frameDuration + gst_util_uint64_scale(capturedAfter, frameDuration, frameBytes);
        const GstClockTime start = now > age ? now - age : 0;
        GstClockTime pts = base + gst_util_uint64_scale(samples, GST_SECOND, guint64(options.rate));
        const bool drifted = pts > start + kResyncThreshold || start > pts + kResyncThreshold;
        if (!anchored || drifted) {
            if (anchored)
                resyncs.fetch_add(1, std::memory_order_relaxed);
            anchored = true;
            base = start;
            samples = 0;
            pts = start;
            GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        }
        samples += guint64(options.frameSamples);
        GST_BUFFER_PTS(buffer) = pts;
        GST_BUFFER_DURATION(buffer) = frameDuration;
        frames.fetch_add(1, std::memory_order_relaxed);
        // Takes the buffer; refuses it only while the pipeline stops.
        gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
    }

    // ---- playout ----

    void openPlayoutStream()
    {
        if (stopping || playout || !context
            || pulse().context_get_state(context) != PA_CONTEXT_READY)
            return;
        pa_proplist *props = streamProperties();
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(options.rate), 1};
        playout = pulse().stream_new_with_proplist(context, "Call", &spec, nullptr, props);
        pulse().proplist_free(props);
        if (!playout) {
            report(u"the speaker cannot be opened: " + serverError());
            return;
        }
        pulse().stream_set_state_callback(playout, onPlayoutState, this);
        pulse().stream_set_write_callback(playout, onWritable, this);
        pulse().stream_set_underflow_callback(playout, onUnderflow, this);
        // Playback starts (and starts again after the peer paused) with a frame there; the
        // server asks for more every frame played.
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(frameBytes * kPlayoutFrames);
        attr.prebuf = uint32_t(frameBytes);
        attr.minreq = uint32_t(frameBytes);
        attr.fragsize = uint32_t(-1);
        QByteArray device;
        {
            std::lock_guard lock(playMutex);
            device = outputDevice.toUtf8();
        }
        if (pulse().stream_connect_playback(playout,
                                            device.isEmpty() ? nullptr : device.constData(), &attr,
                                            PA_STREAM_ADJUST_LATENCY, nullptr, nullptr)
            < 0)
            report(u"the speaker cannot be opened: " + serverError());
        else
            armDeadline(playoutDeadline, onPlayoutDeadline);
    }

    static void onPlayoutState(pa_stream *stream, void *data)
    {
        auto *self = static_cast<State *>(data);
        const pa_stream_state_t state = pulse().stream_get_state(stream);
        self->playoutReady = state == PA_STREAM_READY;
        if (state != PA_STREAM_CREATING && state != PA_STREAM_UNCONNECTED)
            self->endDeadline(self->playoutDeadline);
        switch (state) {
        case PA_STREAM_READY: {
            self->playoutRan = true;
            std::lock_guard lock(self->playMutex);
            self->dropOldest(self->frameBytes * kPlayoutStartFrames);
        }
            self->writePlayout();
            break;
        case PA_STREAM_FAILED:
            self->report((self->playoutRan ? QStringLiteral("the speaker stopped: ")
                                           : QStringLiteral("the speaker cannot be opened: "))
                         + self->serverError());
            break;
        case PA_STREAM_TERMINATED:
            self->report(QStringLiteral("the sound server closed the speaker's stream"));
            break;
        default: break;
        }
    }

    static void onWritable(pa_stream *, size_t, void *data)
    {
        static_cast<State *>(data)->writePlayout();
    }

    static void onUnderflow(pa_stream *, void *data) { static_cast<State *>(data)->starved = true; }

    // With playMutex held: keeps at most keep bytes of the newest audio.
    void dropOldest(gsize keep)
    {
        while (playQueued > keep && !playQueue.empty()) {
            GstBuffer *oldest = playQueue.front();
            const gsize left = gst_buffer_get_size(oldest) - playOffset;
            playQueue.pop_front();
            gst_buffer_unref(oldest);
            playQueued -= left;
            playOffset = 0;
            dropped.fetch_add(left, std::memory_order_relaxed);
        }
    }

    void writePlayout()
    {
        // Called for every piece of captured audio: nothing is asked of libpulse (each of its
        // calls is a system call or more) unless there is audio to write.
        if (!playoutReady)
            return;
        std::lock_guard lock(playMutex);
        if (playQueue.empty())
            return;
        size_t room = pulse().stream_writable_size(playout);
        if (room == size_t(-1))
            return;
        size_t written = 0;
        while (room > 0 && !playQueue.empty()) {
            GstBuffer *buffer = playQueue.front();
            GstMapInfo info;
            if (!gst_buffer_map(buffer, &info, GST_MAP_READ)) {
                playQueue.pop_front();
                playQueued -= gst_buffer_get_size(buffer) - playOffset;
                playOffset = 0;
                gst_buffer_unref(buffer);
                continue;
            }
            const size_t n = std::min(room, size_t(info.size - playOffset));
            pulse().stream_write(playout, info.data + playOffset, n, nullptr, 0, PA_SEEK_RELATIVE);
            const bool done = playOffset + n == info.size;
            gst_buffer_unmap(buffer, &info);
            room -= n;
            written += n;
            playQueued -= n;
            played.fetch_add(n, std::memory_order_relaxed);
            if (done) {
                playQueue.pop_front();
                gst_buffer_unref(buffer);
                playOffset = 0;
            } else {
                playOffset += n;
            }
        }
        // A frame starts (or restarts) the playback; from then on the server asks as it plays.
        if (written >= frameBytes)
            starved = false;
    }

    // On the pipeline's thread: queues the decoded audio for libpulse's thread.
    static GstFlowReturn onSample(GstAppSink *sink, gpointer data)
    {
        State &self = **static_cast<std::shared_ptr<State> *>(data);
        GstSample *sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_EOS;
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        if (buffer)
            gst_buffer_ref(buffer);
        gst_sample_unref(sample);
        if (!buffer)
            return GST_FLOW_OK;
        {
            std::lock_guard lock(self.playMutex);
            if (self.playStopped) {
                gst_buffer_unref(buffer);
                return GST_FLOW_OK;
            }
            self.playQueue.push_back(buffer);
            self.playQueued += gst_buffer_get_size(buffer);
            // A playout that does not take its audio (not open yet, or stalled) does not pile up
            // delay for later.
            self.dropOldest(self.frameBytes * kPlayoutQueuedFrames);
        }
        if (self.starved) {
            std::lock_guard guard(self.loopGuard);
            if (self.loopAlive) {
                pulse().threaded_mainloop_lock(self.loop);
                self.writePlayout();
                pulse().threaded_mainloop_unlock(self.loop);
            }
        }
        return GST_FLOW_OK;
    }
};

GstElement *PulseCallAudio::makeSource(const Options &options, const char *name)
{
    GstElement *source = gst_element_factory_make("appsrc", name);
    if (!source)
        throw MediaError("GStreamer element is missing: appsrc");
    GstCaps *caps = rawCaps(options.rate);
    const guint64 frameBytes = guint64(options.frameSamples) * 2;
    const gint64 frameTime
        = gint64(gst_util_uint64_scale(guint64(options.frameSamples), GST_SECOND, options.rate));
    g_object_set(source, "caps", caps, "is-live", TRUE, "do-timestamp", FALSE, "block", FALSE,
                 "max-bytes", guint64(kQueuedFrames) * frameBytes, "min-latency", frameTime,
                 "max-latency", frameTime, nullptr);
    gst_util_set_object_arg(G_OBJECT(source), "format", "time");
    gst_util_set_object_arg(G_OBJECT(source), "leaky-type", "downstream");
    gst_caps_unref(caps);
    return source;
}

GstElement *PulseCallAudio::makeSink(const Options &options, const char *name)
{
    GstElement *sink = gst_element_factory_make("appsink", name);
    if (!sink)
        throw MediaError("GStreamer element is missing: appsink");
    GstCaps *caps = rawCaps(options.rate);
    g_object_set(sink, "caps", caps, "sync", FALSE, "async", FALSE, "emit-signals", FALSE,
                 "enable-last-sample", FALSE, "max-buffers", guint(2 * kPlayoutQueuedFrames),
                 "drop", TRUE, nullptr);
    gst_caps_unref(caps);
    return sink;
}

PulseCallAudio::PulseCallAudio(GstElement *source, Options options, ErrorHandler onError)
    : m_state(std::make_shared<State>())
{
    if (source)
        m_state->source = GST_ELEMENT(gst_object_ref(source));
    m_state->frameBytes = gsize(options.frameSamples) * 2;
    m_state->frameDuration
        = gst_util_uint64_scale(guint64(options.frameSamples), GST_SECOND, guint64(options.rate));
    options.capture = options.capture && source;
    m_state->outputDevice = options.outputDevice;
    m_state->options = std::move(options);
    m_state->onError = std::move(onError);
}

PulseCallAudio::~PulseCallAudio()
{
    stop();
}

void PulseCallAudio::start()
{
    State &s = *m_state;
    if (s.loop || s.stopping)
        return;
    if (!pulseLibrary())
        throw MediaError("cannot reach the sound server: libpulse.so.0 is not installed");
    s.loop = pulse().threaded_mainloop_new();
    if (s.loop)
        s.context = pulse().context_new(pulse().threaded_mainloop_get_api(s.loop), "calvora");
    if (!s.context)
        throw MediaError("cannot create a sound server connection");
    pulse().context_set_state_callback(s.context, State::onContextState, &s);
    // A connection that fails at once fails here (its state callback runs inside the call).
    s.starting = true;
    const int connected
        = pulse().context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    s.starting = false;
    if (connected < 0)
        throw MediaError(
            QString(u"cannot reach the sound server: " + s.serverError()).toStdString());
    s.api = pulse().threaded_mainloop_get_api(s.loop);
    s.armDeadline(s.connectDeadline, State::onConnectDeadline);
    if (pulse().threaded_mainloop_start(s.loop) < 0)
        throw MediaError("cannot start a sound server connection");
    s.started = true;
    std::lock_guard guard(s.loopGuard);
    s.loopAlive = true;
}

void PulseCallAudio::attachSink(GstElement *sink)
{
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = State::onSample;
    // The sink keeps the state alive for as long as it may call it.
    gst_app_sink_set_callbacks(
        GST_APP_SINK(sink), &callbacks, new std::shared_ptr<State>(m_state),
        [](gpointer data) { delete static_cast<std::shared_ptr<State> *>(data); });
}

void PulseCallAudio::openPlayout()
{
    State &s = *m_state;
    if (!s.started)
        return;
    pulse().threaded_mainloop_lock(s.loop);
    s.playoutWanted = true;
    s.openPlayoutStream();
    pulse().threaded_mainloop_unlock(s.loop);
}

void PulseCallAudio::setCaptureCorked(bool corked)
{
    State &s = *m_state;
    if (!s.loop && !s.stopping) {
        // Not started: no thread runs yet, and the capture opens as asked here.
        s.captureCorked = corked;
        return;
    }
    if (!s.started)
        return;
    pulse().threaded_mainloop_lock(s.loop);
    if (corked != s.captureCorked) {
        s.captureCorked = corked;
        s.applyCork();
        if (!corked) {
            // What was gathered before the pause is stale, and the frames after it start anew
            // from the clock.
            if (s.frame) {
                gst_buffer_unmap(s.frame, &s.map);
                gst_buffer_unref(std::exchange(s.frame, nullptr));
            }
            s.anchored = false;
        }
    }
    pulse().threaded_mainloop_unlock(s.loop);
}

void PulseCallAudio::setOutputDevice(const QString &device)
{
    std::lock_guard lock(m_state->playMutex);
    m_state->outputDevice = device;
}

void PulseCallAudio::stop()
{
    State &s = *m_state;
    {
        std::lock_guard guard(s.loopGuard);
        s.loopAlive = false;
    }
    {
        std::lock_guard lock(s.playMutex);
        s.playStopped = true;
    }
    s.clearPlayQueue();
    if (!s.loop) {
        s.stopping = true;
        return;
    }
    if (s.started)
        pulse().threaded_mainloop_lock(s.loop);
    // The streams and the connection close at once, so the devices are free when this returns;
    // libpulse's thread then ends before anything it reads is freed.
    s.stopping = true;
    for (pa_stream *stream : {s.capture, s.playout}) {
        if (!stream)
            continue;
        pulse().stream_set_state_callback(stream, nullptr, nullptr);
        pulse().stream_set_read_callback(stream, nullptr, nullptr);
        pulse().stream_set_write_callback(stream, nullptr, nullptr);
        pulse().stream_set_underflow_callback(stream, nullptr, nullptr);
        pulse().stream_disconnect(stream);
    }
    for (pa_time_event **event : {&s.connectDeadline, &s.captureDeadline, &s.playoutDeadline})
        s.endDeadline(*event);
    if (s.context) {
        pulse().context_set_state_callback(s.context, nullptr, nullptr);
        pulse().context_disconnect(s.context);
    }
    if (s.started) {
        pulse().threaded_mainloop_unlock(s.loop);
        pulse().threaded_mainloop_stop(s.loop);
    }
    for (pa_stream **stream : {&s.capture, &s.playout})
        if (*stream)
            pulse().stream_unref(std::exchange(*stream, nullptr));
    if (s.context)
        pulse().context_unref(std::exchange(s.context, nullptr));
    pulse().threaded_mainloop_free(std::exchange(s.loop, nullptr));
    s.started = false;
    if (s.frame) {
        gst_buffer_unmap(s.frame, &s.map);
        gst_buffer_unref(std::exchange(s.frame, nullptr));
    }
}

PulseCallAudio::Stats PulseCallAudio::stats() const
{
    const State &s = *m_state;
    return {s.pieces.load(), s.frames.load(), s.resyncs.load(), s.played.load(), s.dropped.load()};
}
