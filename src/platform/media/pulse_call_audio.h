#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

typedef struct _GstElement GstElement;

// A call's microphone and speaker at the sound server, on one connection and one libpulse thread.
//
// The capture's data, read on libpulse's thread, is gathered into whole codec frames there and
// handed to an appsrc in the call's pipeline. The server sends a capture its audio in whatever
// pieces its source produces (a few hundred a second from some sources); a reading thread of
// its own (pulsesrc's) woke for each of them.
//
// The playout's decoded audio is queued by an appsink on the pipeline's thread without waking
// anyone, and written to the server by libpulse's thread whenever that thread runs anyway: when
// the server asks for more (every 20 ms of playback) or when captured audio comes in. A playout of
// its own (pulsesink) woke its own libpulse thread for each buffer, and the pipeline's thread
// waited on the server for room.
class PulseCallAudio
{
public:
    struct Options
    {
        QString inputDevice;  // empty: the sound server's default source
        QString outputDevice; // empty: the sound server's default sink
        QByteArray streamTag; // the streams' PulseStreamMover tag
        int rate = 48000;     // mono, 16-bit both ways; the server converts for the devices
        int frameSamples = 960;
        bool capture = true; // false: a playout alone (the call sends a tone)
    };
    // Called on libpulse's thread, at most once, when a stream cannot go on.
    using ErrorHandler = std::function<void(const QString &reason)>;

    // What went through so far (diagnostics, benchmarks).
    struct Stats
    {
        quint64 capturedPieces = 0; // reads of the server's data
        quint64 capturedFrames = 0; // buffers handed to the pipeline
        quint64 resyncs = 0;        // times the capture's timestamps went back to the clock
        quint64 playedBytes = 0;    // written to the playout stream
        quint64 droppedBytes = 0;   // decoded audio dropped because the playout did not take it
    };

    // The appsrc the capture feeds: live, time-stamped by the capture, never blocking the sound
    // server's thread (a full queue drops its oldest frames). Floating, like a new element.
    static GstElement *makeSource(const Options &options, const char *name = nullptr);
    // The appsink the playout reads (48 kHz mono 16-bit, not synchronised: the sound server paces
    // the playback). Floating, like a new element; attach it with attachSink.
    static GstElement *makeSink(const Options &options, const char *name = nullptr);

    // source: the element of makeSource when options.capture, else nullptr.
    PulseCallAudio(GstElement *source, Options options, ErrorHandler onError);
    ~PulseCallAudio();
    PulseCallAudio(const PulseCallAudio &) = delete;
    PulseCallAudio &operator=(const PulseCallAudio &) = delete;

    // Connects to the sound server and opens the capture without waiting for either: a failure
    // comes through the error handler. Throws MediaError when libpulse is missing.
    void start();
    // Takes the decoded audio of sink (made by makeSink) from now on; callable from any thread.
    // Nothing opens at the server until openPlayout().
    void attachSink(GstElement *sink);
    // Opens the playout stream (once): the peer's audio is coming.
    void openPlayout();
    // Where the playout opens, when it is not open yet (a running one is moved by the server).
    void setOutputDevice(const QString &device);
    // Pauses the capture at the server (nothing is read or encoded while a call sends nothing)
    // or resumes it; the frames after a pause are stamped from the clock again. Callable before
    // start() (the capture then opens paused) and while the stream is still being made.
    void setCaptureCorked(bool corked);
    // Closes the streams and the connection; no callback runs once this returns, and the sink's
    // audio is dropped from then on. Idempotent.
    void stop();

    [[nodiscard]] Stats stats() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
