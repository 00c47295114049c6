#pragma once

#include "messenger/chat_message.h"
#include "messenger/messenger_dialog.h"
#include "messenger/messenger_dialog_chat.h"
#include "mini_crm/client.h"

#include <optional>
#include <variant>

struct MessengerDialogChatLoadingState
{
    bool operator==(const MessengerDialogChatLoadingState &) const = default;
};

struct MessengerDialogChatLoadedState
{
    QString previousDialogId; // history cursor; empty when no earlier closed dialog is left
    ChatUserPtr managerUser;
    ChatUserPtr clientUser;
    MessengerDialogChat dialog;
    QList<MessengerHistoryDialogChat> history; // most recent first
    bool crmIntegrationEnabled = false;
    bool isSuccessCreateEntityInCrm = false;
    // The mini-CRM client of the dialog's phone. Compared too: a client saved in the editor must
    // reach the page (its name in the title, "Edit contact" in the menu).
    std::optional<Client> clientMiniCrm;

    [[nodiscard]] QList<ChatMessage> getDashChatList() const
    {
        return dashChatList(dialog.messages, history, managerUser, clientUser);
    }
    bool operator==(const MessengerDialogChatLoadedState &o) const
    {
        return previousDialogId == o.previousDialogId && managerUser == o.managerUser
               && clientUser == o.clientUser && dialog == o.dialog && history == o.history
               && isSuccessCreateEntityInCrm == o.isSuccessCreateEntityInCrm
               && clientMiniCrm == o.clientMiniCrm;
    }
};

// Any two are equal.
struct MessengerDialogChatErrorState
{
    QString message;
    bool operator==(const MessengerDialogChatErrorState &) const { return true; }
};

// The dialog left this manager (closed or transferred).
struct MessengerDialogChatUpdateState
{
    bool operator==(const MessengerDialogChatUpdateState &) const = default;
};

using MessengerDialogChatState
    = std::variant<MessengerDialogChatLoadingState, MessengerDialogChatLoadedState,
                   MessengerDialogChatErrorState, MessengerDialogChatUpdateState>;

struct MessengerDialogChatLoadEvent
{
    bool showLoading = false;
    bool searchMiniCrmClient = false;
};
struct MessengerDialogChatLoadHistoryEvent
{
    QString clientId;
    QString dialogId;
};
struct MessengerDialogChatSendMessageEvent
{
    QString text;
};
struct MessengerDialogChatCloseDialogEvent
{};
struct MessengerDialogChatTransferDialogEvent
{
    QString dialogId;
    QString toManagerId;
    QString message;
};
struct MessengerDialogChatRequestPhoneNumberEvent
{
    QString text;
};
struct MessengerDialogChatCreateEntityInCRMEvent
{
    MessengerDialog dialog;
    QString phone;
};

using MessengerDialogChatEvent
    = std::variant<MessengerDialogChatLoadEvent, MessengerDialogChatLoadHistoryEvent,
                   MessengerDialogChatSendMessageEvent, MessengerDialogChatCloseDialogEvent,
                   MessengerDialogChatTransferDialogEvent,
                   MessengerDialogChatRequestPhoneNumberEvent,
                   MessengerDialogChatCreateEntityInCRMEvent>;
