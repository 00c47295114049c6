/*
 * Runs one sound server request as a coroutine: run() builds a private libpulse connection,
 * onState hands the ready context to the job, and the job's answer or failure is posted to the
 * event loop, where it settles the completion that run() awaits. The job holds that completion
 * weakly, so an outcome delivered after run() has timed out finds nothing and is dropped.
 */
#include "pulse_client.h"
#include "pulse_library.h"

#include "gst_support.h"
#include "loop_completion.h"


struct PulseJob::State
{
    LoopCompletion<std::any> completion;
};

void PulseJob::answer(std::any value) const
{
    // The weak pointer is locked inside the lambda, on the event loop: run() owns the State and
    // may have ended before this is delivered.
    GstSupport::postToLoop([weak = m_state, value = std::move(value)] {
        if (auto s = weak.lock())
            s->completion.resolve(value);
    });
}

void PulseJob::fail(const QString &error) const
{
    GstSupport::postToLoop([weak = m_state, error] {
        if (auto s = weak.lock())
            s->completion.reject(error);
    });
}

namespace {

void onState(pa_context *context, void *data)
{
    auto *job = static_cast<PulseJob *>(data);
    switch (pulse().context_get_state(context)) {
    case PA_CONTEXT_READY: job->ready(context); break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        job->fail(u"cannot reach the sound server: "
                  + QString::fromUtf8(pulse().strerror(pulse().context_errno(context))));
        break;
    default: break;
    }
}

// Stops libpulse's thread first, so no callback runs while the rest is freed.
struct Connection
{
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    bool started = false;

    ~Connection()
    {
        // run() can throw at any step of the setup, so each part is checked; only a thread that
        // did start is stopped.
        if (loop && started)
            pulse().threaded_mainloop_stop(loop);
        if (context) {
            // Disconnecting changes the context's state, so the callback goes first; otherwise
            // onState would report a failure to the job.
            pulse().context_set_state_callback(context, nullptr, nullptr);
            pulse().context_disconnect(context);
            pulse().context_unref(context);
        }
        if (loop)
            pulse().threaded_mainloop_free(loop);
    }
};

} // namespace

QCoro::Task<std::any> PulseClient::run(std::unique_ptr<PulseJob> job,
                                       std::chrono::milliseconds timeout)
{
    if (!pulseLibrary())
        throw MediaError("cannot reach the sound server: libpulse.so.0 is not installed");
    auto state = std::make_shared<PulseJob::State>();
    // Set before the thread exists, so answer() and fail() can read m_state there without a lock.
    job->m_state = state;
    // Declared after the job: the connection (and its thread) ends before the job is freed.
    Connection connection;
    connection.loop = pulse().threaded_mainloop_new();
    if (!connection.loop)
        throw MediaError("cannot create a sound server connection");
    connection.context = pulse().context_new(pulse().threaded_mainloop_get_api(connection.loop), "calvora");
    if (!connection.context)
        throw MediaError("cannot create a sound server connection");
    pulse().context_set_state_callback(connection.context, onState, job.get());
    // This only begins connecting; the outcome arrives through onState once the loop's thread
    // runs.
    if (pulse().context_connect(connection.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        throw MediaError(std::string("cannot reach the sound server: ")
                         + pulse().strerror(pulse().context_errno(connection.context)));
    if (pulse().threaded_mainloop_start(connection.loop) < 0)
        throw MediaError("cannot start a sound server connection");
    connection.started = true;
    co_return co_await state->completion.wait(timeout,
                                              QStringLiteral("the sound server did not answer"));
}
