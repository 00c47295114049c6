#pragma once

#include "app/lazy.h"
#include "audio_device_monitor.h"
#include "media_device_info.h"
#include "media_engine_options.h"
#include "media_session.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <memory>

class WebRtcMediaSession;

// The WebRTC media engine of the process: it makes each call's media session, lists the audio
// devices of the sound server, opens the microphone for a test, takes the devices the calls use,
// and reports device changes through its one change callback.
class MediaEngine : public QObject, public MediaSessionFactory
{
    Q_OBJECT
public:
    explicit MediaEngine(MediaEngineOptions options = {}, QObject *parent = nullptr);
    ~MediaEngine() override;

    // Starts making the process's DTLS certificate on one of GStreamer's worker threads, so the
    // first call does not wait for it. Call once at start-up; later calls do nothing.
    void warmUp();
    [[nodiscard]] bool isWarm() const { return m_warm; }
    // Readies on a worker thread what a call uses but the ICE stack: the certificate, the RTP,
    // Opus, DTLS and SRTP elements, the sound server's connection (no device is opened). For a
    // SIP line that starts; later calls do nothing.
    void warmUpLine();
    [[nodiscard]] bool isReadyForLine() const { return m_lineWarm || m_callsWarm; }
    // Readies everything a call uses on a worker thread (every plugin and element class, the
    // certificate, the sound server's connection; no device is opened), so the first call sets
    // up as fast as later ones. Costs some megabytes (libnice with its TLS and UPnP stack):
    // call it when a call is near (a number is being dialled, an INVITE rings); a new session
    // calls it too. Later calls do nothing.
    void warmUpCalls();
    [[nodiscard]] bool isReadyForCalls() const { return m_callsWarm; }

    // Every audio input ("audioinput") and output ("audiooutput"), in the sound server's order.
    // Throws MediaError when the device monitor cannot run.
    QCoro::Task<QList<MediaDeviceInfo>> enumerateDevices();
    // Opens the selected (or default) microphone until it gives sound, then releases it.
    // constraints: {"audio": true, "video": false}. Throws MediaError when it cannot be opened.
    QCoro::Task<> getUserMedia(QVariantMap constraints);
    // {"deviceId": id}: the device the next calls and the running ones use. Throws MediaError for
    // an id that is not a current device of that direction.
    QCoro::Task<> selectAudioInput(QVariantMap arguments);
    QCoro::Task<> selectAudioOutput(QVariantMap arguments);
    [[nodiscard]] QString selectedInput() const { return m_input; }
    [[nodiscard]] QString selectedOutput() const { return m_output; }

    // The one slot for the device-change callback; a later call replaces the earlier callback.
    void setDeviceChangeCallback(std::function<void()> callback);

    std::unique_ptr<MediaSession> create(const MediaSessionOptions &options) override;
    void prepareForCalls() override { warmUpLine(); }
    void callIsNear() override { warmUpCalls(); }
    std::unique_ptr<WebRtcMediaSession> createSession(const MediaSessionOptions &options);

    [[nodiscard]] const MediaEngineOptions &options() const { return m_options; }

Q_SIGNALS:
    void warmedUp();
    // warmUpLine() is done.
    void lineWarmedUp();
    // warmUpCalls() is done.
    void callsWarmedUp();

private:
    QCoro::Task<> select(QVariantMap arguments, QString kind);
    // level: 0 the certificate, 1 a line's, 2 a call's (WarmLevel in the source).
    void warm(int level, std::function<void(bool)> then);
    QList<QPointer<WebRtcMediaSession>> liveSessions();

    MediaEngineOptions m_options;
    AudioDeviceMonitor m_monitor;
    std::function<void()> m_deviceChangeCallback;
    QString m_input;
    QString m_output;
    QList<QPointer<WebRtcMediaSession>> m_sessions;
    bool m_warming = false;
    bool m_warm = false;
    bool m_lineWarming = false;
    bool m_lineWarm = false;
    bool m_callsWarming = false;
    bool m_callsWarm = false;
    std::shared_ptr<bool> m_alive;
};

extern Lazy<MediaEngine> mediaEngine;
