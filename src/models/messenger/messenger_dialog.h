#pragma once

#include "messenger/messenger_dialog_chat_message_direction.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

// One entry of the manager's open messenger dialogs.
class MessengerDialog
{
public:
    QString id;
    QString externalChatId;  // "external_chat_id"
    QString userName;        // the client's name in the messenger
    QString integrationName; // the messenger or SMS integration that carries the dialog
    QString googleClientId;  // the client's visitor id on the customer's web site
    QString fio;             // may be empty
    QString phone;           // may be empty
    QString lastMessage;     // "This is not text message" when missing, null or empty
    MessengerDialogChatMessageDirection direction
        = MessengerDialogChatMessageDirection::fromClient; // who wrote the last message

    // Whether the dialog runs over an SMS integration.
    [[nodiscard]] bool isSmsMessengerDialog() const;

    // Throws on a missing or mistyped required member.
    static MessengerDialog fromJson(const nlohmann::ordered_json &json);
    bool operator==(const MessengerDialog &) const = default;
};
