#pragma once

#include "messenger/messenger_wss_dialog_chat.h"

#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

// The callbacks one party wants from the server event channels; an empty slot is skipped. The
// channels know a listener by its identity (the shared pointer), so one record can be registered,
// found and removed again.
struct EventsListener
{
    std::function<void(const nlohmann::ordered_json &value)> onIncomingCall; // fed by no channel
    std::function<void()> onNewDialogEvent;
    std::function<void()> onDialogTakenEvent;
    std::function<void()> onDialogClosedEvent;
    std::function<void(const QString &clientId, const QString &caller, const QString &to)>
        onCallEvent;
    std::function<void(const QString &to, const QString &from)> onOutBoundCallEvent;
    std::function<void(const QString &clientId)> onLiveEvent;
    std::function<void(const QString &caller, const nlohmann::ordered_json &data)> onCrmData;
    std::function<void(const QString &originClid, const QString &caller)> onTransferCall;
    std::function<void()> onContactsSyncedMiniCrm;
    std::function<void(const MessengerWSSDialogChat &chat)> onChatMessage;
    std::function<void(const QString &sipname)> onStaffWasRemovedFromPowerDialer;
    std::function<void(const QString &sipname)> onStaffWasAddedToPowerDialer;
    std::function<void(const QString &sipname)> onPowerDialerHasNewNumbers;
};

using EventsListenerPtr = std::shared_ptr<EventsListener>;
