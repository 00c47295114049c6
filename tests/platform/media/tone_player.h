#pragma once

#include <QString>

typedef struct _GstElement GstElement;

// Plays a sine tone into a PulseAudio sink until destroyed.
class TonePlayer
{
public:
    TonePlayer(const QString &sink, double frequencyHz, double volume = 0.4);
    ~TonePlayer();
    TonePlayer(const TonePlayer &) = delete;
    TonePlayer &operator=(const TonePlayer &) = delete;
    bool start();

private:
    GstElement *m_pipeline = nullptr;
};
