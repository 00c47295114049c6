#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

// What a sound comes from: a file on disk, or an asset compiled into the application
// (":/assets/audio/<name>").
struct AudioSource
{
    enum class Kind { File, Asset };
    Kind kind = Kind::File;
    QString path;

    static AudioSource file(const QString &path) { return {Kind::File, path}; }
    static AudioSource asset(const QString &resourcePath) { return {Kind::Asset, resourcePath}; }
    bool operator==(const AudioSource &) const = default;
};

// The platform's audio player: one source at a time, played once to its end (never looped).
// A new source replaces the one that plays.
class AudioPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioPlayer() override = default;

    // 0.0 (silent) to 1.0 (full); applies to the next play.
    virtual QCoro::Task<> setVolume(double volume) = 0;
    // Stops what plays and takes the new source. Throws MediaError for an asset that is missing.
    virtual QCoro::Task<> setSource(AudioSource source) = 0;
    // Starts the source; completes once it plays (or when a stop or a new source overtook it).
    // Throws MediaError when the source cannot be played.
    virtual QCoro::Task<> play() = 0;
    // Stops whatever plays.
    virtual QCoro::Task<> stop() = 0;
    [[nodiscard]] virtual bool isPlaying() const = 0;

Q_SIGNALS:
    // The source played to its end.
    void finished();
    // Playing failed after it started.
    void errorOccurred(const QString &error);
};
