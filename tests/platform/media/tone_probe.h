#pragma once

#include <QString>
#include <functional>
#include <mutex>
#include <vector>

typedef struct _GstElement GstElement;

// Records a PulseAudio source (usually the monitor of a test sink) and tells the level and the
// frequency of what arrived lately.
class ToneProbe
{
public:
    struct Reading
    {
        double rmsDb = -200;
        double frequencyHz = 0;
        int samples = 0;
    };

    explicit ToneProbe(const QString &source);
    ~ToneProbe();
    ToneProbe(const ToneProbe &) = delete;
    ToneProbe &operator=(const ToneProbe &) = delete;

    bool start();
    // The newest windowMs of audio.
    [[nodiscard]] Reading latest(int windowMs) const;
    // Runs the loop until test(latest(windowMs)) holds, at most timeoutMs.
    bool waitFor(const std::function<bool(const Reading &)> &test, int windowMs, int timeoutMs) const;

    static constexpr int kRate = 48000;

private:
    static Reading analyse(const std::vector<short> &samples);

    QString m_source;
    GstElement *m_pipeline = nullptr;
    mutable std::mutex m_mutex;
    std::vector<short> m_samples; // guarded
};
