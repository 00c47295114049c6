/*
 * Runs callbacks on Qt timers, either at a wall-clock time or after a running-time delay. A
 * wall-clock timer enters itself in the clock's list and re-reads the system time in look() at
 * every tick and every resync(), until the deadline has passed. A running-time timer just waits
 * out one QTimer interval and is never listed. Firing and cancelling both empty the stored
 * callback, so it runs at most once.
 */
#include "core_clock.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace {

// A wall-clock deadline looked at again at least every minute and at every resync(), so time
// spent asleep (when the running-time timers stand still) does not push it back.
constexpr qint64 kLookAgainMs = 60 * 1000;

class SystemCoreClock;

class QtCoreTimer final : public CoreTimer
{
public:
    QtCoreTimer(SystemCoreClock *clock, std::optional<QDateTime> at, std::function<void()> fn);
    ~QtCoreTimer() override;
    void cancel() override;
    void start(qint64 ms);
    void look();

private:
    // Not owned. The clock must outlive a timer with a pending deadline, whose cancel() and look()
    // call removeWall() on it.
    SystemCoreClock *m_clock;
    // Set exactly while the timer stands in the clock's list; none for running-time timers and
    // after firing or cancel().
    std::optional<QDateTime> m_at;
    std::function<void()> m_fn;
    QTimer *m_timer;
};

class SystemCoreClock final : public CoreClock
{
public:
    [[nodiscard]] QDateTime now() const override { return QDateTime::currentDateTime(); }

    std::unique_ptr<CoreTimer> at(const QDateTime &at, std::function<void()> fn) override
    {
        auto timer = std::make_unique<QtCoreTimer>(this, at, std::move(fn));
        // With a deadline already past, fn runs in here, before the caller holds the handle.
        timer->look();
        return timer;
    }

    std::unique_ptr<CoreTimer> after(std::chrono::milliseconds delay,
                                     std::function<void()> fn) override
    {
        auto timer = std::make_unique<QtCoreTimer>(this, std::nullopt, std::move(fn));
        timer->start(delay.count());
        return timer;
    }

    void resync() override
    {
        // Loops over a copy, since look() erases a fired timer from m_wallTimers.
        for (QtCoreTimer *timer : std::vector<QtCoreTimer *>(m_wallTimers))
            timer->look();
    }

    void addWall(QtCoreTimer *timer) { m_wallTimers.push_back(timer); }
    void removeWall(QtCoreTimer *timer) { std::erase(m_wallTimers, timer); }

private:
    std::vector<QtCoreTimer *> m_wallTimers;
};

QtCoreTimer::QtCoreTimer(SystemCoreClock *clock, std::optional<QDateTime> at,
                         std::function<void()> fn)
    : m_clock(clock)
    , m_at(std::move(at))
    , m_fn(std::move(fn))
    , m_timer(new QTimer)
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::CoarseTimer);
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] {
        if (m_at) {
            look();
            return;
        }
        // Moved to a local first, so the callback may drop this timer's handle while it runs.
        auto fn = std::exchange(m_fn, {});
        if (fn)
            fn();
    });
    if (m_at)
        m_clock->addWall(this);
}

QtCoreTimer::~QtCoreTimer()
{
    cancel();
    // Possibly inside the timer's own signal: the object goes later.
    m_timer->deleteLater();
}

void QtCoreTimer::cancel()
{
    m_timer->stop();
    m_fn = {};
    if (m_at) {
        m_clock->removeWall(this);
        m_at.reset();
    }
}

void QtCoreTimer::start(qint64 ms)
{
    m_timer->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
}

void QtCoreTimer::look()
{
    if (!m_at || !m_fn)
        return;
    const qint64 left = QDateTime::currentDateTime().msecsTo(*m_at);
    if (left > 0) {
        // With 150 s left the waits are 60, 60 and 30 s; a tick that comes early finds time left
        // and arms again.
        start(std::min(left, kLookAgainMs));
        return;
    }
    m_timer->stop();
    m_clock->removeWall(this);
    m_at.reset();
    auto fn = std::exchange(m_fn, {});
    fn();
}

} // namespace

std::unique_ptr<CoreClock> makeSystemCoreClock()
{
    return std::make_unique<SystemCoreClock>();
}
