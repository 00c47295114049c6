#pragma once

#include "wss_events_data_provider.h"

// The messenger channel of the user's messenger manager id: "wss://<events host>/ws/<nexaId>"
// (the port only when it is not 443). Its one event is a chat message.
class MessengerWSSEventsDataProvider final : public WSSEventsDataProvider
{
    Q_OBJECT
public:
    // Addresses from the application's stage.
    MessengerWSSEventsDataProvider();

    void onData(const QString &frame) override;
};
