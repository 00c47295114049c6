#pragma once

#include <functional>

// The two connectivity callbacks of one listener; the watcher knows a listener by its identity.
struct InternetConnectionListener
{
    std::function<void()> onOnline;
    std::function<void()> onOffline;
};
