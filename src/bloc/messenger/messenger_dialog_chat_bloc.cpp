/*
 * Runs the chat of one open dialog, with the load handler at its centre: most other actions end by
 * asking for a load, which brings the service's current view of the dialog into the state. A load
 * either refreshes a loaded state, keeping its history and authors, or builds a new one from
 * scratch. Replacing the loaded state by a loading or error state therefore decides which way the
 * next load goes. Closing and transferring share their steps through handOffDialog, and failures
 * go through fail.
 */
#include "messenger/messenger_dialog_chat_bloc.h"

#include "logging/app_error.h"
#include "logging/log_error.h"
#include "messenger/dialog_chat_steps.h"
#include "messenger/messenger_bloc.h"
#include "messenger/mini_crm_lookup.h"
#include "messenger_api_repository/messenger_api_repository.h"
#include "user_repository/user_repository.h"

// Registers the handlers and loads nothing by itself; a load event has to be added. In the
// constructor's body the names dialogId and phone mean the parameters, already moved from, and not
// the members.
MessengerDialogChatBloc::MessengerDialogChatBloc(QString dialogId, QString phone,
                                                 UserRepository &users,
                                                 MessengerAPIRepository &repository,
                                                 EventsRepository &events,
                                                 MiniCrmRepository *miniCrm)
    : AbstractEventsBloc(MessengerDialogChatLoadingState{}, events)
    , dialogId(std::move(dialogId))
    , phone(std::move(phone))
    , m_users(users)
    , m_repository(repository)
    , m_miniCrm(miniCrm)
{
    on<MessengerDialogChatLoadEvent>(&MessengerDialogChatBloc::_onLoad);
    on<MessengerDialogChatLoadHistoryEvent>(&MessengerDialogChatBloc::_onLoadHistory);
    on<MessengerDialogChatSendMessageEvent>(&MessengerDialogChatBloc::_onSendMessage);
    on<MessengerDialogChatCloseDialogEvent>(&MessengerDialogChatBloc::_onCloseDialog);
    on<MessengerDialogChatTransferDialogEvent>(&MessengerDialogChatBloc::_onTransferDialog);
    on<MessengerDialogChatRequestPhoneNumberEvent>(&MessengerDialogChatBloc::_onRequestPhoneNumber);
    on<MessengerDialogChatCreateEntityInCRMEvent>(&MessengerDialogChatBloc::_onCreateEntityInCRM);
}

// Messages of other dialogs are dropped by id. The default event reloads without a loading state
// and without a client lookup.
void MessengerDialogChatBloc::onChatMessage(const MessengerWSSDialogChat &chat)
{
    appLogs->d(QStringLiteral("MessengerDialogChatBloc:onChatMessage"));
    if (chat.id == dialogId)
        add(MessengerDialogChatLoadEvent{});
}

void MessengerDialogChatBloc::onInternetOnline()
{
    AbstractEventsBloc::onInternetOnline();
    add(MessengerDialogChatLoadEvent{});
}

// Must be called while an exception is being handled: std::current_exception() is null elsewhere.
// The failure is logged even when the emitter is done, and shown when it is not.
void MessengerDialogChatBloc::fail(const QString &where, Emit &emit)
{
    const std::exception_ptr failure = std::current_exception();
    appLogs->e(where, LogError::fromPointer(failure));
    if (!emit.isDone())
        emit(MessengerDialogChatErrorState{messengerFailureText(failure)});
}

QCoro::Task<> MessengerDialogChatBloc::_onLoad(MessengerDialogChatLoadEvent e, Emit emit)
{
    const QString where = QStringLiteral("MessengerDialogChatBloc:_onMessengerDialogChatLoadEvent");
    appLogs->d(where);
    // This replaces a loaded state, so the load then builds a new one: the history pages fetched
    // so far are gone and the cursor starts over.
    if (e.showLoading)
        emit(MessengerDialogChatLoadingState{});
    try {
        // The lookup needs both the event's wish and a mini-CRM repository; with an empty phone it
        // is skipped too, and client stays empty.
        const bool search = e.searchMiniCrmClient && m_miniCrm;
        std::optional<Client> client;
        if (search && !phone.isEmpty()) {
            client = co_await findMiniCrmClient(*m_miniCrm, phone);
            if (emit.isDone())
                co_return;
        }
        MessengerDialogChat dialog = co_await m_repository.getOpenedDialog(dialogId);
        if (emit.isDone())
            co_return;
        // Read after the waits, so history added meanwhile is kept. The copy also keeps the two
        // ChatUser pointers: they are compared by identity, so new ones would make an unchanged
        // dialog count as a different state.
        if (const auto *loaded = std::get_if<MessengerDialogChatLoadedState>(&state())) {
            MessengerDialogChatLoadedState next = *loaded;
            next.dialog = std::move(dialog);
            next.isSuccessCreateEntityInCrm = false;
            // A search that found nobody keeps the client found before.
            if (client)
                next.clientMiniCrm = std::move(client);
            emit(std::move(next));
            co_return;
        }
        // Needed just for a new state, for the manager's id and the CRM setting. A missing user, a
        // missing id and an empty id all end in the catch below.
        const std::optional<User> user = m_users.getUser();
        if (!user || !user->nexaId || user->nexaId->isEmpty())
            throw AppError(QStringLiteral("MessengerDialogChatBloc: no messenger id"));
        MessengerDialogChatLoadedState loaded;
        // The cursor starts at the open dialog itself, so the first history request asks for what
        // came before it.
        loaded.previousDialogId = dialogId;
        loaded.managerUser
            = std::make_shared<const ChatUser>(ChatUser{*user->nexaId, QStringLiteral("Manager")});
        // With a found client "A", fio "B" and dialog.client "C", the name is "A" when CRM
        // integration is off and "B" when it is on; if fio is empty in the latter case, it is "C".
        // The choice has to come before client and dialog are moved from below.
        const QString name = client && !user->crmIntegrationEnabled
                                 ? client->fullName
                                 : (dialog.fio.isEmpty() ? dialog.client : dialog.fio);
        loaded.clientUser = std::make_shared<const ChatUser>(ChatUser{dialog.id, name});
        loaded.clientMiniCrm = std::move(client);
        loaded.dialog = std::move(dialog);
        loaded.crmIntegrationEnabled = user->crmIntegrationEnabled;
        emit(std::move(loaded));
    } catch (...) {
        // Two error states compare equal, so a loading state goes in between to make a repeated
        // failure a change of state again.
        if (!emit.isDone())
            emit(MessengerDialogChatLoadingState{});
        fail(where, emit);
    }
}

// Adds one earlier closed dialog per event. With cursor "9" and dialog "8" as the answer, "8" goes
// to the end of the history, which runs from most recent to oldest, and becomes the next cursor;
// no answer clears the cursor.
QCoro::Task<> MessengerDialogChatBloc::_onLoadHistory(MessengerDialogChatLoadHistoryEvent e,
                                                      Emit emit)
{
    const QString where
        = QStringLiteral("MessengerDialogChatBloc:_loadHistoryMessengerDialogChatEvent");
    appLogs->d(where);
    const auto *current = std::get_if<MessengerDialogChatLoadedState>(&state());
    if (!current)
        co_return;
    MessengerDialogChatLoadedState before = *current;
    before.isSuccessCreateEntityInCrm = false;
    // With no dialog to look before, the history is marked as ended without a request.
    if (e.dialogId.isEmpty()) {
        before.previousDialogId.clear();
        emit(std::move(before));
        co_return;
    }
    try {
        const auto earlier = co_await m_repository.getOpenedDialogHistory(e.clientId, e.dialogId);
        if (emit.isDone())
            co_return;
        dialog_chat_steps::addEarlierDialog(before, earlier);
        emit(std::move(before));
    } catch (...) {
        // The error state replaces the loaded one, so the reload that follows builds a new state,
        // with no history and the cursor back at the open dialog.
        fail(where, emit);
        if (!emit.isDone())
            add(MessengerDialogChatLoadEvent{});
    }
}

// The sent text is not put into the state here; it shows up when the reload brings the dialog
// back.
QCoro::Task<> MessengerDialogChatBloc::_onSendMessage(MessengerDialogChatSendMessageEvent e,
                                                      Emit emit)
{
    const QString where
        = QStringLiteral("MessengerDialogChatBloc:_onMessengerDialogChatSendMessageEvent");
    appLogs->d(where);
    try {
        co_await m_repository.sendMessage(dialogId, e.text);
    } catch (...) {
        fail(where, emit);
    }
    // Placed after the catch so that it serves both outcomes: after a failure it leads on from the
    // error state just emitted.
    if (!emit.isDone())
        add(MessengerDialogChatLoadEvent{});
}

// Same course as sending a message: ask, report a failure, and reload either way.
QCoro::Task<> MessengerDialogChatBloc::_onRequestPhoneNumber(
    MessengerDialogChatRequestPhoneNumberEvent e, Emit emit)
{
    const QString where
        = QStringLiteral("MessengerDialogChatBloc:_requestPhoneNumberMessengerDialogChatEvent");
    appLogs->d(where);
    try {
        co_await m_repository.requestPhoneNumber(dialogId, e.text);
    } catch (...) {
        fail(where, emit);
    }
    if (!emit.isDone())
        add(MessengerDialogChatLoadEvent{});
}

// Loading replaces the loaded state before the request, so if the dialog stays with the manager
// the reload builds the state anew.
QCoro::Task<> MessengerDialogChatBloc::_onCloseDialog(MessengerDialogChatCloseDialogEvent, Emit emit)
{
    const QString where
        = QStringLiteral("MessengerDialogChatBloc:_closeDialogMessengerDialogChatEvent");
    appLogs->d(where);
    emit(MessengerDialogChatLoadingState{});
    // Started apart from the wait: temporaries in an awaited expression are not safe here.
    QCoro::Task<> handOff = dialog_chat_steps::handOffDialog<MessengerDialogChatUpdateState>(
        [this] { return m_repository.closeDialog(dialogId); }, emit,
        [this] { add(MessengerDialogChatLoadEvent{}); }, [&] { fail(where, emit); });
    // The callbacks refer to where and emit, which live in this coroutine's frame; waiting here
    // keeps the frame in place until the hand-off is over.
    co_await std::move(handOff);
}

QCoro::Task<> MessengerDialogChatBloc::_onTransferDialog(MessengerDialogChatTransferDialogEvent e,
                                                         Emit emit)
{
    const QString where
        = QStringLiteral("MessengerDialogChatBloc:_onMessengerDialogChatTransferDialogEvent");
    appLogs->d(where);
    emit(MessengerDialogChatLoadingState{});
    // Started apart from the wait: temporaries in an awaited expression are not safe here.
    QCoro::Task<> handOff = dialog_chat_steps::handOffDialog<MessengerDialogChatUpdateState>(
        [this, e] {
            // Runs inside the try of handOffDialog, so a missing user is reported and followed by
            // a reload, just like a failed request.
            const std::optional<User> user = m_users.getUser();
            if (!user)
                throw AppError(QStringLiteral("MessengerDialogChatBloc: no stored user"));
            return m_repository.transferDialog(e.dialogId, e.message, user->id, e.toManagerId);
        },
        emit, [this] { add(MessengerDialogChatLoadEvent{}); }, [&] { fail(where, emit); });
    co_await std::move(handOff);
}

// Clears the success flag, sends the client's data, then sets the flag. The flag takes part in
// equality, so without the clearing a second success in a row could equal the state before it and
// pass unnoticed.
QCoro::Task<> MessengerDialogChatBloc::_onCreateEntityInCRM(
    MessengerDialogChatCreateEntityInCRMEvent e, Emit emit)
{
    const QString where
        = QStringLiteral("MessengerDialogChatBloc:_onMessengerDialogChatCreateEntityInCRMEvent");
    appLogs->d(where);
    try {
        const auto *current = std::get_if<MessengerDialogChatLoadedState>(&state());
        // Unlike the history handler, which ignores this case, an unloaded dialog is reported as
        // an error through the catch below.
        if (!current)
            throw AppError(QStringLiteral("the dialog is not loaded"));
        MessengerDialogChatLoadedState cleared = *current;
        cleared.isSuccessCreateEntityInCrm = false;
        emit(std::move(cleared));
        co_await m_repository.fillUpMessengerData(e.dialog, e.phone);
        if (emit.isDone())
            co_return;
        // The state is read again because a reload may have replaced it during the wait; the flag
        // then goes onto the newer dialog. If the state is no longer loaded, the success is not
        // announced.
        const auto *now = std::get_if<MessengerDialogChatLoadedState>(&state());
        if (!now)
            co_return;
        MessengerDialogChatLoadedState done = *now;
        done.isSuccessCreateEntityInCrm = true;
        emit(std::move(done));
    } catch (...) {
        // No reload is asked for here, so the error state stays until another event changes it.
        fail(where, emit);
    }
}
