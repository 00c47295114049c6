/*
 * Plays one sound at a time through a playbin that is built on the first play() and reused for
 * later ones. setSource() only stores the source, reading an asset's bytes into the shared block;
 * play() sets the URI and volume, starts the pipeline and waits until it reports PLAYING.
 * GStreamer callbacks may run on other threads, so they reach the player through weak pointers and
 * post results to the event loop. Each run has a generation number, raised by halt(), and reports
 * with an older number are ignored.
 */
#include "gst_audio_player.h"

#include "gst_support.h"

#include <QFile>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <gst/gst.h>
#include <mutex>

using namespace std::chrono_literals;

namespace {
constexpr auto kStartTimeout = 5s;
}

struct GstAudioPlayer::Shared
{
    GstAudioPlayer *owner = nullptr; // read on the loop only
    // Written by halt() on the loop and read by the bus handler on whichever thread posts a
    // message, hence atomic.
    std::atomic<quint64> generation{0};
    std::mutex mutex;
    QByteArray assetBytes; // guarded
};

struct GstAudioPlayer::Callbacks
{
    using Weak = std::weak_ptr<Shared>;
    static Weak *weakOf(gpointer data) { return static_cast<Weak *>(data); }

    // f runs only if the player still exists when its turn comes, so results queued before
    // destruction do nothing.
    template<typename F>
    static void post(const Weak &weak, F f)
    {
        GstSupport::postToLoop([weak, f = std::move(f)]() mutable {
            if (auto shared = weak.lock(); shared && shared->owner)
                f(*shared->owner);
        });
    }

    // playbin made its source for "appsrc://": give it the asset's bytes, then the end.
    static void onSourceSetup(GstElement *, GstElement *source, gpointer data)
    {
        // A file URI gets another kind of source, which reads its data itself.
        if (g_strcmp0(G_OBJECT_TYPE_NAME(source), "GstAppSrc") != 0)
            return;
        auto shared = weakOf(data)->lock();
        if (!shared)
            return;
        QByteArray bytes;
        {
            // Held only for the copy, which shares the array's data, so setSource() does not wait
            // for the push below.
            std::lock_guard lock(shared->mutex);
            bytes = shared->assetBytes;
        }
        // For 4000 bytes the limit is 4001, so the single buffer stays below the queue's limit.
        g_object_set(source, "size", gint64(bytes.size()), "max-bytes", guint64(bytes.size() + 1),
                     nullptr);
        gst_util_set_object_arg(G_OBJECT(source), "format", "bytes");
        GstBuffer *buffer = gst_buffer_new_memdup(bytes.constData(), gsize(bytes.size()));
        GstFlowReturn flow = GST_FLOW_OK;
        g_signal_emit_by_name(source, "push-buffer", buffer, &flow);
        // The push-buffer signal, unlike the C function, does not take over the caller's
        // reference.
        gst_buffer_unref(buffer);
        g_signal_emit_by_name(source, "end-of-stream", &flow);
    }

    static GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data)
    {
        const Weak &weak = *weakOf(data);
        auto shared = weak.lock();
        // A sync handler that drops a message owns it; a message kept alive keeps its source
        // element, and so the whole pipeline, alive.
        if (!shared) {
            gst_message_unref(message);
            return GST_BUS_DROP;
        }
        // Taken when the message is posted, not when the loop handles it: an end marked 3 that
        // arrives after halt() has moved on to 4 is dropped.
        const quint64 generation = shared->generation.load();
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            post(weak, [generation](GstAudioPlayer &p) { p.onEnd(generation); });
            break;
        case GST_MESSAGE_ERROR: {
            GError *error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            const QString text
                = GstSupport::errorText(error, QStringLiteral("cannot play the sound"));
            g_clear_error(&error);
            post(weak, [generation, text](GstAudioPlayer &p) { p.onError(generation, text); });
            break;
        }
        case GST_MESSAGE_STATE_CHANGED: {
            // Elements inside the playbin report their own changes too; only the pipeline's means
            // the whole chain is playing.
            if (!GST_IS_PIPELINE(GST_MESSAGE_SRC(message)))
                break;
            GstState state = GST_STATE_NULL;
            gst_message_parse_state_changed(message, nullptr, &state, nullptr);
            if (state == GST_STATE_PLAYING)
                post(weak, [generation](GstAudioPlayer &p) { p.onPlaying(generation); });
            break;
        }
        default: break;
        }
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
};

GstAudioPlayer::GstAudioPlayer(QString outputDevice, QObject *parent)
    : AudioPlayer(parent)
    , m_outputDevice(std::move(outputDevice))
    , m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

GstAudioPlayer::~GstAudioPlayer()
{
    // Cleared first, so closures already queued on the loop find no owner.
    m_shared->owner = nullptr;
    halt();
    if (m_playbin) {
        GstBus *bus = gst_element_get_bus(m_playbin);
        // Removing the handler also frees its weak pointer.
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(m_playbin);
    }
}

void GstAudioPlayer::ensurePlaybin()
{
    if (m_playbin)
        return;
    GstSupport::ensureInitialized();
    GstElement *playbin = GstSupport::make("playbin");
    gst_object_ref_sink(playbin);
    GstElement *sink = nullptr;
    GstElement *volume = nullptr;
    try {
        sink = GstSupport::make("pulsesink");
        volume = GstSupport::make("volume");
    } catch (...) {
        // Only the sink can exist here, since volume is made last; sinking its floating reference
        // first lets the unref free it.
        if (sink)
            gst_object_unref(gst_object_ref_sink(sink));
        gst_object_unref(playbin);
        throw;
    }
    if (!m_outputDevice.isEmpty())
        g_object_set(sink, "device", m_outputDevice.toUtf8().constData(), nullptr);
    GstStructure *props = gst_structure_new("props", "media.role", G_TYPE_STRING, "phone", nullptr);
    g_object_set(sink, "stream-properties", props, nullptr);
    gst_structure_free(props);
    gst_util_set_object_arg(G_OBJECT(playbin), "flags", "audio");
    // The playbin takes ownership of both elements, so m_volumeElement is borrowed and valid only
    // as long as m_playbin.
    g_object_set(playbin, "audio-sink", sink, "audio-filter", volume, nullptr);
    g_signal_connect_data(
        playbin, "source-setup", G_CALLBACK(Callbacks::onSourceSetup),
        new Callbacks::Weak(m_shared),
        [](gpointer data, GClosure *) { delete Callbacks::weakOf(data); }, GConnectFlags(0));
    GstBus *bus = gst_element_get_bus(playbin);
    gst_bus_set_sync_handler(bus, Callbacks::onBusMessage, new Callbacks::Weak(m_shared),
                             [](gpointer data) { delete Callbacks::weakOf(data); });
    gst_object_unref(bus);
    // Set only once everything is built, so a missing plugin leaves no half-made player and the
    // next play() tries again.
    m_playbin = playbin;
    m_volumeElement = volume;
}

void GstAudioPlayer::halt()
{
    if (m_playbin)
        gst_element_set_state(m_playbin, GST_STATE_NULL);
    m_playing = false;
    // Reports of what played before are stale from here on.
    m_shared->generation = ++m_generation;
    // Wakes a play() still waiting for its start, which then returns without an error; does
    // nothing if the start was already settled.
    m_started.resolve(false);
}

QCoro::Task<> GstAudioPlayer::setVolume(double volume)
{
    // Clamped, so 1.4 becomes 1.0; play() passes the value to the volume element.
    m_volume = qBound(0.0, volume, 1.0);
    co_return;
}

QCoro::Task<> GstAudioPlayer::setSource(AudioSource source)
{
    halt();
    // Stays false if the open below fails, so play() then throws instead of repeating the old
    // sound.
    m_hasSource = false;
    if (source.kind == AudioSource::Kind::Asset) {
        QFile file(source.path);
        if (!file.open(QIODevice::ReadOnly))
            throw MediaError(QString(u"no such sound asset: " + source.path).toStdString());
        const QByteArray bytes = file.readAll();
        std::lock_guard lock(m_shared->mutex);
        m_shared->assetBytes = bytes;
    }
    m_source = source;
    m_hasSource = true;
    co_return;
}

QCoro::Task<> GstAudioPlayer::play()
{
    if (!m_hasSource)
        throw MediaError("no sound source is set");
    ensurePlaybin();
    // Returns the pipeline to NULL, so the new URI takes effect and the sound starts from its
    // beginning.
    halt();
    const QByteArray uri = m_source.kind == AudioSource::Kind::Asset
                               ? QByteArray("appsrc://")
                               : QUrl::fromLocalFile(m_source.path).toEncoded();
    g_object_set(m_playbin, "uri", uri.constData(), nullptr);
    g_object_set(m_volumeElement, "volume", m_volume, nullptr);
    // Renewed after halt(), which would otherwise settle this run's completion as false.
    m_started = LoopCompletion<bool>();
    // The copy keeps this run's state alive for the wait, even if another play() replaces
    // m_started or the player is destroyed.
    auto started = m_started;
    if (gst_element_set_state(m_playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        halt();
        throw MediaError("the sound cannot be played");
    }
    co_await started.wait(kStartTimeout, QStringLiteral("the sound did not start"));
}

QCoro::Task<> GstAudioPlayer::stop()
{
    halt();
    co_return;
}

void GstAudioPlayer::onPlaying(quint64 generation)
{
    if (generation != m_generation)
        return;
    m_playing = true;
    m_started.resolve(true);
}

void GstAudioPlayer::onEnd(quint64 generation)
{
    if (generation != m_generation)
        return;
    // Before the signal, so a slot sees isPlaying() false and can call play() again.
    halt();
    Q_EMIT finished();
}

void GstAudioPlayer::onError(quint64 generation, const QString &text)
{
    if (generation != m_generation)
        return;
    // Read before reject() settles the completion: a failed start is thrown by play(), a later
    // failure is signalled.
    const bool starting = !m_started.isDone();
    // Must precede halt(), because the first outcome wins and its resolve(false) would hide the
    // error.
    m_started.reject(text);
    halt();
    if (!starting)
        Q_EMIT errorOccurred(text);
}
