/*
 * Builds one-shot and repeating timers from the same QTimer wrapper, which differ only in the
 * single-shot flag and run from construction. The returned object owns its QTimer, so destroying
 * it ends the callbacks; a caller must hold it while it wants them.
 */
#include "telephony/qt_voip_timers.h"

#include <QDateTime>
#include <QTimer>

namespace {
class QtTimer final : public VoIPTimer
{
public:
    QtTimer(int ms, bool single, std::function<void()> fn)
    {
        m_timer.setSingleShot(single);
        m_timer.setInterval(ms);
        QObject::connect(&m_timer, &QTimer::timeout, [fn = std::move(fn)] { fn(); });
        m_timer.start();
    }
    void cancel() override { m_timer.stop(); }

private:
    QTimer m_timer;
};
} // namespace

qint64 QtVoIPTimers::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::unique_ptr<VoIPTimer> QtVoIPTimers::singleShot(int ms, std::function<void()> fn)
{
    return std::make_unique<QtTimer>(ms, true, std::move(fn));
}

std::unique_ptr<VoIPTimer> QtVoIPTimers::periodic(int ms, std::function<void()> fn)
{
    return std::make_unique<QtTimer>(ms, false, std::move(fn));
}
