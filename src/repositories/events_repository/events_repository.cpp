/*
 * Owns the messenger and notification channels and drives them as a pair. Listeners are registered
 * on both, so one listener receives from either channel. The channels exist from construction on,
 * which lets listeners be added before connect() has given a channel its id.
 */
#include "events_repository.h"

#include "async/detach.h"
#include "logging/app_error.h"
#include "logging/app_logs.h"

EventsRepository::EventsRepository(std::shared_ptr<UserDataProvider> users)
    : m_users(std::move(users))
{
    appLogs->d(QStringLiteral("EventsRepository:constructor"));
    // No push-message service runs on the desktop: the events always come over the WebSockets.
    appLogs->d(QStringLiteral("EventsRepository:constructor Use WSS data providers"));
    m_messenger = std::make_unique<MessengerWSSEventsDataProvider>();
    m_notifications = std::make_unique<NotificationsWSSEventsDataProvider>();
}

EventsRepository::~EventsRepository() = default;

void EventsRepository::addListener(const EventsListenerPtr &listener)
{
    appLogs->d(QStringLiteral("EventsRepository:addListener"));
    m_messenger->addListener(listener);
    m_notifications->addListener(listener);
}

void EventsRepository::removeListener(const EventsListenerPtr &listener)
{
    appLogs->d(QStringLiteral("EventsRepository:removeListener"));
    m_messenger->removeListener(listener);
    m_notifications->removeListener(listener);
}

QCoro::Task<> EventsRepository::connect()
{
    appLogs->d(QStringLiteral("EventsRepository:connect"));
    appLogs->d(QStringLiteral("EventsRepository:connect Use WSS data providers"));
    const std::optional<User> user = m_users->getUser();
    // Checked before either channel is touched, so a failed connect() leaves both as they were.
    if (!user)
        throw AppError(QStringLiteral("EventsRepository:connect no stored user"));
    // Each channel gets its id before its connect() starts; the notification channel takes the
    // account id, the messenger channel the messenger id.
    m_notifications->setup(QString::number(user->id));
    // Detached rather than awaited: the end of this task does not mean that a channel is open.
    detach(m_notifications->connect(), QStringLiteral("EventsRepository:connect"));
    // Without a messenger id this channel is neither set up nor opened, and only notifications
    // arrive.
    if (user->nexaId) {
        m_messenger->setup(*user->nexaId);
        detach(m_messenger->connect(), QStringLiteral("EventsRepository:connect"));
    }
    co_return;
}

QCoro::Task<> EventsRepository::dispose()
{
    appLogs->d(QStringLiteral("EventsRepository:dispose"));
    co_await m_messenger->dispose();
    co_await m_notifications->dispose();
}

QCoro::Task<> EventsRepository::destroy()
{
    appLogs->d(QStringLiteral("EventsRepository:destroy"));
    // Listeners are removed before the close is awaited, so they are already off the channel while
    // it shuts down. After this a new period needs addListener() as well as connect().
    m_messenger->removeAllListeners();
    co_await m_messenger->dispose(true);
    m_notifications->removeAllListeners();
    co_await m_notifications->dispose(true);
}
