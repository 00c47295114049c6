#pragma once

#include "messenger/messenger_dialog_chat_message.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

// A dialog update pushed by the messenger event channel ("message_from_nexa"), read from the
// frame's "text" object.
class MessengerWSSDialogChat
{
public:
    QString id; // "dialog_id"
    QList<MessengerDialogChatMessage> messages;
    QString client;

    // Throws on a missing or mistyped required member.
    static MessengerWSSDialogChat fromJson(const nlohmann::ordered_json &json);
    bool operator==(const MessengerWSSDialogChat &) const = default;
};
