#include "webrtc_media_session.h"

#include "async/detach.h"
#include "dtls_fingerprint.h"
#include "gst_support.h"
#include "pulse_call_audio.h"
#include "logging/app_logs.h"
#include "pulse_stream_mover.h"
#include "runtime_library.h"
#include "sdp_document.h"

#include <QRandomGenerator>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <malloc.h>
#include <mutex>
#include <nice/agent.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The few libnice functions a session calls, opened on first use (webrtcbin's ICE plugin has
// loaded libnice by then), so that libnice and its UPnP and HTTP libraries do not load at start.
struct NiceLibrary
{
    decltype(&::nice_address_new) address_new = nullptr;
    decltype(&::nice_address_set_from_string) address_set_from_string = nullptr;
    decltype(&::nice_agent_add_local_address) agent_add_local_address = nullptr;
    decltype(&::nice_address_free) address_free = nullptr;
};

const NiceLibrary *niceLibrary()
{
    static const NiceLibrary *const library = []() -> const NiceLibrary * {
        static NiceLibrary l;
        const bool ok = RuntimeLibrary::open(
            "libnice.so.10",
            {runtimeSymbol("nice_address_new", l.address_new),
             runtimeSymbol("nice_address_set_from_string", l.address_set_from_string),
             runtimeSymbol("nice_agent_add_local_address", l.agent_add_local_address),
             runtimeSymbol("nice_address_free", l.address_free)});
        return ok ? &l : nullptr;
    }();
    return library;
}

constexpr int kOfferOpusPt = 111;
constexpr int kOfferDtmfPt = 101;
constexpr int kOpusRate = 48000;
constexpr auto kStepTimeout = 5s;
constexpr auto kCaptureTimeout = 5s;

qint64 monotonicNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Keeps the first time a step was reached.
void stampOnce(std::atomic<qint64> &at)
{
    if (at.load(std::memory_order_relaxed) != 0)
        return;
    qint64 none = 0;
    at.compare_exchange_strong(none, monotonicNow());
}

std::atomic<int> pipelinesAlive{0};

int toneNumber(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c == u'*')
        return 10;
    if (c == u'#')
        return 11;
    const QChar upper = c.toUpper();
    if (upper >= u'A' && upper <= u'D')
        return 12 + (upper.unicode() - u'A');
    return -1;
}

QString toneName(int number)
{
    if (number >= 0 && number <= 9)
        return QString::number(number);
    if (number == 10)
        return QStringLiteral("*");
    if (number == 11)
        return QStringLiteral("#");
    if (number >= 12 && number <= 15)
        return QString(QChar(u'A' + (number - 12)));
    return {};
}

void setIfPresent(gpointer object, const char *property, auto value)
{
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(object), property))
        g_object_set(object, property, value, nullptr);
}

} // namespace

// What the session shares with GStreamer's threads. Only this object (through weak references) is
// ever reached from those threads; owner is read on the loop only.
struct WebRtcMediaSession::Shared
{
    WebRtcMediaSession *owner = nullptr;
    bool discardOutput = false;

    std::mutex mutex;
    bool tearingDown = false;       // guarded
    bool playOpen = false;          // guarded
    QString lastError;              // guarded
    GstElement *playGate = nullptr; // guarded, own reference
    // The call's sound server streams; guarded, cleared before they are stopped.
    PulseCallAudio *audio = nullptr;

    std::atomic<quint64> sent{0};
    std::atomic<quint64> received{0};
    std::atomic<quint64> decoded{0};
    std::atomic<bool> firstAudio{false};

    // Steps reached on GStreamer's threads (see Timeline).
    std::atomic<qint64> captureReady{0};
    std::atomic<qint64> firstCaptured{0};
    std::atomic<qint64> iceConnected{0};
    std::atomic<qint64> dtlsConnected{0};
    std::atomic<qint64> firstSent{0};
    std::atomic<qint64> firstReceived{0};
    std::atomic<qint64> firstDecoded{0};

    ~Shared()
    {
        if (playGate)
            gst_object_unref(playGate);
    }
};

// The C callbacks GStreamer calls on its threads. Each one takes what it needs from the call
// and posts it to the loop.
struct WebRtcMediaSession::Callbacks
{
    using Weak = std::weak_ptr<Shared>;

    static Weak *weakOf(gpointer data) { return static_cast<Weak *>(data); }
    static void freeWeak(gpointer data, GClosure *) { delete weakOf(data); }
    static void freeWeakData(gpointer data) { delete weakOf(data); }

    template<typename F>
    static void post(const Weak &weak, F f)
    {
        GstSupport::postToLoop([weak, f = std::move(f)]() mutable {
            if (auto shared = weak.lock(); shared && shared->owner)
                f(*shared->owner);
        });
    }

    struct Step
    {
        Weak weak;
        quint64 id;
    };

    static void onPromise(GstPromise *promise, gpointer data)
    {
        const Step *step = static_cast<Step *>(data);
        bool ok = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
        QString result = ok ? QString() : QStringLiteral("webrtcbin gave no answer");
        if (const GstStructure *reply = ok ? gst_promise_get_reply(promise) : nullptr) {
            if (gst_structure_has_field_typed(reply, "error", G_TYPE_ERROR)) {
                GError *error = nullptr;
                gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
                ok = false;
                result = GstSupport::errorText(error, QStringLiteral("webrtcbin failed"));
                g_clear_error(&error);
            }
            for (const char *field : {"offer", "answer"}) {
                if (!ok
                    || !gst_structure_has_field_typed(reply, field,
                                                      GST_TYPE_WEBRTC_SESSION_DESCRIPTION))
                    continue;
                GstWebRTCSessionDescription *desc = nullptr;
                gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc,
                                  nullptr);
                if (desc) {
                    gchar *text = gst_sdp_message_as_text(desc->sdp);
                    result = QString::fromUtf8(text);
                    g_free(text);
                    gst_webrtc_session_description_free(desc);
                }
            }
        }
        post(step->weak,
             [id = step->id, ok, result](WebRtcMediaSession &s) { s.onStep(id, ok, result); });
    }
    static void freeStep(gpointer data) { delete static_cast<Step *>(data); }

    static void onGathering(GObject *webrtc, GParamSpec *, gpointer data)
    {
        GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
        g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
        post(*weakOf(data), [state](WebRtcMediaSession &s) { s.onGatheringState(int(state)); });
    }

    static void onIceConnection(GObject *webrtc, GParamSpec *, gpointer data)
    {
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "ice-connection-state", &state, nullptr);
        if (state == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED
            || state == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED)
            if (auto shared = weakOf(data)->lock())
                stampOnce(shared->iceConnected);
        post(*weakOf(data), [state](WebRtcMediaSession &s) { s.onIceState(int(state)); });
    }

    static void onSinkCaps(GObject *pad, GParamSpec *, gpointer data)
    {
        GstCaps *caps = gst_pad_get_current_caps(GST_PAD(pad));
        if (!caps)
            return;
        gst_caps_unref(caps);
        if (auto shared = weakOf(data)->lock())
            stampOnce(shared->captureReady);
        post(*weakOf(data), [](WebRtcMediaSession &s) { s.onCaps(); });
    }

    // The transport does not announce the peer's certificate; it is read once the handshake is
    // done (the handshake itself accepts any certificate).
    static void onDtlsState(GObject *transport, GParamSpec *, gpointer data)
    {
        GstWebRTCDTLSTransportState state = GST_WEBRTC_DTLS_TRANSPORT_STATE_NEW;
        g_object_get(transport, "state", &state, nullptr);
        if (state == GST_WEBRTC_DTLS_TRANSPORT_STATE_FAILED) {
            post(*weakOf(data),
                 [](WebRtcMediaSession &s) { s.fail(QStringLiteral("DTLS failed")); });
            return;
        }
        if (state != GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED)
            return;
        if (auto shared = weakOf(data)->lock())
            stampOnce(shared->dtlsConnected);
        gchar *pem = nullptr;
        g_object_get(transport, "remote-certificate", &pem, nullptr);
        const QString text = QString::fromUtf8(pem);
        g_free(pem);
        post(*weakOf(data), [text](WebRtcMediaSession &s) { s.onRemoteCertificate(text); });
    }

    static GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data)
    {
        const Weak &weak = *weakOf(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError *error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            const QString text = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)))
                                 + u": " + GstSupport::errorText(error, QStringLiteral("error"));
            g_clear_error(&error);
            if (auto shared = weak.lock()) {
                std::lock_guard lock(shared->mutex);
                shared->lastError = text;
            }
            post(weak, [text](WebRtcMediaSession &s) { s.onBusError(text); });
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
            const GstStructure *s = gst_message_get_structure(message);
            if (s && gst_structure_has_name(s, "dtmf-event")) {
                int number = -1;
                gboolean start = TRUE;
                gst_structure_get_int(s, "number", &number);
                if (gst_structure_has_field(s, "start"))
                    gst_structure_get_boolean(s, "start", &start);
                if (start && number >= 0)
                    post(weak, [number](WebRtcMediaSession &ss) { ss.onDtmfEvent(number); });
            }
        }
        // A sync handler that drops a message owns it; a message kept alive keeps its source
        // element, and so the whole pipeline, alive.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    // rtpdtmfmux forwards the caps of whichever input spoke last; webrtcbin must only ever see
    // the audio codec's caps, or it offers key tones alone. The key-tone packets pass.
    static GstPadProbeReturn dropToneCaps(GstPad *, GstPadProbeInfo *info, gpointer)
    {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
            return GST_PAD_PROBE_OK;
        GstCaps *caps = nullptr;
        gst_event_parse_caps(event, &caps);
        const GstStructure *s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
        const char *name = s ? gst_structure_get_string(s, "encoding-name") : nullptr;
        return g_strcmp0(name, "TELEPHONE-EVENT") == 0 ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    }

    // webrtcbin asks the send path what it will give; the mux would answer with whichever
    // input it asks (key tones included), so the send path answers with the codec's caps.
    static GstPadProbeReturn answerCapsQuery(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
        if (GST_QUERY_TYPE(query) != GST_QUERY_CAPS)
            return GST_PAD_PROBE_OK;
        auto *preferred = static_cast<GstCaps *>(data);
        GstCaps *filter = nullptr;
        gst_query_parse_caps(query, &filter);
        GstCaps *result = filter ? gst_caps_intersect_full(filter, preferred,
                                                           GST_CAPS_INTERSECT_FIRST)
                                 : gst_caps_copy(preferred);
        gst_query_set_caps_result(query, result);
        gst_caps_unref(result);
        return GST_PAD_PROBE_HANDLED;
    }

    // The microphone's first audio: the capture works (see m_captureWatch).
    static GstPadProbeReturn firstCapture(GstPad *, GstPadProbeInfo *, gpointer data)
    {
        const Weak &weak = *weakOf(data);
        if (auto shared = weak.lock()) {
            stampOnce(shared->firstCaptured);
            post(weak, [](WebRtcMediaSession &s) { s.onCaptured(); });
        }
        return GST_PAD_PROBE_REMOVE;
    }

    static GstPadProbeReturn countSent(GstPad *, GstPadProbeInfo *, gpointer data)
    {
        if (auto shared = weakOf(data)->lock()) {
            ++shared->sent;
            stampOnce(shared->firstSent);
        }
        return GST_PAD_PROBE_OK;
    }

    static GstPadProbeReturn countReceived(GstPad *, GstPadProbeInfo *, gpointer data)
    {
        if (auto shared = weakOf(data)->lock()) {
            ++shared->received;
            stampOnce(shared->firstReceived);
        }
        return GST_PAD_PROBE_OK;
    }

    static GstPadProbeReturn countDecoded(GstPad *, GstPadProbeInfo *, gpointer data)
    {
        const Weak &weak = *weakOf(data);
        if (auto shared = weak.lock()) {
            ++shared->decoded;
            stampOnce(shared->firstDecoded);
            if (!shared->firstAudio.exchange(true))
                post(weak, [](WebRtcMediaSession &s) { s.onFirstAudio(); });
        }
        return GST_PAD_PROBE_OK;
    }

    static void addProbe(GstElement *element, const char *pad, GstPadProbeType type,
                         GstPadProbeCallback callback, const Weak &weak)
    {
        GstPad *p = gst_element_get_static_pad(element, pad);
        gst_pad_add_probe(p, type, callback, new Weak(weak), freeWeakData);
        gst_object_unref(p);
    }

    // The element the peer's audio plays into; called with the shared mutex held. The playout
    // stream opens at the sound server once the loop hears of it, the audio queued meanwhile.
    static GstElement *makePlayout(Shared &shared, const Weak &weak)
    {
        if (shared.discardOutput || !shared.audio) {
            GstElement *sink = gst_element_factory_make("fakesink", nullptr);
            if (sink)
                g_object_set(sink, "async", FALSE, "sync", TRUE, nullptr);
            return sink;
        }
        GstElement *sink = PulseCallAudio::makeSink({});
        shared.audio->attachSink(sink);
        post(weak, [](WebRtcMediaSession &s) {
            if (s.m_audio)
                s.m_audio->openPlayout();
        });
        return sink;
    }

    // The jitter buffer holds a stream's first packet for its whole latency, or (fast start)
    // until the next packet is there: 20 ms. Its first packet goes with no latency; the latency
    // the buffer was given is back before that packet leaves it, for every later gap.
    static GstPadProbeReturn firstPacketIn(GstPad *pad, GstPadProbeInfo *, gpointer)
    {
        GstElement *buffer = gst_pad_get_parent_element(pad);
        if (buffer) {
            guint latency = 0;
            g_object_get(buffer, "latency", &latency, nullptr);
            g_object_set_data(G_OBJECT(buffer), "tpx-latency", GUINT_TO_POINTER(latency + 1));
            g_object_set(buffer, "latency", guint(0), nullptr);
            gst_object_unref(buffer);
        }
        return GST_PAD_PROBE_REMOVE;
    }
    static GstPadProbeReturn firstPacketOut(GstPad *pad, GstPadProbeInfo *, gpointer)
    {
        GstElement *buffer = gst_pad_get_parent_element(pad);
        if (buffer) {
            const guint stored
                = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(buffer), "tpx-latency"));
            if (stored > 0)
                g_object_set(buffer, "latency", stored - 1, nullptr);
            gst_object_unref(buffer);
        }
        return GST_PAD_PROBE_REMOVE;
    }

    static void onElementAdded(GstBin *, GstBin *parent, GstElement *element, gpointer)
    {
        GstElementFactory *factory = gst_element_get_factory(element);
        // webrtcbin paces each input to the clock, for inputs that are not live. The send path
        // is live (the microphone paces it), so each packet's clock wait only ever finds it
        // late: the wait, a clock read per packet, is skipped.
        GstElementFactory *parentFactory
            = parent ? gst_element_get_factory(GST_ELEMENT(parent)) : nullptr;
        if (factory && parentFactory && g_strcmp0(GST_OBJECT_NAME(factory), "clocksync") == 0
            && g_strcmp0(GST_OBJECT_NAME(parentFactory), "webrtcbin") == 0)
            g_object_set(element, "sync", FALSE, nullptr);
        if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "rtpjitterbuffer") == 0) {
            setIfPresent(element, "faststart-min-packets", guint(1));
            const std::pair<const char *, GstPadProbeCallback> probes[]
                = {{"sink", firstPacketIn}, {"src", firstPacketOut}};
            for (const auto &[name, probe] : probes) {
                if (GstPad *p = gst_element_get_static_pad(element, name)) {
                    gst_pad_add_probe(p, GST_PAD_PROBE_TYPE_BUFFER, probe, nullptr, nullptr);
                    gst_object_unref(p);
                }
            }
        }
        // A new sender is otherwise held on probation until its second packet (20 ms more to
        // the first audio); the SRTP layer already vouches for every packet of the call.
        if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "rtpsession") == 0)
            setIfPresent(element, "probation", guint(0));
    }

    // A stream of the peer appeared: decode and play it (audio) or read its key tones.
    static void onPadAdded(GstElement *webrtc, GstPad *pad, gpointer data)
    {
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
            return;
        const Weak &weak = *weakOf(data);
        auto shared = weak.lock();
        if (!shared)
            return;
        GstCaps *caps = gst_pad_get_current_caps(pad);
        if (!caps)
            caps = gst_pad_query_caps(pad, nullptr);
        const GstStructure *s
            = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
        const QString encoding
            = QString::fromUtf8(s ? gst_structure_get_string(s, "encoding-name") : nullptr);
        if (caps)
            gst_caps_unref(caps);

        std::lock_guard lock(shared->mutex);
        if (shared->tearingDown)
            return;
        auto *pipeline = GST_BIN(gst_element_get_parent(webrtc));
        if (!pipeline)
            return;
        std::vector<GstElement *> chain;
        auto make = [&chain](const char *factory) {
            GstElement *e = gst_element_factory_make(factory, nullptr);
            if (e)
                chain.push_back(e);
            return e;
        };
        bool complete = true;
        if (encoding.compare(u"TELEPHONE-EVENT", Qt::CaseInsensitive) == 0) {
            complete = make("rtpdtmfdepay") && make("fakesink");
        } else if (encoding.compare(u"OPUS", Qt::CaseInsensitive) == 0) {
            // The decoder's output (48 kHz, 16-bit) goes to the sound server as it is: the server
            // converts to the device's format, so no conversion element runs per packet here.
            complete = make("rtpopusdepay") && make("opusdec") && make("volume");
            GstElement *playout = complete ? makePlayout(*shared, weak) : nullptr;
            if (playout)
                chain.push_back(playout);
            complete = complete && playout;
            if (complete) {
                GstElement *decoder = chain[1];
                GstElement *gate = chain[2];
                g_object_set(decoder, "plc", TRUE, nullptr);
                g_object_set(gate, "mute", !shared->playOpen, nullptr);
                shared->playGate = GST_ELEMENT(gst_object_ref(gate));
                gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countReceived, new Weak(weak),
                                  freeWeakData);
                addProbe(decoder, "src", GST_PAD_PROBE_TYPE_BUFFER, countDecoded, weak);
            }
        } else {
            complete = make("fakesink");
        }
        GstElement *last = chain.empty() ? nullptr : chain.back();
        if (last && g_object_class_find_property(G_OBJECT_GET_CLASS(last), "async"))
            g_object_set(last, "async", FALSE, nullptr);
        if (!complete) {
            for (GstElement *e : chain)
                gst_object_unref(gst_object_ref_sink(e));
            gst_object_unref(pipeline);
            return;
        }
        for (GstElement *e : chain)
            gst_bin_add(pipeline, e);
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            gst_element_link(chain[i], chain[i + 1]);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            gst_element_sync_state_with_parent(*it);
        GstPad *sinkPad = gst_element_get_static_pad(chain.front(), "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
        gst_object_unref(pipeline);
    }
};

WebRtcMediaSession::WebRtcMediaSession(Config config, QObject *parent)
    : MediaSession(parent)
    , m_config(std::move(config))
    , m_alive(std::make_shared<bool>(true))
    , m_streamTag(QUuid::createUuid().toByteArray(QUuid::WithoutBraces))
{
    m_toneTimer.setSingleShot(true);
    connect(&m_toneTimer, &QTimer::timeout, this, &WebRtcMediaSession::sendNextTone);
    m_captureWatch.setSingleShot(true);
    connect(&m_captureWatch, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("the microphone gave no audio")); });
}

WebRtcMediaSession::~WebRtcMediaSession()
{
    *m_alive = false;
    close();
}

void WebRtcMediaSession::ensureOpen(const std::shared_ptr<bool> &alive,
                                    const WebRtcMediaSession *self)
{
    if (!*alive || self->m_closed)
        throw MediaError("the media session is closed");
}

// ---- offers and answers ------------------------------------------------------------------

void WebRtcMediaSession::ensureUsable() const
{
    if (m_closed)
        throw MediaError("the media session is closed");
    if (m_failed)
        throw MediaError(QString(u"the media failed: " + m_failReason).toStdString());
}

QCoro::Task<QString> WebRtcMediaSession::createOffer(Direction direction)
{
    ensureUsable();
    if (m_phase == Phase::Negotiating)
        throw MediaError("another offer or answer is being made");
    if (!m_established) {
        if (m_phase != Phase::Idle)
            throw MediaError("an offer is already waiting for its answer");
        co_return co_await firstOffer(direction);
    }
    // A re-offer of the running call (hold, resume, refresh): the same transport, re-issued.
    m_localSdp = SdpAdapter::revise(m_localSdp, direction, QStringLiteral("actpass"));
    m_pendingDirection = direction;
    m_phase = Phase::OfferSent;
    co_return QString(m_localSdp); // a copy: QCoro 0.8 moves from an lvalue given to co_return
}

QCoro::Task<QString> WebRtcMediaSession::firstOffer(Direction direction)
{
    auto alive = m_alive;
    m_phase = Phase::Negotiating;
    m_timeline = Timeline{};
    m_timeline.started = monotonicNow();
    try {
        buildPipeline({kOfferOpusPt, QStringLiteral("OPUS"), kOpusRate},
                      {kOfferDtmfPt, QStringLiteral("telephone-event"), kOpusRate});
        m_timeline.pipelineBuilt = monotonicNow();
        startPipeline();
        ensureOpen(alive, this);
        QString offer = co_await runStep(QStringLiteral("create-offer"), {}, true);
        ensureOpen(alive, this);
        m_timeline.described = monotonicNow();
        offer = SdpAdapter::withTelephoneEvent(offer, kOfferDtmfPt, kOpusRate);
        co_await runStep(QStringLiteral("set-local-description"), offer, true);
        ensureOpen(alive, this);
        const QString local = co_await gatheredLocalDescription();
        ensureOpen(alive, this);
        m_timeline.gathered = monotonicNow();
        SdpAdapter::ToPeerOptions options;
        options.direction = direction;
        m_localSdp = SdpAdapter::toPeer(local, options);
        m_localMid = SdpDocument::parse(m_localSdp)
                         .attribute(0, QStringLiteral("mid"))
                         .value_or(QString());
    } catch (...) {
        if (*alive && !m_closed) {
            teardown();
            m_phase = Phase::Idle;
            m_failed = false;
        }
        throw;
    }
    m_pendingDirection = direction;
    m_phase = Phase::OfferSent;
    co_return QString(m_localSdp); // a copy: QCoro 0.8 moves from an lvalue given to co_return
}

QCoro::Task<> WebRtcMediaSession::setRemoteAnswer(QString sdp)
{
    auto alive = m_alive;
    ensureUsable();
    if (m_phase != Phase::OfferSent)
        throw MediaError("no offer is waiting for an answer");
    const Direction wanted = m_pendingDirection;
    SdpAdapter::AudioFacts facts;
    try {
        facts = SdpAdapter::read(sdp);
        if (!DtlsFingerprint::parse(facts.fingerprint))
            throw MediaError("the answer has no usable DTLS fingerprint");
    } catch (...) {
        if (m_established)
            m_phase = Phase::Stable;
        throw;
    }
    if (m_established) {
        if (facts.iceUfrag != m_remote.iceUfrag || facts.icePwd != m_remote.icePwd
            || facts.fingerprint.compare(m_remote.fingerprint, Qt::CaseInsensitive) != 0) {
            m_phase = Phase::Stable;
            throw MediaError("the peer moved its media in an answer to a re-offer");
        }
        commit(facts, wanted, wanted);
        co_return;
    }
    if (!facts.opus.isValid() || facts.opus.payloadType != kOfferOpusPt) {
        fail(QStringLiteral("the answer has no Opus"));
        throw MediaError("the answer has no Opus");
    }
    m_phase = Phase::Negotiating;
    const auto forWebrtcbin = SdpAdapter::toWebrtcbin(sdp, m_localMid);
    try {
        // As on the answering side: webrtcbin links its send pad to the transport only if the
        // pad had its caps when the description is applied. Applied earlier, the pad stays
        // blocked for the whole call: nothing is sent, and the first key-tone packet stalls in
        // it. The caps are given at the start (primeSendCaps), so this is one loop pass.
        co_await m_capsReady.wait(kCaptureTimeout, QStringLiteral("the send path has no caps"));
        ensureOpen(alive, this);
        co_await runStep(QStringLiteral("set-remote-description"), forWebrtcbin.sdp, false);
    } catch (...) {
        if (*alive && !m_closed)
            m_phase = Phase::OfferSent;
        throw;
    }
    ensureOpen(alive, this);
    m_timeline.remoteSet = monotonicNow();
    m_remoteMediaCount = SdpDocument::parse(sdp).mediaCount();
    m_dtmfCodec = facts.telephoneEvent.payloadType == kOfferDtmfPt ? facts.telephoneEvent
                                                                   : SdpAdapter::Codec{};
    // We offered actpass; the answer took one role and left us the other, for the whole call.
    m_localRole = facts.setup == u"passive" ? QStringLiteral("active") : QStringLiteral("passive");
    m_established = true;
    commit(facts, wanted, wanted);
    watchDtls();
}

QCoro::Task<QString> WebRtcMediaSession::createAnswer(QString remoteOffer, Direction direction)
{
    ensureUsable();
    if (m_phase == Phase::Negotiating)
        throw MediaError("another offer or answer is being made");
    if (!m_established)
        co_return co_await firstAnswer(remoteOffer, direction);

    const SdpAdapter::AudioFacts facts = SdpAdapter::read(remoteOffer);
    if (!DtlsFingerprint::parse(facts.fingerprint))
        throw MediaError("the offer has no usable DTLS fingerprint");
    if (facts.iceUfrag != m_remote.iceUfrag || facts.icePwd != m_remote.icePwd
        || facts.fingerprint.compare(m_remote.fingerprint, Qt::CaseInsensitive) != 0) {
        // The peer moved its media (a new ICE session or DTLS association): start the media over.
        appLogs->d(QStringLiteral("WebRtcMediaSession:createAnswer: the peer restarts its media"));
        teardown();
        m_established = false;
        m_verified = false;
        m_phase = Phase::Idle;
        updateGates();
        co_return co_await firstAnswer(remoteOffer, direction);
    }
    if (SdpDocument::parse(remoteOffer).mediaCount() != m_remoteMediaCount)
        throw MediaError("a re-offer that changes the media streams is not supported");
    const Direction local = SdpAdapter::answerDirection(facts.direction, direction);
    m_localSdp = SdpAdapter::revise(m_localSdp, local, establishedDtlsRole());
    commit(facts, local, direction);
    co_return QString(m_localSdp); // a copy: QCoro 0.8 moves from an lvalue given to co_return
}

QCoro::Task<QString> WebRtcMediaSession::firstAnswer(QString remoteOffer, Direction wanted)
{
    auto alive = m_alive;
    const SdpAdapter::AudioFacts facts = SdpAdapter::read(remoteOffer);
    if (!facts.opus.isValid())
        throw MediaError("no codec in common: the offer has no Opus");
    if (!DtlsFingerprint::parse(facts.fingerprint))
        throw MediaError("the offer has no usable DTLS fingerprint");
    const auto forWebrtcbin = SdpAdapter::toWebrtcbin(remoteOffer, QStringLiteral("0"));
    const Direction local = SdpAdapter::answerDirection(facts.direction, wanted);
    const SdpAdapter::Codec dtmf = facts.telephoneEvent.isValid()
                                       ? facts.telephoneEvent
                                       : SdpAdapter::Codec{kOfferDtmfPt, {}, kOpusRate};
    m_phase = Phase::Negotiating;
    m_timeline = Timeline{};
    m_timeline.started = monotonicNow();
    try {
        buildPipeline(facts.opus, dtmf);
        m_timeline.pipelineBuilt = monotonicNow();
        startPipeline();
        // webrtcbin can lose the send path's first caps when they arrive while it applies the
        // descriptions (the send path then stays silent): the caps are there first, on this
        // side before the remote offer, on the offering side before the answer (primeSendCaps).
        co_await m_capsReady.wait(kCaptureTimeout, QStringLiteral("the send path has no caps"));
        ensureOpen(alive, this);
        co_await runStep(QStringLiteral("set-remote-description"), forWebrtcbin.sdp, true);
        ensureOpen(alive, this);
        m_timeline.remoteSet = monotonicNow();
        QString answer = co_await runStep(QStringLiteral("create-answer"), {}, false);
        ensureOpen(alive, this);
        m_timeline.described = monotonicNow();
        if (facts.telephoneEvent.isValid())
            answer = SdpAdapter::withTelephoneEvent(answer, facts.telephoneEvent.payloadType,
                                                    facts.telephoneEvent.clockRate);
        co_await runStep(QStringLiteral("set-local-description"), answer, false);
        ensureOpen(alive, this);
        const QString gathered = co_await gatheredLocalDescription();
        ensureOpen(alive, this);
        m_timeline.gathered = monotonicNow();
        SdpAdapter::ToPeerOptions options;
        options.direction = local;
        options.isAnswer = true;
        options.keepMid = forWebrtcbin.peerHasMid;
        options.rejected = forWebrtcbin.rejected;
        m_localSdp = SdpAdapter::toPeer(gathered, options);
        m_localRole = SdpAdapter::read(m_localSdp).setup;
    } catch (...) {
        if (*alive && !m_closed) {
            teardown();
            m_phase = Phase::Idle;
            m_failed = false;
        }
        throw;
    }
    m_remoteMediaCount = SdpDocument::parse(remoteOffer).mediaCount();
    m_dtmfCodec = facts.telephoneEvent;
    m_established = true;
    commit(facts, local, wanted);
    watchDtls();
    co_return QString(m_localSdp); // a copy: QCoro 0.8 moves from an lvalue given to co_return
}

QString WebRtcMediaSession::establishedDtlsRole() const
{
    return m_localRole;
}

void WebRtcMediaSession::commit(const SdpAdapter::AudioFacts &remote, Direction local,
                                Direction wanted)
{
    m_remote = remote;
    m_localDirection = local;
    m_wanted = wanted;
    m_phase = Phase::Stable;
    updateGates();
}

// ---- the pipeline ------------------------------------------------------------------------

void WebRtcMediaSession::buildPipeline(const SdpAdapter::Codec &audio,
                                       const SdpAdapter::Codec &dtmf)
{
    GstSupport::ensureInitialized();
    teardown();
    m_shared = std::make_shared<Shared>();
    m_shared->owner = this;
    m_shared->discardOutput = m_config.engine.discardOutput;
    const Callbacks::Weak weak = m_shared;

    GstElement *pipeline = gst_pipeline_new(nullptr);
    ++pipelinesAlive;
    g_object_weak_ref(
        G_OBJECT(pipeline), [](gpointer, GObject *) { --pipelinesAlive; }, nullptr);
    auto add = [pipeline](const char *factory) {
        GstElement *e = GstSupport::make(factory);
        gst_bin_add(GST_BIN(pipeline), e);
        return e;
    };
    try {
        const bool tone = m_config.engine.inputToneHz > 0;
        GstElement *source = nullptr;
        GstElement *rawCaps = nullptr;
        if (tone) {
            source = add("audiotestsrc");
            g_object_set(source, "is-live", TRUE, "freq", m_config.engine.inputToneHz, "volume",
                         0.3, "samplesperbuffer", 960, nullptr);
            gst_util_set_object_arg(G_OBJECT(source), "wave", "sine");
            rawCaps = add("capsfilter");
            GstCaps *caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE",
                                                "layout", G_TYPE_STRING, "interleaved", "rate",
                                                G_TYPE_INT, kOpusRate, "channels", G_TYPE_INT, 1,
                                                nullptr);
            g_object_set(rawCaps, "caps", caps, nullptr);
            gst_caps_unref(caps);
        } else {
            // The encoder's own format (48 kHz mono 16-bit) in 20 ms frames, straight from the
            // sound server, which converts whatever the device gives (it does so anyway for every
            // stream): no conversion, resampling or reading thread runs here.
            source = PulseCallAudio::makeSource({}, "microphone");
            gst_bin_add(GST_BIN(pipeline), source);
        }
        if (!tone || !m_config.engine.discardOutput) {
            // The call's microphone and speaker: one connection to the sound server, made while
            // the call is negotiated (no stream until then, and the playout's with the peer's
            // first audio: no device is in use before).
            PulseCallAudio::Options audio;
            audio.inputDevice = m_config.inputDevice;
            audio.outputDevice = m_config.outputDevice;
            audio.streamTag = m_streamTag;
            audio.capture = !tone;
            m_audio = std::make_unique<PulseCallAudio>(
                tone ? nullptr : source, audio, [weak](const QString &reason) {
                    Callbacks::post(weak, [reason](WebRtcMediaSession &s) { s.fail(reason); });
                });
            std::lock_guard lock(m_shared->mutex);
            m_shared->audio = m_audio.get();
        }
        GstElement *encoder = add("opusenc");
        g_object_set(encoder, "bitrate", 32000, "complexity", 5, nullptr);
        gst_util_set_object_arg(G_OBJECT(encoder), "bandwidth", "fullband");
        GstElement *payloader = add("rtpopuspay");
        // A known SSRC: the offer or answer carries it before the first packet exists.
        const guint ssrc = QRandomGenerator::global()->generate();
        g_object_set(payloader, "pt", guint(audio.payloadType), "ssrc", ssrc, nullptr);
        GstElement *gate = add("valve");
        // Caps and segments pass a closed gate, so webrtcbin knows the stream before media flow.
        g_object_set(gate, "drop", TRUE, nullptr);
        gst_util_set_object_arg(G_OBJECT(gate), "drop-mode", "forward-sticky-events");
        GstElement *mux = add("rtpdtmfmux");
        g_object_set(mux, "ssrc", ssrc, nullptr);
        GstElement *dtmfSource = add("rtpdtmfsrc");
        g_object_set(dtmfSource, "pt", guint(dtmf.payloadType), "clock-rate", guint(dtmf.clockRate),
                     nullptr);
        GstElement *webrtc = add("webrtcbin");
        gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
        g_object_set(webrtc, "latency", guint(qMax(10, m_config.engine.jitterBufferMs)), nullptr);

        // ICE: libnice over UDP, no UPnP (it would probe the network), the STUN server given
        // first, TURN servers with their credentials, and the local addresses when pinned.
        GstWebRTCICE *ice = nullptr;
        g_object_get(webrtc, "ice-agent", &ice, nullptr);
        if (ice) {
            setIfPresent(ice, "ice-tcp", FALSE);
            NiceAgent *agent = nullptr;
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
                g_object_get(ice, "agent", &agent, nullptr);
            if (agent) {
                g_object_set(agent, "upnp", FALSE, nullptr);
                // Without STUN or TURN servers only host candidates exist, a handful of pairs:
                // checking them 5 ms apart (the least pace ICE allows) rather than 20 connects
                // sooner without flooding anything.
                if (m_config.session.iceServers.isEmpty())
                    g_object_set(agent, "stun-pacing-timer", guint(5), nullptr);
                const QStringList &pinned = m_config.engine.iceLocalAddresses;
                const NiceLibrary *nice = pinned.isEmpty() ? nullptr : niceLibrary();
                if (!pinned.isEmpty() && !nice)
                    appLogs->w(QStringLiteral("WebRtcMediaSession: libnice cannot be opened; "
                                              "the local addresses are not pinned"));
                for (const QString &address : nice ? pinned : QStringList()) {
                    NiceAddress *a = nice->address_new();
                    if (nice->address_set_from_string(a, address.toUtf8().constData()))
                        nice->agent_add_local_address(agent, a);
                    nice->address_free(a);
                }
                g_object_unref(agent);
            }
            gst_object_unref(ice);
        }
        bool stunSet = false;
        for (const QString &server : m_config.session.iceServers) {
            const QString s = server.trimmed();
            if (!stunSet && s.startsWith(u"stun:")) {
                QString hostPort = s.mid(5);
                if (hostPort.startsWith(u"//"))
                    hostPort = hostPort.mid(2);
                g_object_set(webrtc, "stun-server", (u"stun://" + hostPort).toUtf8().constData(),
                             nullptr);
                stunSet = true;
            } else if (s.startsWith(u"turn:") || s.startsWith(u"turns:")) {
                const qsizetype colon = s.indexOf(u':');
                QString rest = s.mid(colon + 1);
                if (rest.startsWith(u"//"))
                    rest = rest.mid(2);
                if (!rest.contains(u'@')) {
                    appLogs->w(QStringLiteral(
                        "WebRtcMediaSession: a TURN server without credentials is skipped"));
                    continue;
                }
                gboolean added = FALSE;
                const QByteArray url = (s.left(colon) + u"://" + rest).toUtf8();
                g_signal_emit_by_name(webrtc, "add-turn-server", url.constData(), &added);
            }
        }

        const bool sendLinked = rawCaps ? gst_element_link_many(source, rawCaps, encoder, nullptr)
                                        : gst_element_link(source, encoder);
        if (!sendLinked || !gst_element_link_many(encoder, payloader, gate, nullptr))
            throw MediaError("cannot link the send path");
        GstPad *gateSrc = gst_element_get_static_pad(gate, "src");
        GstPad *muxAudio = gst_element_request_pad_simple(mux, "sink_%u");
        GstPad *muxTones = gst_element_request_pad_simple(mux, "priority_sink_%u");
        GstPad *toneSrc = gst_element_get_static_pad(dtmfSource, "src");
        GstPad *muxSrc = gst_element_get_static_pad(mux, "src");
        GstPad *webrtcSink = gst_element_request_pad_simple(webrtc, "sink_%u");
        const bool linked = gst_pad_link(gateSrc, muxAudio) == GST_PAD_LINK_OK
                            && gst_pad_link(toneSrc, muxTones) == GST_PAD_LINK_OK
                            && gst_pad_link(muxSrc, webrtcSink) == GST_PAD_LINK_OK;
        gst_pad_add_probe(gateSrc, GST_PAD_PROBE_TYPE_BUFFER, Callbacks::countSent,
                          new Callbacks::Weak(weak), Callbacks::freeWeakData);
        Callbacks::addProbe(source, "src", GST_PAD_PROBE_TYPE_BUFFER, Callbacks::firstCapture,
                            weak);
        if (muxAudio)
            m_sendPad = GST_PAD(gst_object_ref(muxAudio));
        gst_pad_add_probe(muxSrc, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, Callbacks::dropToneCaps,
                          nullptr, nullptr);
        g_signal_connect_data(webrtcSink, "notify::caps", G_CALLBACK(Callbacks::onSinkCaps),
                              new Callbacks::Weak(weak), Callbacks::freeWeak, GConnectFlags(0));
        for (GstPad *p : {gateSrc, muxAudio, muxTones, toneSrc, muxSrc, webrtcSink})
            if (p)
                gst_object_unref(p);
        if (!linked)
            throw MediaError("cannot link the send path to webrtcbin");
        // The caps the payloader will give, as the send path's answer to webrtcbin's caps query:
        // webrtcbin describes the stream from them instead of waiting for the microphone's first
        // buffer. (As codec preferences they would also narrow what webrtcbin accepts from the
        // key-tone source.)
        GstCaps *preferred = gst_caps_new_simple(
            "application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name", G_TYPE_STRING,
            "OPUS", "clock-rate", G_TYPE_INT, kOpusRate, "payload", G_TYPE_INT, audio.payloadType,
            "encoding-params", G_TYPE_STRING, "2", "sprop-stereo", G_TYPE_STRING, "0",
            "sprop-maxcapturerate", G_TYPE_STRING, "48000", "ssrc", G_TYPE_UINT, ssrc, nullptr);
        GstPad *sendSrc = gst_element_get_static_pad(mux, "src");
        gst_pad_add_probe(sendSrc, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, Callbacks::answerCapsQuery,
                          gst_caps_ref(preferred), GDestroyNotify(gst_caps_unref));
        gst_object_unref(sendSrc);
        m_sendCaps = preferred;
        // The jitter buffer plays the first packet at once rather than after its full latency
        // (or after the second packet); it still waits up to the latency for a packet that is
        // missing later.
        g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(Callbacks::onElementAdded),
                         nullptr);

        g_signal_connect_data(webrtc, "pad-added", G_CALLBACK(Callbacks::onPadAdded),
                              new Callbacks::Weak(weak), Callbacks::freeWeak, GConnectFlags(0));
        g_signal_connect_data(webrtc, "notify::ice-gathering-state",
                              G_CALLBACK(Callbacks::onGathering), new Callbacks::Weak(weak),
                              Callbacks::freeWeak, GConnectFlags(0));
        g_signal_connect_data(webrtc, "notify::ice-connection-state",
                              G_CALLBACK(Callbacks::onIceConnection), new Callbacks::Weak(weak),
                              Callbacks::freeWeak, GConnectFlags(0));
        GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
        gst_bus_set_sync_handler(bus, Callbacks::onBusMessage, new Callbacks::Weak(weak),
                                 Callbacks::freeWeakData);
        gst_object_unref(bus);

        m_pipeline = pipeline;
        m_webrtc = webrtc;
        m_source = source;
        m_sendGate = gate;
        m_dtmfSource = dtmfSource;
    } catch (...) {
        if (m_shared) {
            std::lock_guard lock(m_shared->mutex);
            m_shared->audio = nullptr;
        }
        m_audio.reset();
        if (m_sendPad)
            gst_object_unref(std::exchange(m_sendPad, nullptr));
        if (m_sendCaps)
            gst_caps_unref(std::exchange(m_sendCaps, nullptr));
        gst_object_unref(pipeline);
        throw;
    }
}

void WebRtcMediaSession::startPipeline()
{
    m_capsReady = LoopCompletion<bool>();
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        QString reason;
        {
            std::lock_guard lock(m_shared->mutex);
            reason = m_shared->lastError;
        }
        throw MediaError(
            QString(u"cannot open the audio devices: "
                    + (reason.isEmpty() ? QStringLiteral("state change failed") : reason))
                .toStdString());
    }
    primeSendCaps();
    if (m_audio)
        m_audio->start();
    if (!m_shared->firstCaptured.load())
        m_captureWatch.start(kCaptureTimeout);
}

void WebRtcMediaSession::primeSendCaps()
{
    if (!m_sendPad || !m_sendCaps)
        return;
    // webrtcbin connects its send pad to the transport only if the pad had its caps when a
    // description is applied, and the payloader has caps only with the microphone's first
    // audio (a device's first period: 50-100 ms after it opens, more on some). The caps are
    // known ahead, so the mux gets them now and passes them on (with its own stream start,
    // offsets and SSRC, as it does for the payloader's): neither the offer nor the answer waits
    // for the microphone. The payloader's caps, the same, follow with its first packet and
    // replace these. The stream lock keeps this from crossing the capture's own events (it is
    // recursive: sending takes it again).
    GST_PAD_STREAM_LOCK(m_sendPad);
    GstCaps *current = gst_pad_get_current_caps(m_sendPad);
    if (current) {
        gst_caps_unref(current);
    } else {
        gst_pad_send_event(m_sendPad, gst_event_new_stream_start(m_streamTag.constData()));
        gst_pad_send_event(m_sendPad, gst_event_new_caps(m_sendCaps));
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_pad_send_event(m_sendPad, gst_event_new_segment(&segment));
    }
    GST_PAD_STREAM_UNLOCK(m_sendPad);
}

QCoro::Task<QString> WebRtcMediaSession::runStep(QString signal, QString sdp, bool offerType)
{
    const quint64 id = ++m_stepId;
    m_step = LoopCompletion<QString>();
    GstPromise *promise = gst_promise_new_with_change_func(
        Callbacks::onPromise, new Callbacks::Step{m_shared, id}, Callbacks::freeStep);
    const QByteArray name = signal.toUtf8();
    if (sdp.isEmpty()) {
        g_signal_emit_by_name(m_webrtc, name.constData(), nullptr, promise);
    } else {
        GstSDPMessage *message = nullptr;
        gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message);
        if (!message) {
            gst_promise_unref(promise);
            throw MediaError("the SDP cannot be parsed");
        }
        GstWebRTCSessionDescription *desc = gst_webrtc_session_description_new(
            offerType ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
        if (signal == u"set-local-description")
            m_gathered = LoopCompletion<bool>();
        g_signal_emit_by_name(m_webrtc, name.constData(), desc, promise);
        gst_webrtc_session_description_free(desc);
    }
    gst_promise_unref(promise);
    co_return co_await m_step.wait(kStepTimeout, u"webrtcbin did not answer " + signal);
}

QCoro::Task<QString> WebRtcMediaSession::gatheredLocalDescription()
{
    auto alive = m_alive;
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(m_webrtc, "ice-gathering-state", &state, nullptr);
    if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
        // Non-trickle: the description goes out with what was gathered within the cap.
        bool capped = false;
        try {
            co_await m_gathered.wait(
                std::chrono::milliseconds(qMax(1, m_config.session.iceGatheringCapMs)),
                QStringLiteral("capped"));
        } catch (const MediaError &) {
            capped = true;
        }
        ensureOpen(alive, this);
        if (capped)
            appLogs->d(QStringLiteral("WebRtcMediaSession: ICE gathering capped"));
    }
    GstWebRTCSessionDescription *desc = nullptr;
    g_object_get(m_webrtc, "local-description", &desc, nullptr);
    if (!desc)
        throw MediaError("webrtcbin has no local description");
    gchar *text = gst_sdp_message_as_text(desc->sdp);
    const QString out = QString::fromUtf8(text);
    g_free(text);
    gst_webrtc_session_description_free(desc);
    co_return out;
}

void WebRtcMediaSession::watchDtls()
{
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    g_signal_emit_by_name(m_webrtc, "get-transceiver", 0, &transceiver);
    if (!transceiver) {
        fail(QStringLiteral("webrtcbin has no transceiver"));
        return;
    }
    GstWebRTCRTPSender *sender = nullptr;
    g_object_get(transceiver, "sender", &sender, nullptr);
    gst_object_unref(transceiver);
    GstWebRTCDTLSTransport *transport = nullptr;
    if (sender) {
        g_object_get(sender, "transport", &transport, nullptr);
        gst_object_unref(sender);
    }
    if (!transport) {
        fail(QStringLiteral("webrtcbin has no DTLS transport"));
        return;
    }
    m_dtlsTransport = G_OBJECT(transport);
    m_dtlsHandler = g_signal_connect_data(
        transport, "notify::state", G_CALLBACK(Callbacks::onDtlsState),
        new Callbacks::Weak(m_shared), Callbacks::freeWeak, GConnectFlags(0));
    // The handshake may have ended before we listened.
    Callbacks::Weak weak = m_shared;
    Callbacks::onDtlsState(G_OBJECT(transport), nullptr, &weak);
}

void WebRtcMediaSession::teardown()
{
    m_captureWatch.stop();
    m_toneTimer.stop();
    m_toneQueue.clear();
    m_toneOn = false;
    if (m_dtlsTransport) {
        g_signal_handler_disconnect(m_dtlsTransport, m_dtlsHandler);
        g_object_unref(m_dtlsTransport);
        m_dtlsTransport = nullptr;
        m_dtlsHandler = 0;
    }
    if (m_shared) {
        std::lock_guard lock(m_shared->mutex);
        m_shared->tearingDown = true;
        m_shared->owner = nullptr;
        m_shared->audio = nullptr;
    }
    const bool hadPipeline = m_pipeline != nullptr;
    // The sound server's streams end first: their thread hands frames to the pipeline.
    if (m_audio)
        m_audio->stop();
    if (m_pipeline) {
        // Stops every streaming thread and releases the devices before anything is freed.
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(m_pipeline);
    }
    m_pipeline = nullptr;
    m_webrtc = nullptr;
    m_source = nullptr;
    m_sendGate = nullptr;
    if (m_sendPad)
        gst_object_unref(std::exchange(m_sendPad, nullptr));
    if (m_sendCaps)
        gst_caps_unref(std::exchange(m_sendCaps, nullptr));
    m_dtmfSource = nullptr;
    m_audio.reset();
    if (m_shared) {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->playGate)
            gst_object_unref(std::exchange(m_shared->playGate, nullptr));
    }
    if (hadPipeline) {
        // A call's pipeline, its streaming threads' buffers and libnice's state were freed: hand
        // the freed heap back to the system once this event is done, so memory does not creep up
        // from call to call.
        GstSupport::postToLoop([] { malloc_trim(0); });
    }
}

// ---- gating ------------------------------------------------------------------------------

void WebRtcMediaSession::updateGates()
{
    const bool live = m_established && m_verified && !m_closed && !m_failed;
    // A call held by either side sends no microphone audio, whatever the SDP allows.
    m_sending = live && !m_muted && m_wanted == Direction::SendRecv
                && SdpAdapter::sends(m_localDirection) && SdpAdapter::receives(m_remote.direction);
    m_playing
        = live && SdpAdapter::receives(m_localDirection) && SdpAdapter::sends(m_remote.direction);
    if (m_sendGate)
        g_object_set(m_sendGate, "drop", gboolean(!m_sending), nullptr);
    // A call that stopped sending (muted, held) neither reads nor encodes its microphone. Before
    // its media are verified the capture runs, so the first packet has audio at once, and until
    // the microphone gave its first audio, so that a dead one is still found.
    if (m_audio)
        m_audio->setCaptureCorked(live && !m_sending && m_shared && m_shared->firstCaptured.load());
    if (m_shared) {
        std::lock_guard lock(m_shared->mutex);
        m_shared->playOpen = m_playing;
        if (m_shared->playGate)
            g_object_set(m_shared->playGate, "mute", gboolean(!m_playing), nullptr);
    }
}

bool WebRtcMediaSession::tonesAllowed() const
{
    return m_established && m_verified && !m_closed && !m_failed && m_dtmfCodec.isValid()
           && m_wanted == Direction::SendRecv && SdpAdapter::sends(m_localDirection)
           && SdpAdapter::receives(m_remote.direction);
}

void WebRtcMediaSession::setMuted(bool muted)
{
    m_muted = muted;
    updateGates();
}

// ---- key tones ---------------------------------------------------------------------------

void WebRtcMediaSession::sendDtmf(const QString &tones, int durationMs, int interToneGapMs)
{
    if (!tonesAllowed()) {
        appLogs->w(QStringLiteral("WebRtcMediaSession:sendDtmf: key tones cannot be sent now"));
        return;
    }
    for (const QChar c : tones) {
        if (toneNumber(c) >= 0)
            m_toneQueue << QString(c.toUpper());
    }
    m_toneDurationMs = qBound(40, durationMs, 6000);
    m_toneGapMs = qBound(30, interToneGapMs, 6000);
    if (!m_toneOn && !m_toneTimer.isActive())
        sendNextTone();
}

void WebRtcMediaSession::sendNextTone()
{
    if (!m_dtmfSource)
        return;
    GstPad *pad = gst_element_get_static_pad(m_dtmfSource, "src");
    if (m_toneOn) {
        m_toneOn = false;
        GstStructure *stop = gst_structure_new("dtmf-event", "type", G_TYPE_INT, 1, "start",
                                               G_TYPE_BOOLEAN, FALSE, nullptr);
        gst_pad_send_event(pad, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, stop));
        m_toneTimer.start(m_toneGapMs);
    } else if (!m_toneQueue.isEmpty() && tonesAllowed()) {
        const int number = toneNumber(m_toneQueue.takeFirst().at(0));
        // An event is sent to the element's source pad: the element ignores one sent to itself.
        GstStructure *start
            = gst_structure_new("dtmf-event", "type", G_TYPE_INT, 1, "number", G_TYPE_INT, number,
                                "volume", G_TYPE_INT, 10, "start", G_TYPE_BOOLEAN, TRUE, nullptr);
        gst_pad_send_event(pad, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, start));
        m_toneOn = true;
        m_toneTimer.start(m_toneDurationMs);
    } else {
        m_toneQueue.clear();
    }
    gst_object_unref(pad);
}

// ---- devices -----------------------------------------------------------------------------

namespace {
// A device change of a running call; a failure leaves the stream where it was.
QCoro::Task<> moveStreams(PulseStreamMover::Kind kind, QString tag, QString device)
{
    try {
        co_await PulseStreamMover::move(kind, tag, device);
    } catch (const MediaError &error) {
        appLogs->w(QStringLiteral("WebRtcMediaSession:moveStreams"), LogError(error));
    }
}
} // namespace

void WebRtcMediaSession::setInputDevice(const QString &deviceId)
{
    // A capture opened from now on (the media started over) opens there.
    m_config.inputDevice = deviceId;
    if (!m_audio || m_config.engine.inputToneHz > 0)
        return;
    // The sound server moves the running stream.
    if (!deviceId.isEmpty())
        detach(
            moveStreams(PulseStreamMover::Kind::Capture, QString::fromUtf8(m_streamTag), deviceId),
            QStringLiteral("WebRtcMediaSession:setInputDevice"));
}

void WebRtcMediaSession::setOutputDevice(const QString &deviceId)
{
    m_config.outputDevice = deviceId;
    if (!m_audio || m_config.engine.discardOutput)
        return;
    // A playout that opens from now on opens there; a running one is moved by the server.
    m_audio->setOutputDevice(deviceId);
    if (!deviceId.isEmpty())
        detach(
            moveStreams(PulseStreamMover::Kind::Playback, QString::fromUtf8(m_streamTag), deviceId),
            QStringLiteral("WebRtcMediaSession:setOutputDevice"));
}

WebRtcMediaSession::Counters WebRtcMediaSession::counters() const
{
    if (!m_shared)
        return {};
    Counters c{m_shared->sent.load(), m_shared->received.load(), m_shared->decoded.load()};
    if (m_audio) {
        const PulseCallAudio::Stats stats = m_audio->stats();
        c.capturedPieces = stats.capturedPieces;
        c.capturedFrames = stats.capturedFrames;
        c.playedBytes = stats.playedBytes;
    }
    return c;
}

WebRtcMediaSession::Timeline WebRtcMediaSession::timeline() const
{
    Timeline t = m_timeline;
    if (m_shared) {
        t.captureReady = m_shared->captureReady.load();
        t.firstCaptured = m_shared->firstCaptured.load();
        t.iceConnected = m_shared->iceConnected.load();
        t.dtlsConnected = m_shared->dtlsConnected.load();
        t.firstSent = m_shared->firstSent.load();
        t.firstReceived = m_shared->firstReceived.load();
        t.firstDecoded = m_shared->firstDecoded.load();
    }
    return t;
}

int WebRtcMediaSession::livePipelines()
{
    return pipelinesAlive.load();
}

// ---- ending ------------------------------------------------------------------------------

void WebRtcMediaSession::abortPending(const QString &reason)
{
    m_capsReady.reject(reason);
    m_gathered.reject(reason);
    m_step.reject(reason);
}

void WebRtcMediaSession::close()
{
    if (m_closed)
        return;
    m_closed = true;
    abortPending(QStringLiteral("the media session is closed"));
    teardown();
    updateGates();
}

void WebRtcMediaSession::fail(const QString &reason)
{
    if (m_closed || m_failed)
        return;
    abortPending(reason);
    m_failed = true;
    m_failReason = reason;
    if (!m_established)
        return;
    updateGates();
    appLogs->w(u"WebRtcMediaSession:failed: " + reason);
    Q_EMIT failed(reason);
}

// ---- what GStreamer reported ---------------------------------------------------------------

void WebRtcMediaSession::onStep(quint64 step, bool ok, const QString &result)
{
    if (step != m_stepId)
        return;
    if (ok)
        m_step.resolve(result);
    else
        m_step.reject(result);
}

void WebRtcMediaSession::onBusError(const QString &text)
{
    fail(text);
}

void WebRtcMediaSession::onDtmfEvent(int number)
{
    const QString tone = toneName(number);
    if (!tone.isEmpty() && m_verified && !m_closed)
        Q_EMIT dtmfReceived(tone);
}

void WebRtcMediaSession::onGatheringState(int state)
{
    if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
        m_gathered.resolve(true);
}

void WebRtcMediaSession::onIceState(int state)
{
    if (state == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED)
        fail(QStringLiteral("ICE failed"));
    const bool connected = state == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED
                           || state == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED;
    if (!connected || !m_webrtc || !m_config.session.iceServers.isEmpty())
        return;
    // The quick pace of the host-only checks is for the set-up: once connected, the checks left
    // (retransmissions, keep-alives) go at the usual 20 ms, not 200 wake-ups a second.
    GstWebRTCICE *ice = nullptr;
    g_object_get(m_webrtc, "ice-agent", &ice, nullptr);
    if (!ice)
        return;
    NiceAgent *agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
        g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
        g_object_set(agent, "stun-pacing-timer", guint(20), nullptr);
        g_object_unref(agent);
    }
    gst_object_unref(ice);
}

void WebRtcMediaSession::onRemoteCertificate(const QString &pem)
{
    if (m_verified || m_closed || m_failed || !m_established)
        return;
    const auto fingerprint = DtlsFingerprint::parse(m_remote.fingerprint);
    if (!fingerprint || !fingerprint->matchesPem(pem)) {
        fail(QStringLiteral("the peer's DTLS certificate does not match its SDP fingerprint"));
        return;
    }
    m_verified = true;
    m_timeline.verified = monotonicNow();
    updateGates();
    Q_EMIT mediaVerified();
}

void WebRtcMediaSession::onCaps()
{
    m_capsReady.resolve(true);
}

void WebRtcMediaSession::onCaptured()
{
    m_captureWatch.stop();
    updateGates();
}

void WebRtcMediaSession::onFirstAudio()
{
    Q_EMIT firstAudioDecoded();
}
