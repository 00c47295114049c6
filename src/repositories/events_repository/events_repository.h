#pragma once

#include "events_data_providers/messenger_wss_events_data_provider.h"
#include "events_data_providers/notifications_wss_events_data_provider.h"
#include "store_data_providers/user_data_provider.h"

#include <QCoro/QCoroTask>
#include <memory>

// The two server event channels of the signed-in person: the account's notification channel and,
// when the person has a messenger id, the messenger channel. Created once per process; the main
// state holder of the signed-in period connects, disposes and destroys them.
class EventsRepository final
{
public:
    explicit EventsRepository(std::shared_ptr<UserDataProvider> users);
    ~EventsRepository();

    // To the messenger channel, then the notification channel.
    void addListener(const EventsListenerPtr &listener);
    void removeListener(const EventsListenerPtr &listener);

    // Sets both channels up from the stored user and opens them without waiting for them. Fails
    // when no user is stored.
    QCoro::Task<> connect();
    // Closes both channels; ids and listeners stay, so a later connect() resumes.
    QCoro::Task<> dispose();
    // End of the signed-in period: both channels drop their listeners and forget their ids.
    QCoro::Task<> destroy();

    [[nodiscard]] MessengerWSSEventsDataProvider &messenger() const { return *m_messenger; }
    [[nodiscard]] NotificationsWSSEventsDataProvider &notifications() const
    {
        return *m_notifications;
    }

private:
    std::shared_ptr<UserDataProvider> m_users;
    std::unique_ptr<MessengerWSSEventsDataProvider> m_messenger;
    std::unique_ptr<NotificationsWSSEventsDataProvider> m_notifications;
};
