#pragma once

#include "messenger/messenger_dialog_chat_message.h"
#include "messenger/messenger_history_dialog_chat.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

// An author of the chat view (the manager or the client). Compared by identity.
struct ChatUser
{
    QString id;
    QString firstName;
};
using ChatUserPtr = std::shared_ptr<const ChatUser>;

// One message as the chat view shows it.
struct ChatMessage
{
    ChatUserPtr user;
    QString text;
    QDateTime createdAt; // local time
    bool operator==(const ChatMessage &) const = default;
};

// The chat view's messages, newest first: the oldest loaded closed dialog's messages first, the
// open dialog's last, each message's time read at its own instant.
QList<ChatMessage> dashChatList(const QList<MessengerDialogChatMessage> &open,
                                const QList<MessengerHistoryDialogChat> &history,
                                const ChatUserPtr &manager, const ChatUserPtr &client);
