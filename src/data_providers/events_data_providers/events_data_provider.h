#pragma once

#include "events_listener.h"

#include <QString>
#include <cstdint>
#include <vector>

// A source of server events with its listener list (registration order, duplicates allowed).
class EventsDataProvider
{
public:
    virtual ~EventsDataProvider() = default;

    // A null listener is ignored.
    void addListener(const EventsListenerPtr &listener);
    // Removes the first registration of listener; a null listener is ignored.
    void removeListener(const EventsListenerPtr &listener);
    void removeAllListeners();

    [[nodiscard]] const std::vector<EventsListenerPtr> &listeners() const { return m_listeners; }
    // The running object's class name, for log lines.
    [[nodiscard]] QString typeName() const;

protected:
    std::vector<EventsListenerPtr> m_listeners;
    // Changes with every change of the list, so a fan-out can tell that a callback changed it.
    std::uint64_t m_listenersVersion = 0;
};
