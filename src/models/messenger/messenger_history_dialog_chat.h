#pragma once

#include "messenger/messenger_dialog_chat_message.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

// One closed dialog of a client.
class MessengerHistoryDialogChat
{
public:
    QString id;
    QString externalChatId; // "external_chat_id"
    QList<MessengerDialogChatMessage> messages;

    // Throws on a missing or mistyped required member.
    static MessengerHistoryDialogChat fromJson(const nlohmann::ordered_json &json);
    bool operator==(const MessengerHistoryDialogChat &) const = default;
};
