#include "default_audio_device_query.h"

#include "gst_support.h"
#include "loop_completion.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>

namespace {

using Answer = std::optional<SystemAudioEndpoint>;

// Lives on the loop; the server's thread reaches it only through posted calls.
struct Query
{
    LoopCompletion<Answer> completion;
};

// What the server's callbacks use on the server's thread.
struct PulseSide
{
    DefaultAudioDeviceQuery::Direction direction;
    std::weak_ptr<Query> query;

    void answer(Answer value) const
    {
        GstSupport::postToLoop([weak = query, value] {
            if (auto q = weak.lock())
                q->completion.resolve(value);
        });
    }
    void fail(const QString &error) const
    {
        GstSupport::postToLoop([weak = query, error] {
            if (auto q = weak.lock())
                q->completion.reject(error);
        });
    }
};

QString propertyOf(pa_proplist *list, const char *key)
{
    const char *value = list ? pa_proplist_gets(list, key) : nullptr;
    return QString::fromUtf8(value);
}

void onSink(pa_context *, const pa_sink_info *info, int eol, void *data)
{
    auto *side = static_cast<PulseSide *>(data);
    if (eol) {
        if (eol < 0)
            side->answer(std::nullopt);
        return;
    }
    side->answer(SystemAudioEndpoint{QString::fromUtf8(info->name),
                                     QString::fromUtf8(info->description),
                                     propertyOf(info->proplist, "device.icon_name"),
                                     info->state != PA_SINK_INVALID_STATE});
}

void onSource(pa_context *, const pa_source_info *info, int eol, void *data)
{
    auto *side = static_cast<PulseSide *>(data);
    if (eol) {
        if (eol < 0)
            side->answer(std::nullopt);
        return;
    }
    if (info->monitor_of_sink != PA_INVALID_INDEX) {
        side->answer(std::nullopt);
        return;
    }
    side->answer(SystemAudioEndpoint{QString::fromUtf8(info->name),
                                     QString::fromUtf8(info->description),
                                     propertyOf(info->proplist, "device.icon_name"),
                                     info->state != PA_SOURCE_INVALID_STATE});
}

void onServer(pa_context *context, const pa_server_info *info, void *data)
{
    auto *side = static_cast<PulseSide *>(data);
    const bool render = side->direction == DefaultAudioDeviceQuery::Direction::Render;
    const char *name = info ? (render ? info->default_sink_name : info->default_source_name) : nullptr;
    if (!name || !*name) {
        side->answer(std::nullopt);
        return;
    }
    pa_operation *op = render ? pa_context_get_sink_info_by_name(context, name, onSink, side)
                              : pa_context_get_source_info_by_name(context, name, onSource, side);
    if (op)
        pa_operation_unref(op);
    else
        side->fail(QStringLiteral("the sound server refused the device query"));
}

void onState(pa_context *context, void *data)
{
    auto *side = static_cast<PulseSide *>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        if (pa_operation *op = pa_context_get_server_info(context, onServer, side))
            pa_operation_unref(op);
        else
            side->fail(QStringLiteral("the sound server refused the server query"));
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        side->fail(u"cannot reach the sound server: "
                   + QString::fromUtf8(pa_strerror(pa_context_errno(context))));
        break;
    default:
        break;
    }
}

// Stops the server's thread first, so no callback runs while the rest is freed.
struct Connection
{
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    std::unique_ptr<PulseSide> side;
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

QCoro::Task<std::optional<SystemAudioEndpoint>> DefaultAudioDeviceQuery::defaultEndpoint(
    Direction direction, Role role, std::chrono::milliseconds timeout)
{
    Q_UNUSED(role); // the sound server keeps one default per direction
    auto query = std::make_shared<Query>();
    Connection connection;
    connection.side = std::make_unique<PulseSide>(PulseSide{direction, query});
    connection.loop = pa_threaded_mainloop_new();
    if (!connection.loop)
        throw MediaError("cannot create the sound server connection");
    connection.context = pa_context_new(pa_threaded_mainloop_get_api(connection.loop), "calvora");
    if (!connection.context)
        throw MediaError("cannot create the sound server connection");
    pa_context_set_state_callback(connection.context, onState, connection.side.get());
    // Never start a sound server of our own: the answer is about the one that runs.
    if (pa_context_connect(connection.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        throw MediaError(std::string("cannot reach the sound server: ")
                         + pa_strerror(pa_context_errno(connection.context)));
    if (pa_threaded_mainloop_start(connection.loop) < 0)
        throw MediaError("cannot start the sound server connection");
    connection.started = true;
    co_return co_await query->completion.wait(timeout,
                                              QStringLiteral("the sound server did not answer"));
}
