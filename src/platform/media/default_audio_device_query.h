#pragma once

#include "system_audio_endpoint.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>

// Asks the operating system's sound server (PulseAudio, or PipeWire through its PulseAudio
// interface) for its default output or input device. The server has one default per direction,
// so every role gives the same answer.
class DefaultAudioDeviceQuery
{
public:
    enum class Direction { Render, Capture };
    enum class Role { Console, Multimedia, Communications };

    // The default device, or nothing when the server has none (a default input that is only the
    // loop-back of an output counts as none). Throws MediaError when the server cannot be reached
    // or does not answer within timeout.
    static QCoro::Task<std::optional<SystemAudioEndpoint>> defaultEndpoint(
        Direction direction, Role role = Role::Multimedia,
        std::chrono::milliseconds timeout = std::chrono::seconds(3));
};
