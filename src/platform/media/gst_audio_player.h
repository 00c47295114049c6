#pragma once

#include "audio_player.h"
#include "loop_completion.h"

#include <QByteArray>
#include <memory>

typedef struct _GstElement GstElement;

// The audio player on GStreamer's playbin, into the sound server's default output (or the given
// one). Assets are compiled-in resources that GStreamer cannot open by name, so their bytes are
// handed to playbin through an appsrc ("appsrc://"): no temporary file to write or clean up.
class GstAudioPlayer final : public AudioPlayer
{
    Q_OBJECT
public:
    explicit GstAudioPlayer(QString outputDevice = {}, QObject *parent = nullptr);
    ~GstAudioPlayer() override;

    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> setSource(AudioSource source) override;
    QCoro::Task<> play() override;
    QCoro::Task<> stop() override;
    [[nodiscard]] bool isPlaying() const override { return m_playing; }

    [[nodiscard]] double volume() const { return m_volume; }

private:
    struct Shared;
    struct Callbacks;
    void ensurePlaybin();
    void halt();
    void onPlaying(quint64 generation);
    void onEnd(quint64 generation);
    void onError(quint64 generation, const QString &text);

    QString m_outputDevice;
    double m_volume = 1.0;
    AudioSource m_source;
    bool m_hasSource = false;
    bool m_playing = false;
    quint64 m_generation = 0;
    GstElement *m_playbin = nullptr;
    GstElement *m_volumeElement = nullptr;
    std::shared_ptr<Shared> m_shared;
    LoopCompletion<bool> m_started;
};
