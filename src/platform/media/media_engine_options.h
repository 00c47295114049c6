#pragma once

#include <QStringList>

// How the media engine runs on this machine; the defaults are those of the application.
struct MediaEngineOptions
{
    // Gather ICE candidates only on these local addresses (empty: every interface). The sandbox
    // and the tests keep media on loopback with {"127.0.0.1"}.
    QStringList iceLocalAddresses;
    // Jitter buffer of the received audio, in milliseconds.
    int jitterBufferMs = 60;
    // Above 0: calls send a sine tone of this frequency instead of the microphone (the sandbox's
    // far-end phone, benchmarks).
    double inputToneHz = 0;
    // Calls play the received audio nowhere (the far-end phone, benchmarks).
    bool discardOutput = false;
};
