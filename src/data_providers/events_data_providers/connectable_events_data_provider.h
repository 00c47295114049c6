#pragma once

#include "events_data_provider.h"

// A source that is opened and closed: adds the connected flag.
class ConnectableEventsDataProvider : public EventsDataProvider
{
public:
    [[nodiscard]] bool isConnected() const { return m_connected; }

protected:
    bool m_connected = false;
};
