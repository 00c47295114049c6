#pragma once

#include "base/abstract_events_bloc.h"
#include "messenger/sms_messenger_dialog_chat_state.h"

class MessengerAPIRepository;
class MiniCrmRepository;
class UserRepository;

// The SMS conversation with one number: whether the project can send SMS, the manager's open SMS
// dialog with that number (or a new conversation), the sender numbers, sending into the dialog
// or starting a new one, closing, transferring and the client's earlier closed dialogs. Failures
// carry the user text of the SMS error map.
class SMSMessengerDialogChatBloc final
    : public AbstractEventsBloc<SMSMessengerDialogChatEvent, SMSMessengerDialogChatState>
{
public:
    SMSMessengerDialogChatBloc(QString number, UserRepository &users,
                               MessengerAPIRepository &repository, EventsRepository &events,
                               MiniCrmRepository *miniCrm = nullptr);

    const QString number;
    const bool isNexaActivated;
    // The dialog shown; set when one is found or given.
    [[nodiscard]] const std::optional<QString> &dialogId() const { return m_dialogId; }

    void onChatMessage(const MessengerWSSDialogChat &chat) override;
    void onInternetOnline() override;

private:
    QCoro::Task<> _onLoad(SMSMessengerDialogChatLoadEvent e, Emit emit);
    QCoro::Task<> _onLoadOpenedDialog(SMSMessengerDialogChatLoadOpenedDialogEvent e, Emit emit);
    QCoro::Task<> _onNoNexaId(SMSMessengerNoNexaIdEvent e, Emit emit);
    QCoro::Task<> _onInitiateDialog(SMSMessengerInitiateDialogEvent e, Emit emit);
    QCoro::Task<> _onSendMessage(SMSMessengerDialogChatSendMessageEvent e, Emit emit);
    QCoro::Task<> _onCloseDialog(SMSMessengerDialogChatCloseDialogEvent e, Emit emit);
    QCoro::Task<> _onLoadHistory(SMSMessengerDialogChatLoadHistoryEvent e, Emit emit);
    QCoro::Task<> _onTransferDialog(SMSMessengerDialogChatTransferDialogEvent e, Emit emit);
    void fail(const QString &where, Emit &emit);
    void reloadDialog();

    UserRepository &m_users;
    MessengerAPIRepository &m_repository;
    std::optional<QString> m_dialogId;
    MiniCrmRepository *m_miniCrm = nullptr; // null: the client is not looked up
};
