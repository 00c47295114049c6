#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>

// Moves the running streams of a call to another device through the sound server, the way a
// volume control does: the stream goes on without a gap and nothing in the pipeline restarts.
// Streams are found by the "calvora.stream" property that the call gave them.
class PulseStreamMover
{
public:
    enum class Kind { Playback, Capture };
    static constexpr const char *kTagProperty = "calvora.stream";

    // Gives how many streams were moved (none when the call has no such stream yet). Throws
    // MediaError when the server cannot be reached or refuses (no such device).
    static QCoro::Task<int> move(Kind kind, QString tag, QString device,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(3));
};
