#pragma once

#include "messenger/messenger_dialog_chat_message_direction.h"
#include "messenger/messenger_dialog_chat_message_timestamp.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

// One message of a messenger dialog.
class MessengerDialogChatMessage
{
public:
    QString id;   // any JSON value in its text form ("null" when missing)
    QString text; // "This is not text message" when missing, null or empty
    bool system = false;
    MessengerDialogChatMessageTimestamp timestamp;
    MessengerDialogChatMessageDirection direction = MessengerDialogChatMessageDirection::fromClient;

    [[nodiscard]] bool isFromManager() const
    {
        return direction == MessengerDialogChatMessageDirection::fromManager;
    }

    // Throws on a missing or mistyped required member.
    static MessengerDialogChatMessage fromJson(const nlohmann::ordered_json &json);
    // The messages of a "messages" list, in order, without the service's system messages.
    static QList<MessengerDialogChatMessage> listFromJson(const nlohmann::ordered_json &json);
    bool operator==(const MessengerDialogChatMessage &) const = default;
};
