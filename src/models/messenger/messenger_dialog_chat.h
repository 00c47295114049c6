#pragma once

#include "messenger/messenger_dialog_chat_message.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

// An open dialog with its messages (service messages left out).
class MessengerDialogChat
{
public:
    QString id; // "dialog_id"
    QList<MessengerDialogChatMessage> messages;
    QString client;   // the client's display name in the dialog
    QString clientId; // the client's id in the messaging service (key of its closed dialogs)
    QString fio;
    QString phone;     // may be empty
    QString smsNumber; // the sender number of an SMS dialog; empty when missing or null
    bool showHistoryButton = false;

    // Throws on a missing or mistyped required member; a "contactId" must be an integer or null.
    static MessengerDialogChat fromJson(const nlohmann::ordered_json &json);
    // Equal over every field but smsNumber.
    bool operator==(const MessengerDialogChat &o) const
    {
        return id == o.id && messages == o.messages && client == o.client
               && clientId == o.clientId && fio == o.fio && phone == o.phone
               && showHistoryButton == o.showHistoryButton;
    }
};
