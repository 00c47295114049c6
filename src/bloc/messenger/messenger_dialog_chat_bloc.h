#pragma once

#include "base/abstract_events_bloc.h"
#include "messenger/messenger_dialog_chat_state.h"

class MessengerAPIRepository;
class MiniCrmRepository;
class UserRepository;

// One open messenger dialog: loads it with its messages, sends the manager's messages, asks the
// client for a phone number, closes and transfers the dialog, hands the client to the CRM and
// loads the client's earlier closed dialogs one at a time. Reloads on a message of its dialog
// and when connectivity returns.
class MessengerDialogChatBloc final
    : public AbstractEventsBloc<MessengerDialogChatEvent, MessengerDialogChatState>
{
public:
    MessengerDialogChatBloc(QString dialogId, QString phone, UserRepository &users,
                            MessengerAPIRepository &repository, EventsRepository &events,
                            MiniCrmRepository *miniCrm = nullptr);

    const QString dialogId;
    const QString phone;

    void onChatMessage(const MessengerWSSDialogChat &chat) override;
    void onInternetOnline() override;

private:
    QCoro::Task<> _onLoad(MessengerDialogChatLoadEvent e, Emit emit);
    QCoro::Task<> _onLoadHistory(MessengerDialogChatLoadHistoryEvent e, Emit emit);
    QCoro::Task<> _onSendMessage(MessengerDialogChatSendMessageEvent e, Emit emit);
    QCoro::Task<> _onCloseDialog(MessengerDialogChatCloseDialogEvent e, Emit emit);
    QCoro::Task<> _onTransferDialog(MessengerDialogChatTransferDialogEvent e, Emit emit);
    QCoro::Task<> _onRequestPhoneNumber(MessengerDialogChatRequestPhoneNumberEvent e, Emit emit);
    QCoro::Task<> _onCreateEntityInCRM(MessengerDialogChatCreateEntityInCRMEvent e, Emit emit);
    void fail(const QString &where, Emit &emit);

    UserRepository &m_users;
    MessengerAPIRepository &m_repository;
    MiniCrmRepository *m_miniCrm = nullptr; // null: the client is not looked up
};
