/*
 * Keeps the ordered listener list and raises a version number with its changes, so a walk over the
 * list can notice them. A removal that finds nothing leaves the version alone, while
 * removeAllListeners raises it even for an empty list.
 */
#include "events_data_provider.h"

#include "app/type_name.h"
#include "logging/app_logs.h"

#include <algorithm>

QString EventsDataProvider::typeName() const
{
    return classNameOf(*this);
}

void EventsDataProvider::addListener(const EventsListenerPtr &listener)
{
    appLogs->d(typeName() + u":addListener");
    if (!listener)
        return;
    m_listeners.push_back(listener);
    ++m_listenersVersion;
}

void EventsDataProvider::removeListener(const EventsListenerPtr &listener)
{
    appLogs->d(typeName() + u":removeListener");
    if (!listener)
        return;
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        return;
    m_listeners.erase(it);
    ++m_listenersVersion;
}

void EventsDataProvider::removeAllListeners()
{
    appLogs->d(typeName() + u":removeAllListeners");
    m_listeners.clear();
    ++m_listenersVersion;
}
