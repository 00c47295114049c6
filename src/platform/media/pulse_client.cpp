#include "pulse_client.h"

#include "gst_support.h"
#include "loop_completion.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/thread-mainloop.h>

struct PulseJob::State
{
    LoopCompletion<std::any> completion;
};

void PulseJob::answer(std::any value) const
{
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
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: job->ready(context); break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        job->fail(u"cannot reach the sound server: "
                  + QString::fromUtf8(pa_strerror(pa_context_errno(context))));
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
        if (loop && started)
            pa_threaded_mainloop_stop(loop);
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }
};

} // namespace

QCoro::Task<std::any> PulseClient::run(std::unique_ptr<PulseJob> job,
                                       std::chrono::milliseconds timeout)
{
    auto state = std::make_shared<PulseJob::State>();
    job->m_state = state;
    // Declared after the job: the connection (and its thread) ends before the job is freed.
    Connection connection;
    connection.loop = pa_threaded_mainloop_new();
    if (!connection.loop)
        throw MediaError("cannot create a sound server connection");
    connection.context = pa_context_new(pa_threaded_mainloop_get_api(connection.loop), "calvora");
    if (!connection.context)
        throw MediaError("cannot create a sound server connection");
    pa_context_set_state_callback(connection.context, onState, job.get());
    if (pa_context_connect(connection.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        throw MediaError(std::string("cannot reach the sound server: ")
                         + pa_strerror(pa_context_errno(connection.context)));
    if (pa_threaded_mainloop_start(connection.loop) < 0)
        throw MediaError("cannot start a sound server connection");
    connection.started = true;
    co_return co_await state->completion.wait(timeout,
                                              QStringLiteral("the sound server did not answer"));
}
