#pragma once

#include "loop_completion.h"
#include "media_engine_options.h"
#include "media_session.h"
#include "sdp_adapter.h"

#include <QByteArray>
#include <QStringList>
#include <QTimer>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GObject GObject;
typedef struct _GstPad GstPad;
typedef struct _GstCaps GstCaps;
class PulseCallAudio;

// One call's media on webrtcbin: audio only, Opus, DTLS-SRTP, ICE through libnice, BUNDLE and
// rtcp-mux, non-trickle (every candidate inside the SDP). webrtcbin negotiates once; hold, resume
// and session refreshes are SDP-level re-offers and re-answers with local gating of the media.
//
// The send path is gated (a valve, so no packets leave) until the peer's DTLS certificate matched
// the fingerprint of its SDP, and while muted or held; the playout is muted likewise. The
// microphone is opened when the first offer or answer is made, the speaker with the peer's first
// audio (both on one sound server connection, see PulseCallAudio), and close() releases both.
// Neither the offer nor the answer waits for the microphone: the codec is fixed ahead (the send
// path answers webrtcbin's caps query with the payloader's caps and a known SSRC, and gives
// webrtcbin those caps at once, see primeSendCaps), and a microphone that gives no audio within a
// bound fails the call.
class WebRtcMediaSession final : public MediaSession
{
    Q_OBJECT
public:
    struct Config
    {
        MediaSessionOptions session;
        MediaEngineOptions engine;
        QString inputDevice;  // empty: the sound server's default
        QString outputDevice; // empty: the sound server's default
    };

    // What went through the media paths so far (diagnostics, tests, benchmarks).
    struct Counters
    {
        quint64 sentPackets = 0;     // RTP audio packets handed to the transport
        quint64 receivedPackets = 0; // RTP packets that arrived from the peer
        quint64 decodedBuffers = 0;  // decoded audio buffers of the peer
        quint64 capturedPieces = 0;  // pieces of audio the sound server sent the microphone
        quint64 capturedFrames = 0;  // 20 ms frames the microphone gave the encoder
        quint64 playedBytes = 0;     // of the peer's audio, written to the speaker's stream
    };

    // When each step of the set-up happened, in nanoseconds of the monotonic clock
    // (std::chrono::steady_clock); 0 for a step not reached yet (diagnostics, benchmarks).
    struct Timeline
    {
        qint64 started = 0;       // the first offer or answer began
        qint64 pipelineBuilt = 0; // the elements exist and are linked
        qint64 captureReady = 0;  // the send path's caps reached webrtcbin
        qint64 firstCaptured = 0; // the microphone's first audio
        qint64 described = 0;     // webrtcbin made the offer or the answer
        qint64 gathered = 0;      // the local description with its candidates is ready
        qint64 remoteSet = 0;     // webrtcbin took the peer's description
        qint64 iceConnected = 0;  // ICE found a working pair
        qint64 dtlsConnected = 0; // the DTLS handshake ended
        qint64 verified = 0;      // the peer's certificate matched its fingerprint
        qint64 firstSent = 0;     // the first audio packet passed the send gate
        qint64 firstReceived = 0; // the first packet of the peer arrived
        qint64 firstDecoded = 0;  // the first decoded audio of the peer
    };

    explicit WebRtcMediaSession(Config config, QObject *parent = nullptr);
    ~WebRtcMediaSession() override;

    QCoro::Task<QString> createOffer(Direction direction) override;
    QCoro::Task<> setRemoteAnswer(QString sdp) override;
    QCoro::Task<QString> createAnswer(QString remoteOffer, Direction direction) override;
    void setMuted(bool muted) override;
    void sendDtmf(const QString &tones, int durationMs, int interToneGapMs) override;
    void close() override;

    // Moves the running call's capture or playout to another device.
    void setInputDevice(const QString &deviceId);
    void setOutputDevice(const QString &deviceId);

    [[nodiscard]] Counters counters() const;
    [[nodiscard]] Timeline timeline() const;
    // Pipelines of calls in this process that GStreamer has not freed yet (a closed call's
    // pipeline is freed once its streaming threads let go of it).
    [[nodiscard]] static int livePipelines();
    [[nodiscard]] bool isSending() const { return m_sending; }
    [[nodiscard]] bool isPlaying() const { return m_playing; }
    [[nodiscard]] bool isClosed() const { return m_closed; }
    [[nodiscard]] bool isVerified() const { return m_verified; }

Q_SIGNALS:
    // The peer's DTLS certificate matched its SDP fingerprint; media may flow.
    void mediaVerified();
    // The first decoded audio of the peer.
    void firstAudioDecoded();

private:
    struct Shared;
    struct Callbacks;
    enum class Phase { Idle, Negotiating, OfferSent, Stable };

    QCoro::Task<QString> firstOffer(Direction direction);
    QCoro::Task<QString> firstAnswer(QString remoteOffer, Direction wanted);
    void buildPipeline(const SdpAdapter::Codec &audio, const SdpAdapter::Codec &dtmf);
    void startPipeline();
    void primeSendCaps();
    QCoro::Task<QString> runStep(QString signal, QString sdp, bool offerType);
    QCoro::Task<QString> gatheredLocalDescription();
    void teardown();
    void watchDtls();
    void commit(const SdpAdapter::AudioFacts &remote, Direction local, Direction wanted);
    void updateGates();
    void fail(const QString &reason);
    void abortPending(const QString &reason);
    void sendNextTone();
    [[nodiscard]] bool tonesAllowed() const;
    [[nodiscard]] QString establishedDtlsRole() const;
    static void ensureOpen(const std::shared_ptr<bool> &alive, const WebRtcMediaSession *self);
    void ensureUsable() const;

    // Loop-side handlers of what GStreamer's threads report.
    void onStep(quint64 step, bool ok, const QString &result);
    void onBusError(const QString &text);
    void onDtmfEvent(int number);
    void onGatheringState(int state);
    void onIceState(int state);
    void onRemoteCertificate(const QString &pem);
    void onCaps();
    void onCaptured();
    void onFirstAudio();

    Config m_config;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<bool> m_alive;
    QByteArray m_streamTag;

    GstElement *m_pipeline = nullptr;
    GstElement *m_webrtc = nullptr;
    GstElement *m_source = nullptr;
    std::unique_ptr<PulseCallAudio> m_audio; // the microphone (unless a tone) and the speaker
    GstElement *m_sendGate = nullptr;
    GstElement *m_dtmfSource = nullptr;
    GstPad *m_sendPad = nullptr;   // the mux's audio input, own reference
    GstCaps *m_sendCaps = nullptr; // what the payloader will give, own reference
    GObject *m_dtlsTransport = nullptr;
    unsigned long m_dtlsHandler = 0;

    // The completions the running negotiation waits for.
    QTimer m_captureWatch; // the microphone must give audio within a bound once started
    LoopCompletion<bool> m_capsReady; // the send path's caps reached webrtcbin
    LoopCompletion<bool> m_gathered;
    LoopCompletion<QString> m_step;
    quint64 m_stepId = 0;

    Timeline m_timeline;
    Phase m_phase = Phase::Idle;
    bool m_established = false; // webrtcbin did its one negotiation and media are set up
    QString m_localSdp;         // the last description we gave the peer
    QString m_localMid;
    QString m_localRole; // our DTLS role for the whole call ("active"/"passive")
    int m_remoteMediaCount = 0;
    SdpAdapter::AudioFacts m_remote;
    Direction m_pendingDirection = Direction::SendRecv;
    Direction m_localDirection = Direction::SendRecv;
    Direction m_wanted = Direction::SendRecv;
    SdpAdapter::Codec m_dtmfCodec;

    bool m_closed = false;
    bool m_failed = false;
    QString m_failReason;
    bool m_muted = false;
    bool m_verified = false;
    bool m_sending = false;
    bool m_playing = false;

    QStringList m_toneQueue;
    int m_toneDurationMs = 100;
    int m_toneGapMs = 70;
    bool m_toneOn = false;
    QTimer m_toneTimer;
};
