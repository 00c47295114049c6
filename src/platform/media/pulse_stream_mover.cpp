/*
 * Moves tagged streams to another device in two rounds on one connection. When the context is
 * ready, MoveJob lists the playback or capture streams and collects the indexes of those carrying
 * the tag; at the end of the list it requests one move for each. The last confirmation answers
 * with the count, which move() unpacks from the std::any.
 */
#include "pulse_stream_mover.h"

#include "pulse_client.h"
#include "pulse_library.h"

#include <QByteArray>
#include <vector>

namespace {

class MoveJob final : public PulseJob
{
public:
    MoveJob(PulseStreamMover::Kind kind, const QString &tag, const QString &device)
        : m_playback(kind == PulseStreamMover::Kind::Playback)
        , m_tag(tag.toUtf8())
        , m_device(device.toUtf8())
    {}

    void ready(pa_context *context) override
    {
        pa_operation *op
            = m_playback ? pulse().context_get_sink_input_info_list(context, onSinkInput, this)
                         : pulse().context_get_source_output_info_list(context, onSourceOutput, this);
        // Dropping the reference at once does not cancel the request; the list callback still
        // arrives.
        if (op)
            pulse().operation_unref(op);
        else
            fail(QStringLiteral("the sound server refused the stream list"));
    }

private:
    bool tagged(pa_proplist *list) const
    {
        // A stream may have no property list or lack the property; both count as not tagged.
        const char *value = list ? pulse().proplist_gets(list, PulseStreamMover::kTagProperty) : nullptr;
        return value && m_tag == value;
    }

    static void onSinkInput(pa_context *context, const pa_sink_input_info *info, int eol,
                            void *data)
    {
        auto *self = static_cast<MoveJob *>(data);
        // info is read only while eol is zero, since the closing call carries no entry.
        if (!eol && self->tagged(info->proplist))
            self->m_streams.push_back(info->index);
        if (eol)
            self->moveAll(context);
    }

    static void onSourceOutput(pa_context *context, const pa_source_output_info *info, int eol,
                               void *data)
    {
        auto *self = static_cast<MoveJob *>(data);
        if (!eol && self->tagged(info->proplist))
            self->m_streams.push_back(info->index);
        if (eol)
            self->moveAll(context);
    }

    void moveAll(pa_context *context)
    {
        // Set to the full count before any request is made, so that onMoved reaches zero only at
        // the last stream. With three streams it goes 3, 2, 1, 0 and the answer is 3.
        m_pending = int(m_streams.size());
        if (m_pending == 0) {
            answer(0);
            return;
        }
        for (uint32_t index : m_streams) {
            pa_operation *op = m_playback ? pulse().context_move_sink_input_by_name(
                                   context, index, m_device.constData(), onMoved, this)
                                          : pulse().context_move_source_output_by_name(
                                              context, index, m_device.constData(), onMoved, this);
            if (op)
                pulse().operation_unref(op);
            else
                fail(QStringLiteral("the sound server refused to move a stream"));
        }
    }

    static void onMoved(pa_context *, int success, void *data)
    {
        auto *self = static_cast<MoveJob *>(data);
        if (!success) {
            // Returning without counting down keeps m_pending above zero, so the remaining
            // successes cannot produce an answer.
            self->fail(QStringLiteral("the sound server could not move a stream to that device"));
            return;
        }
        if (--self->m_pending == 0)
            self->answer(int(self->m_streams.size()));
    }

    bool m_playback;
    QByteArray m_tag;
    QByteArray m_device;
    std::vector<uint32_t> m_streams; // touched on libpulse's thread only
    int m_pending = 0;
};

} // namespace

QCoro::Task<int> PulseStreamMover::move(Kind kind, QString tag, QString device,
                                        std::chrono::milliseconds timeout)
{
    const std::any moved
        = co_await PulseClient::run(std::make_unique<MoveJob>(kind, tag, device), timeout);
    // The cast needs exactly an int, hence the int conversion where the job answers; another type
    // would throw std::bad_any_cast.
    co_return std::any_cast<int>(moved);
}
