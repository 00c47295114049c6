/*
 * Finds the sound server's default device in two chained queries. PulseClient runs a
 * DefaultDeviceJob, whose ready() asks for the server's information. onServer() picks the default
 * name for the direction and looks that device up, and onSink() or onSource() turns the result
 * into the answer. Having no default is an empty answer, while a query the server refuses is a
 * failure.
 */
#include "default_audio_device_query.h"

#include "pulse_client.h"
#include "pulse_library.h"


namespace {

using Answer = std::optional<SystemAudioEndpoint>;

// A missing list or a missing key gives an empty string.
QString propertyOf(pa_proplist *list, const char *key)
{
    const char *value = list ? pulse().proplist_gets(list, key) : nullptr;
    return QString::fromUtf8(value);
}

// Asks for the server's default names, then for the default device of the direction.
class DefaultDeviceJob final : public PulseJob
{
public:
    explicit DefaultDeviceJob(DefaultAudioDeviceQuery::Direction direction)
        : m_render(direction == DefaultAudioDeviceQuery::Direction::Render)
    {}

    // The job passes itself as the callback data, so it must stay alive until the answer arrives.
    // Releasing the operation only drops our reference to it; the callback still comes.
    void ready(pa_context *context) override
    {
        if (pa_operation *op = pulse().context_get_server_info(context, onServer, this))
            pulse().operation_unref(op);
        else
            fail(QStringLiteral("the sound server refused the server query"));
    }

private:
    static void onServer(pa_context *context, const pa_server_info *info, void *data)
    {
        auto *self = static_cast<DefaultDeviceJob *>(data);
        const char *name
            = info ? (self->m_render ? info->default_sink_name : info->default_source_name)
                   : nullptr;
        // No server information, or an empty default name, means there is no device to look up, so
        // the job ends here with an empty answer.
        if (!name || !*name) {
            self->answer(Answer());
            return;
        }
        pa_operation *op = self->m_render
                               ? pulse().context_get_sink_info_by_name(context, name, onSink, self)
                               : pulse().context_get_source_info_by_name(context, name, onSource, self);
        if (op)
            pulse().operation_unref(op);
        else
            self->fail(QStringLiteral("the sound server refused the device query"));
    }

    static void onSink(pa_context *, const pa_sink_info *info, int eol, void *data)
    {
        auto *self = static_cast<DefaultDeviceJob *>(data);
        // The callback runs once for the device and once more to end the list, or just once with a
        // negative eol on error. In the closing call info is null, so eol is tested before info is
        // read.
        if (eol) {
            self->answer(Answer()); // ignored when the device was answered before
            return;
        }
        self->answer(Answer(SystemAudioEndpoint{
            QString::fromUtf8(info->name), QString::fromUtf8(info->description),
            propertyOf(info->proplist, "device.icon_name"), info->state != PA_SINK_INVALID_STATE}));
    }

    static void onSource(pa_context *, const pa_source_info *info, int eol, void *data)
    {
        auto *self = static_cast<DefaultDeviceJob *>(data);
        // The loop-back of an output is no input device.
        if (eol || info->monitor_of_sink != PA_INVALID_INDEX) {
            self->answer(Answer());
            return;
        }
        self->answer(Answer(SystemAudioEndpoint{QString::fromUtf8(info->name),
                                                QString::fromUtf8(info->description),
                                                propertyOf(info->proplist, "device.icon_name"),
                                                info->state != PA_SOURCE_INVALID_STATE}));
    }

    bool m_render;
};

} // namespace

QCoro::Task<std::optional<SystemAudioEndpoint>>
DefaultAudioDeviceQuery::defaultEndpoint(Direction direction, Role role,
                                         std::chrono::milliseconds timeout)
{
    Q_UNUSED(role); // the sound server keeps one default per direction
    // The cast below needs the exact type Answer, which is why the callbacks wrap their results in
    // it even when empty. Any other type would throw std::bad_any_cast.
    const std::any answer
        = co_await PulseClient::run(std::make_unique<DefaultDeviceJob>(direction), timeout);
    co_return std::any_cast<Answer>(answer);
}
