#pragma once

#include "base/abstract_events_bloc.h"
#include "messenger/messenger_state.h"
#include "user/user.h"

#include <functional>

class MessengerAPIRepository;
class UserRepository;

// What the dialog list tells the main state holder of the signed-in period: which dialog is open
// (no notice for its messages) and when to recount the unanswered dialogs for the badge.
struct MessengerCoreLink
{
    std::function<void(const QString &dialogId)> setOpenedDialogId;
    std::function<void()> recountDialogs;
};

// The messenger tab's state holder: the queue count and the manager's open dialogs, taking a
// dialog from the queue, kept current by the event channels and the return of connectivity.
class MessengerBloc final : public AbstractEventsBloc<MessengerEvent, MessengerState>
{
public:
    // A stored user must exist; each collaborator must outlive the state holder.
    MessengerBloc(UserRepository &users, MessengerAPIRepository &repository,
                  EventsRepository &events, MessengerCoreLink core);

    // The stored user as read at construction.
    const User user;
    const bool isNexaActivated;

    void onNewDialogEvent() override;
    void onDialogTakenEvent() override;
    void onChatMessage(const MessengerWSSDialogChat &chat) override;
    void onInternetOnline() override;

private:
    QCoro::Task<> _onMessengerLoadEvent(MessengerLoadEvent e, Emit emit);
    QCoro::Task<> _onMessengerGetFreeDialogEvent(MessengerGetFreeDialogEvent e, Emit emit);
    QCoro::Task<> _onMessengerUpdateDialogsWithoutManagerEvent(
        MessengerUpdateDialogsWithoutManagerEvent e, Emit emit);
    QCoro::Task<> _onMessengerOpenDialogChatEvent(MessengerOpenDialogChatEvent e, Emit emit);
    QCoro::Task<> _onMessengerCloseDialogChatEvent(MessengerCloseDialogChatEvent e, Emit emit);
    QCoro::Task<> _onMessengerNoNexaIdEvent(MessengerNoNexaIdEvent e, Emit emit);

    MessengerAPIRepository &m_repository;
    MessengerCoreLink m_core;
};

// The text a failure shows: an application failure's message, else its text form.
QString messengerFailureText(const std::exception_ptr &failure);
