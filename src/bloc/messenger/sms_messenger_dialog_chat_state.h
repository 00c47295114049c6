#pragma once

#include "mini_crm/client.h"

#include "messenger/chat_message.h"
#include "messenger/messenger_dialog_chat.h"
#include "messenger/sms_messenger_integration.h"
#include "messenger/sms_messenger_number.h"
#include "messenger/translatable_error.h"

#include <optional>
#include <variant>

struct SMSMessengerDialogChatLoadingState
{
    bool operator==(const SMSMessengerDialogChatLoadingState &) const = default;
};

// Whether the project has an active SMS integration.
struct SMSMessengerIsEnabledState
{
    bool isEnabled = false;
    bool operator==(const SMSMessengerIsEnabledState &) const = default;
};

struct SMSMessengerNoNexaIdState
{
    qint64 projectId = 0;
    bool operator==(const SMSMessengerNoNexaIdState &) const = default;
};

struct SMSMessengerDialogChatLoadedState
{
    QString previousDialogId;        // history cursor
    std::optional<QString> clientId; // the visitor id of the dialog found by number
    QList<SMSMessengerNumber> numbers; // the sender numbers
    ChatUserPtr managerUser;
    ChatUserPtr clientUser;
    std::optional<MessengerDialogChat> dialog; // none for a new conversation
    QList<MessengerHistoryDialogChat> history;
    bool crmIntegrationExists = false;
    qint64 projectId = 0;
    // The mini-CRM client of the number; none with a CRM integration. Compared too, so a client
    // saved in the editor reaches the menu.
    std::optional<Client> clientMiniCrm;

    [[nodiscard]] QList<ChatMessage> getDashChatList() const
    {
        return dashChatList(dialog ? dialog->messages : QList<MessengerDialogChatMessage>{},
                            history, managerUser, clientUser);
    }
    // Equal over the authors, the cursor and the history, as the chat view's content goes; the
    // dialog and the senders count too, so a reload that brings a new message is shown.
    bool operator==(const SMSMessengerDialogChatLoadedState &o) const
    {
        return managerUser == o.managerUser && previousDialogId == o.previousDialogId
               && clientUser == o.clientUser && history == o.history && dialog == o.dialog
               && numbers == o.numbers && clientMiniCrm == o.clientMiniCrm;
    }
};

// Equal when the mapped error is the same entry.
struct SMSMessengerDialogChatErrorState
{
    TranslatableErrorPtr error;
    bool operator==(const SMSMessengerDialogChatErrorState &o) const { return error == o.error; }
};

struct SMSMessengerDialogChatUpdateState
{
    bool operator==(const SMSMessengerDialogChatUpdateState &) const = default;
};

using SMSMessengerDialogChatState
    = std::variant<SMSMessengerDialogChatLoadingState, SMSMessengerIsEnabledState,
                   SMSMessengerNoNexaIdState, SMSMessengerDialogChatLoadedState,
                   SMSMessengerDialogChatErrorState, SMSMessengerDialogChatUpdateState>;

struct SMSMessengerDialogChatLoadEvent
{
    std::optional<QString> number;
    std::optional<QString> dialogId;
};
struct SMSMessengerDialogChatLoadOpenedDialogEvent
{
    std::optional<QString> phone;
    std::optional<QString> from;
    std::optional<QString> dialogId;
    std::optional<SMSMessengerIntegration> integration;
};
struct SMSMessengerNoNexaIdEvent
{
    qint64 projectId = 0;
};
struct SMSMessengerInitiateDialogEvent
{
    QString from;
    QString to;
    QString text;
    QString transport;
};
struct SMSMessengerDialogChatSendMessageEvent
{
    QString to;
    QString text;
    QString dialogId;
};
struct SMSMessengerDialogChatCloseDialogEvent
{
    QString dialogId;
};
struct SMSMessengerDialogChatLoadHistoryEvent
{
    QString clientId;
    QString dialogId;
};
struct SMSMessengerDialogChatTransferDialogEvent
{
    QString dialogId;
    QString toManagerId;
    QString message;
};

using SMSMessengerDialogChatEvent
    = std::variant<SMSMessengerDialogChatLoadEvent, SMSMessengerDialogChatLoadOpenedDialogEvent,
                   SMSMessengerNoNexaIdEvent, SMSMessengerInitiateDialogEvent,
                   SMSMessengerDialogChatSendMessageEvent, SMSMessengerDialogChatCloseDialogEvent,
                   SMSMessengerDialogChatLoadHistoryEvent,
                   SMSMessengerDialogChatTransferDialogEvent>;
