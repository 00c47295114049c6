#include "media_engine.h"

#include "gst_support.h"
#include "logging/app_logs.h"
#include "loop_completion.h"
#include "pulse_library.h"
#include "webrtc_media_session.h"

#include <chrono>
#include <gst/gst.h>
#include <malloc.h>

using namespace std::chrono_literals;

Lazy<MediaEngine> mediaEngine;

namespace {
constexpr auto kTestOpeningTimeout = 3s;

// How much a warm-up readies.
enum class WarmLevel {
    Certificate, // the process's DTLS certificate only
    Line, // and every element of a call but the ICE ones, and the sound server's connection
    Calls, // and the ICE elements (libnice with its TLS and UPnP stack)
};

struct Warming
{
    WarmLevel level;
    bool soundServer;
    std::function<void(bool)> done;
};

void warmFactories(std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (GstElement *element = gst_element_factory_make(name, nullptr))
            gst_object_unref(gst_object_ref_sink(element));
    }
}

// Makes the DTLS certificate with the first DTLS element; above that, also one of each element
// of the level (loading its plugin and readying its class) and, with a sound server, connects a
// capture and a playout element to it and lets go (no stream is opened: no device is in use).
// On a worker thread; true when the DTLS elements exist.
bool warmElements(WarmLevel level, bool soundServer)
{
    if (level != WarmLevel::Certificate) {
        // RTP, Opus, DTLS (OpenSSL is in the process already) and SRTP (libsrtp2 with NSS,
        // ~1.5 MB: NSS's start-up would otherwise fall inside the first call's answer).
        warmFactories({"rtpbin", "rtpjitterbuffer", "rtpsession", "rtpssrcdemux", "rtpptdemux",
                       "rtpfunnel", "rtpstorage", "rtprtxsend", "rtprtxreceive", "rtpulpfecenc",
                       "rtpulpfecdec", "rtpredenc", "rtpreddec", "dtlsenc", "dtlssrtpdemux",
                       "funnel", "queue", "capsfilter", "opusenc", "opusdec", "rtpopuspay",
                       "rtpopusdepay", "valve", "rtpdtmfmux", "rtpdtmfsrc", "rtpdtmfdepay",
                       "volume", "fakesink", "audiotestsrc", "appsrc", "appsink", "clocksync", "dtlssrtpenc",
                       "dtlssrtpdec", "srtpenc", "srtpdec"});
    }
    if (level == WarmLevel::Calls) {
        // webrtcbin and the ICE elements load libnice with GnuTLS, GUPnP, libsoup and their
        // dozen libraries: ~4.5 MB resident that a line without calls need not hold. A call
        // that finds them unloaded pays ~20 ms when it builds its pipeline.
        warmFactories({"webrtcbin", "nicesrc", "nicesink"});
    }
    // The first dtlsdec of the process makes the process's certificate.
    GstElement *dtls = gst_element_factory_make("dtlsdec", nullptr);
    if (dtls)
        gst_object_unref(gst_object_ref_sink(dtls));
    // A call's microphone and speaker talk to the sound server through libpulse directly:
    // loading it here keeps its start-up out of the first call.
    if (level != WarmLevel::Certificate && soundServer)
        pulseLibrary();
    return dtls != nullptr;
}
} // namespace

MediaEngine::MediaEngine(MediaEngineOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_alive(std::make_shared<bool>(true))
{
    GstSupport::ensureInitialized();
    connect(&m_monitor, &AudioDeviceMonitor::changed, this, [this] {
        if (m_deviceChangeCallback)
            m_deviceChangeCallback();
    });
}

MediaEngine::~MediaEngine()
{
    *m_alive = false;
}

void MediaEngine::warmUp()
{
    if (m_warming || m_warm)
        return;
    m_warming = true;
    // The first DTLS element of a process makes the process's certificate (RSA key generation,
    // a few hundred milliseconds): a GStreamer worker thread pays for it.
    warm(0, [this](bool ok) {
        m_warming = false;
        m_warm = ok;
        if (!ok)
            appLogs->w(QStringLiteral("MediaEngine:warmUp: no DTLS element"));
        Q_EMIT warmedUp();
    });
}

void MediaEngine::warmUpLine()
{
    if (m_lineWarming || m_lineWarm || m_callsWarming || m_callsWarm)
        return;
    m_lineWarming = true;
    // A line that registers may get a call any time: the certificate, most elements and the
    // sound server's first connection are readied now; the ICE stack waits for a call.
    warm(1, [this](bool ok) {
        m_lineWarming = false;
        m_lineWarm = ok;
        if (ok && !m_warm) {
            m_warm = true;
            Q_EMIT warmedUp();
        }
        if (!ok)
            appLogs->w(QStringLiteral("MediaEngine:warmUpLine: no DTLS element"));
        malloc_trim(0);
        Q_EMIT lineWarmedUp();
    });
}

void MediaEngine::warmUpCalls()
{
    if (m_callsWarming || m_callsWarm)
        return;
    m_callsWarming = true;
    // What the line's warm-up left out: webrtcbin and the ICE stack (libnice with its TLS and
    // UPnP libraries), which the first call would otherwise load inside its offer or answer. It
    // costs some megabytes of loaded code, so it waits until a call is near.
    warm(2, [this](bool ok) {
        m_callsWarming = false;
        m_callsWarm = ok;
        if (ok && !m_warm) {
            m_warm = true;
            Q_EMIT warmedUp();
        }
        if (!ok)
            appLogs->w(QStringLiteral("MediaEngine:warmUpCalls: no DTLS element"));
        // The trial elements and the plugin loading left freed heap behind: back to the system.
        malloc_trim(0);
        Q_EMIT callsWarmedUp();
    });
}

void MediaEngine::warm(int level, std::function<void(bool)> then)
{
    GstElement *carrier = gst_bin_new(nullptr);
    gst_object_ref_sink(carrier);
    const bool soundServer = m_options.inputToneHz <= 0 || !m_options.discardOutput;
    std::weak_ptr<bool> alive = m_alive;
    QPointer<MediaEngine> self = this;
    auto *work = new Warming{static_cast<WarmLevel>(level), soundServer, {}};
    work->done = [self, alive, then = std::move(then)](bool ok) {
        GstSupport::postToLoop([self, alive, then, ok] {
            if (alive.lock() && self)
                then(ok);
        });
    };
    gst_element_call_async(
        carrier,
        [](GstElement *, gpointer data) {
            auto *w = static_cast<Warming *>(data);
            w->done(warmElements(w->level, w->soundServer));
        },
        work, [](gpointer data) { delete static_cast<Warming *>(data); });
    gst_object_unref(carrier);
}

QCoro::Task<QList<MediaDeviceInfo>> MediaEngine::enumerateDevices()
{
    if (!m_monitor.ensureStarted())
        throw MediaError("the audio device monitor cannot run");
    co_return m_monitor.devices();
}

QCoro::Task<> MediaEngine::getUserMedia(QVariantMap constraints)
{
    if (!constraints.value(QStringLiteral("audio")).toBool())
        throw MediaError("the test opening asks for audio");
    if (constraints.value(QStringLiteral("video")).toBool())
        throw MediaError("video is not supported");
    if (m_options.inputToneHz > 0)
        co_return;

    GstSupport::ensureInitialized();
    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstElement *source = GstSupport::make("pulsesrc");
    GstElement *sink = GstSupport::make("fakesink");
    gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
    gst_element_link(source, sink);
    if (!m_input.isEmpty())
        g_object_set(source, "device", m_input.toUtf8().constData(), nullptr);
    GstStructure *props = gst_structure_new("props", "media.role", G_TYPE_STRING, "phone", nullptr);
    g_object_set(source, "stream-properties", props, nullptr);
    gst_structure_free(props);

    // The first buffer proves the microphone gives sound; an error proves it does not.
    struct Probe
    {
        LoopCompletion<bool> completion;
    };
    auto probe = std::make_shared<Probe>();
    using Weak = std::weak_ptr<Probe>;
    GstPad *pad = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *, gpointer data) {
            GstSupport::postToLoop([weak = *static_cast<Weak *>(data)] {
                if (auto p = weak.lock())
                    p->completion.resolve(true);
            });
            return GST_PAD_PROBE_REMOVE;
        },
        new Weak(probe), [](gpointer data) { delete static_cast<Weak *>(data); });
    gst_object_unref(pad);
    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(
        bus,
        [](GstBus *, GstMessage *message, gpointer data) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError *error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                const QString text = GstSupport::errorText(error, QStringLiteral("error"));
                g_clear_error(&error);
                GstSupport::postToLoop([weak = *static_cast<Weak *>(data), text] {
                    if (auto p = weak.lock())
                        p->completion.reject(text);
                });
            }
            // A sync handler that drops a message owns it.
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        new Weak(probe), [](gpointer data) { delete static_cast<Weak *>(data); });

    struct Release
    {
        GstElement *pipeline;
        GstBus *bus;
        ~Release()
        {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
            gst_object_unref(pipeline);
        }
    } release{pipeline, bus};

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        probe->completion.reject(QStringLiteral("the microphone cannot be opened"));
    co_await probe->completion.wait(kTestOpeningTimeout,
                                    QStringLiteral("the microphone gave no sound"));
}

QCoro::Task<> MediaEngine::selectAudioInput(QVariantMap arguments)
{
    return select(std::move(arguments), QStringLiteral("audioinput"));
}

QCoro::Task<> MediaEngine::selectAudioOutput(QVariantMap arguments)
{
    return select(std::move(arguments), QStringLiteral("audiooutput"));
}

QCoro::Task<> MediaEngine::select(QVariantMap arguments, QString kind)
{
    const QString id = arguments.value(QStringLiteral("deviceId")).toString();
    if (id.isEmpty())
        throw MediaError("no deviceId given");
    if (!m_monitor.ensureStarted())
        throw MediaError("the audio device monitor cannot run");
    if (!m_monitor.contains(id, kind))
        throw MediaError(QString(u"no such " + kind + u" device: " + id).toStdString());
    const bool input = kind == u"audioinput";
    (input ? m_input : m_output) = id;
    for (const QPointer<WebRtcMediaSession> &session : liveSessions()) {
        if (input)
            session->setInputDevice(id);
        else
            session->setOutputDevice(id);
    }
    co_return;
}

void MediaEngine::setDeviceChangeCallback(std::function<void()> callback)
{
    m_deviceChangeCallback = std::move(callback);
    // Changes are only seen while the monitor runs.
    if (m_deviceChangeCallback)
        m_monitor.ensureStarted();
}

std::unique_ptr<MediaSession> MediaEngine::create(const MediaSessionOptions &options)
{
    return createSession(options);
}

std::unique_ptr<WebRtcMediaSession> MediaEngine::createSession(const MediaSessionOptions &options)
{
    // What the call has not found loaded yet (SRTP is first used when the answer is applied)
    // loads on a worker thread while it sets up.
    warmUpCalls();
    auto session = std::make_unique<WebRtcMediaSession>(
        WebRtcMediaSession::Config{options, m_options, m_input, m_output});
    liveSessions(); // drops the ended calls, so the list does not grow with every call
    m_sessions.append(QPointer<WebRtcMediaSession>(session.get()));
    return session;
}

QList<QPointer<WebRtcMediaSession>> MediaEngine::liveSessions()
{
    m_sessions.removeIf(
        [](const QPointer<WebRtcMediaSession> &s) { return s.isNull() || s->isClosed(); });
    return m_sessions;
}
