#pragma once

#include "wss_events_data_provider.h"

// The account's notification channel: "wss://<events host>:<port>/ws/<account id>" (port 443 in
// production). Its frames carry calls, CRM data, visitors, transfers, dialog and power-dialer news.
class NotificationsWSSEventsDataProvider final : public WSSEventsDataProvider
{
    Q_OBJECT
public:
    // Addresses from the application's stage.
    NotificationsWSSEventsDataProvider();

    void onData(const QString &frame) override;
};
