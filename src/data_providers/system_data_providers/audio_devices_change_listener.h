#pragma once

#include <functional>
#include <memory>

// A party that wants to hear when the set of audio devices changes. Registered by pointer, and
// records compare by identity: the same record may be registered more than once.
struct AudioDevicesChangeListener
{
    std::function<void()> onChange;
};

using AudioDevicesChangeListenerPtr = std::shared_ptr<AudioDevicesChangeListener>;
