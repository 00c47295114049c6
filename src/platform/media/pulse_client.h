#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <any>
#include <chrono>
#include <memory>

typedef struct pa_context pa_context;

// One request to the sound server (PulseAudio, or PipeWire's PulseAudio interface), made on a
// connection of its own whose callbacks run on libpulse's thread. The job answers from there;
// the answer reaches the event loop, and the connection is closed before run() returns.
class PulseJob
{
public:
    virtual ~PulseJob() = default;
    // The connection is ready; called on libpulse's thread.
    virtual void ready(pa_context *context) = 0;

    // Callable from libpulse's thread; the first outcome counts.
    void answer(std::any value) const;
    void fail(const QString &error) const;

private:
    friend class PulseClient;
    struct State;
    std::weak_ptr<State> m_state;
};

class PulseClient
{
public:
    // Runs job; gives its answer, or throws MediaError when the server cannot be reached, the
    // job fails, or nothing came within timeout. Never starts a sound server.
    static QCoro::Task<std::any> run(std::unique_ptr<PulseJob> job,
                                     std::chrono::milliseconds timeout);
};
