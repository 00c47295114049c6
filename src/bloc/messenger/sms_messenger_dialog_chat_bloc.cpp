/*
 * Carries one SMS conversation through its states with handlers that queue further events. A load
 * checks for an active integration, then queues the opening step, which collects the senders,
 * finds or takes a dialog and emits the loaded state. Starting a dialog queues that opening step
 * directly, while sending queues a load. m_dialogId is the shared memory: once it is set, chat
 * frames and reconnects reload that dialog by id.
 */
#include "messenger/sms_messenger_dialog_chat_bloc.h"

#include "helpers/transformer_helper.h"
#include "logging/app_error.h"
#include "logging/log_error.h"
#include "messenger/dialog_chat_steps.h"
#include "messenger/mini_crm_lookup.h"
#include "messenger_api_repository/messenger_api_repository.h"
#include "user_repository/user_repository.h"

namespace {

bool hasNexaId(UserRepository &users)
{
    const std::optional<User> user = users.getUser();
    return user && user->nexaId && !user->nexaId->isEmpty();
}

// For steps that need a stored user: in the load, opening and start handlers the throw lands in
// their catch, and fail() turns it into the error state.
User requireUser(UserRepository &users)
{
    const std::optional<User> user = users.getUser();
    if (!user)
        throw AppError(QStringLiteral("SMSMessengerDialogChatBloc: no stored user"));
    return *user;
}

} // namespace

// number and isNexaActivated are declared before the references in the class and so are
// initialised first, which is why hasNexaId takes the parameter users and not m_users.
// isNexaActivated is const: an id stored later does not change it for this object.
SMSMessengerDialogChatBloc::SMSMessengerDialogChatBloc(QString number, UserRepository &users,
                                                       MessengerAPIRepository &repository,
                                                       EventsRepository &events,
                                                       MiniCrmRepository *miniCrm)
    : AbstractEventsBloc(SMSMessengerDialogChatLoadingState{}, events)
    , number(std::move(number))
    , isNexaActivated(hasNexaId(users))
    , m_users(users)
    , m_repository(repository)
    , m_miniCrm(miniCrm)
{
    on<SMSMessengerDialogChatLoadEvent>(&SMSMessengerDialogChatBloc::_onLoad);
    on<SMSMessengerDialogChatLoadOpenedDialogEvent>(&SMSMessengerDialogChatBloc::_onLoadOpenedDialog);
    on<SMSMessengerNoNexaIdEvent>(&SMSMessengerDialogChatBloc::_onNoNexaId);
    on<SMSMessengerInitiateDialogEvent>(&SMSMessengerDialogChatBloc::_onInitiateDialog);
    on<SMSMessengerDialogChatSendMessageEvent>(&SMSMessengerDialogChatBloc::_onSendMessage);
    on<SMSMessengerDialogChatCloseDialogEvent>(&SMSMessengerDialogChatBloc::_onCloseDialog);
    on<SMSMessengerDialogChatLoadHistoryEvent>(&SMSMessengerDialogChatBloc::_onLoadHistory);
    on<SMSMessengerDialogChatTransferDialogEvent>(&SMSMessengerDialogChatBloc::_onTransferDialog);
}

// The frame is only a signal: nothing but its id is used, and the dialog is loaded again from the
// service. Frames for other dialogs, or before a dialog is known, do nothing.
void SMSMessengerDialogChatBloc::onChatMessage(const MessengerWSSDialogChat &chat)
{
    appLogs->d(QStringLiteral("SMSMessengerDialogChatBloc:onChatMessage"));
    if (m_dialogId && *m_dialogId == chat.id)
        add(SMSMessengerDialogChatLoadEvent{std::nullopt, chat.id});
}

void SMSMessengerDialogChatBloc::onInternetOnline()
{
    AbstractEventsBloc::onInternetOnline();
    if (m_dialogId)
        add(SMSMessengerDialogChatLoadEvent{std::nullopt, m_dialogId});
}

// Must be called from inside a catch block, because std::current_exception() is null elsewhere.
// The failure is logged even when the emitter is done; only the error state is held back.
void SMSMessengerDialogChatBloc::fail(const QString &where, Emit &emit)
{
    const std::exception_ptr failure = std::current_exception();
    appLogs->e(where, LogError::fromPointer(failure));
    if (!emit.isDone())
        emit(SMSMessengerDialogChatErrorState{TranslatableError::getErrorByException(failure)});
}

// Exactly one of the two fields is filled: with m_dialogId "d1" the event is {none, "d1"}; with no
// dialog it is {number, none}, and the opening step searches by number.
void SMSMessengerDialogChatBloc::reloadDialog()
{
    add(SMSMessengerDialogChatLoadEvent{m_dialogId ? std::nullopt : std::optional(number),
                                        m_dialogId});
}

QCoro::Task<> SMSMessengerDialogChatBloc::_onLoad(SMSMessengerDialogChatLoadEvent e, Emit emit)
{
    const QString where = QStringLiteral("SMSMessengerDialogChatBloc:_onSMSMessengerDialogChatLoadEvent");
    appLogs->d(where);
    try {
        const User user = requireUser(m_users);
        const QList<SMSMessengerIntegration> active
            = co_await m_repository.getActiveSMSIntegrations(user.id);
        if (emit.isDone())
            co_return;
        emit(SMSMessengerIsEnabledState{!active.isEmpty()});
        if (active.isEmpty())
            co_return;
        std::optional<SMSMessengerIntegration> turbo;
        // Only the first entry with this name is passed on, and the opening step adds its botName
        // to the senders. Without one, turbo stays empty.
        for (const SMSMessengerIntegration &i : active)
            if (i.integrationName == u"turbosms") {
                turbo = i;
                break;
            }
        add(SMSMessengerDialogChatLoadOpenedDialogEvent{e.number, std::nullopt, e.dialogId, turbo});
    } catch (...) {
        // Two error states with the same entry compare equal; the loading state in between keeps a
        // repeated failure from directly following an equal state.
        if (!emit.isDone())
            emit(SMSMessengerDialogChatLoadingState{});
        fail(where, emit);
    }
}

// Reached from _onLoad or straight from _onInitiateDialog. With e.dialogId it takes that dialog,
// otherwise it searches the manager's opened dialogs by number; finding none gives a loaded state
// without a dialog.
QCoro::Task<> SMSMessengerDialogChatBloc::_onLoadOpenedDialog(
    SMSMessengerDialogChatLoadOpenedDialogEvent e, Emit emit)
{
    const QString where
        = QStringLiteral("SMSMessengerDialogChatBloc:_onSMSMessengerLoadOpenedDialogEvent");
    appLogs->d(where);
    try {
        const User user = requireUser(m_users);
        // Both are tested because isNexaActivated dates from construction, while user was read
        // just now and may have changed since. Past this point user.nexaId can be dereferenced.
        if (!isNexaActivated || !user.nexaId || user.nexaId->isEmpty()) {
            add(SMSMessengerNoNexaIdEvent{user.id});
            co_return;
        }
        const QList<MessengerDialog> opened = co_await m_repository.getOpenedDialogsByManager();
        if (emit.isDone())
            co_return;
        QList<SMSMessengerNumber> senders = co_await m_repository.getNumbersForSms(user.id);
        if (emit.isDone())
            co_return;
        if (e.integration)
            senders << SMSMessengerNumber{e.integration->botName, e.integration->integrationName};
        // Works on senders alone. loaded.numbers is a separate copy, so it is assigned again after
        // this has run; otherwise an added sender would be missing from the state.
        const auto addSender = [&senders](const SMSMessengerNumber &n) {
            if (!senders.contains(n))
                senders << n;
        };
        SMSMessengerDialogChatLoadedState loaded;
        loaded.managerUser
            = std::make_shared<const ChatUser>(ChatUser{*user.nexaId, QStringLiteral("Manager")});
        loaded.numbers = senders;
        loaded.crmIntegrationExists = user.crmIntegrationExists;
        loaded.projectId = user.id;
        // The lookup is awaited inside the same try, so a mini-CRM request that throws ends the
        // whole opening in the error state.
        if (m_miniCrm && !user.crmIntegrationExists) {
            loaded.clientMiniCrm = co_await findMiniCrmClient(*m_miniCrm, number);
            if (emit.isDone())
                co_return;
        }
        if (e.dialogId) {
            // Remembered before the dialog is fetched, so later reloads go by id even if this
            // fetch fails.
            m_dialogId = e.dialogId;
            if (e.from) {
                // e.from becomes a sender only if the dialog is opened under turbosms. A dialog
                // just started from "Shop" adds {"Shop", "turbosms"} unless the list has it; the
                // start passes no integration that could supply it.
                for (const MessengerDialog &d : opened)
                    if (d.id == *e.dialogId && d.integrationName == u"turbosms")
                        addSender({*e.from, QStringLiteral("turbosms")});
            }
            loaded.numbers = senders;
        } else {
            // The number as the opener wrote it and the dialog's may differ in spaces, brackets
            // or a leading "+": both are compared cleaned.
            const QString wanted = TransformerHelper::clearedPhoneNumber(e.phone.value_or(number));
            const MessengerDialog *found = nullptr;
            // The first match wins. Testing wanted for emptiness keeps a number that cleans to
            // nothing from matching a dialog whose phone also cleans to nothing.
            for (const MessengerDialog &d : opened)
                if (d.isSmsMessengerDialog() && !wanted.isEmpty()
                    && TransformerHelper::clearedPhoneNumber(d.phone) == wanted) {
                    found = &d;
                    break;
                }
            if (!found) {
                appLogs->d(where + u": no open SMS dialog with this number");
                // Placeholder author for a conversation without a dialog: loaded.dialog stays
                // empty until one is started through _onInitiateDialog.
                loaded.clientUser = std::make_shared<const ChatUser>(
                    ChatUser{QStringLiteral("id"), QString()});
                emit(std::move(loaded));
                co_return;
            }
            m_dialogId = found->id;
            loaded.clientId = found->googleClientId;
            if (found->integrationName == u"turbosms" && e.from)
                addSender({*e.from, QStringLiteral("turbosms")});
            loaded.numbers = senders;
        }
        MessengerDialogChat dialog = co_await m_repository.getOpenedDialog(*m_dialogId);
        if (emit.isDone())
            co_return;
        loaded.previousDialogId = dialog.id;
        // The authors stay the same objects while the dialog does, so reloads compare equal.
        if (const auto *before = std::get_if<SMSMessengerDialogChatLoadedState>(&state());
            before && before->dialog && before->dialog->id == dialog.id) {
            loaded.managerUser = before->managerUser;
            loaded.clientUser = before->clientUser;
            loaded.history = before->history;
            loaded.previousDialogId = before->previousDialogId;
        } else {
            // Reached for another dialog or when the current state is not a loaded one: the client
            // author comes from the dialog, the history stays empty and the cursor stays at the
            // dialog's own id.
            loaded.clientUser
                = std::make_shared<const ChatUser>(ChatUser{dialog.id, dialog.client});
        }
        loaded.dialog = std::move(dialog);
        emit(std::move(loaded));
    } catch (...) {
        fail(where, emit);
    }
}

QCoro::Task<> SMSMessengerDialogChatBloc::_onNoNexaId(SMSMessengerNoNexaIdEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("SMSMessengerDialogChatBloc:_onMessengerNoNexaIdEvent"));
    emit(SMSMessengerNoNexaIdState{e.projectId});
    co_return;
}

// Bypasses _onLoad, so the active integrations are not asked for again; e.from travels along so
// that the opening step can add it to the senders.
QCoro::Task<> SMSMessengerDialogChatBloc::_onInitiateDialog(SMSMessengerInitiateDialogEvent e,
                                                            Emit emit)
{
    const QString where
        = QStringLiteral("SMSMessengerDialogChatBloc:_onSMSMessengerInitiateDialogEvent");
    appLogs->d(where);
    emit(SMSMessengerDialogChatLoadingState{});
    try {
        const User user = requireUser(m_users);
        const QString id
            = co_await m_repository.initiateSmsDialog(user.id, e.from, e.to, e.text, e.transport);
        if (emit.isDone())
            co_return;
        // The new dialog is opened by the id the service gave, not looked up by number.
        add(SMSMessengerDialogChatLoadOpenedDialogEvent{e.to, e.from, id, std::nullopt});
    } catch (...) {
        fail(where, emit);
    }
}

// The sent text is not added to the state here; the reload by id fetches the dialog again. A
// failure leaves the error state standing, with no reload queued.
QCoro::Task<> SMSMessengerDialogChatBloc::_onSendMessage(SMSMessengerDialogChatSendMessageEvent e,
                                                         Emit emit)
{
    const QString where
        = QStringLiteral("SMSMessengerDialogChatBloc:_onSMSMessengerDialogChatSendMessageEvent");
    appLogs->d(where);
    emit(SMSMessengerDialogChatLoadingState{});
    try {
        co_await m_repository.sendMessage(e.dialogId, e.text);
        if (emit.isDone())
            co_return;
        add(SMSMessengerDialogChatLoadEvent{std::nullopt, e.dialogId});
    } catch (...) {
        fail(where, emit);
    }
}

QCoro::Task<> SMSMessengerDialogChatBloc::_onCloseDialog(SMSMessengerDialogChatCloseDialogEvent e,
                                                         Emit emit)
{
    const QString where
        = QStringLiteral("SMSMessengerDialogChatBloc:_closeDialogMessengerDialogChatEvent");
    appLogs->d(where);
    emit(SMSMessengerDialogChatLoadingState{});
    // Started apart from the wait: temporaries in an awaited expression are not safe here.
    QCoro::Task<> handOff = dialog_chat_steps::handOffDialog<SMSMessengerDialogChatUpdateState>(
        [this, e] { return m_repository.closeDialog(e.dialogId); }, emit,
        [this] { reloadDialog(); }, [&] { fail(where, emit); });
    co_await std::move(handOff);
}

// No loading state is emitted, so the conversation stays shown during the request. Earlier dialogs
// can only be added to a loaded state, hence the early return otherwise.
QCoro::Task<> SMSMessengerDialogChatBloc::_onLoadHistory(SMSMessengerDialogChatLoadHistoryEvent e,
                                                         Emit emit)
{
    const QString where
        = QStringLiteral("SMSMessengerDialogChatBloc:_onSMSMessengerDialogChatLoadHistoryEvent");
    appLogs->d(where);
    const auto *current = std::get_if<SMSMessengerDialogChatLoadedState>(&state());
    if (!current)
        co_return;
    // Copied because current points into the bloc's state, which another emit may replace while
    // the request is awaited.
    SMSMessengerDialogChatLoadedState before = *current;
    try {
        const auto earlier = co_await m_repository.getOpenedDialogHistory(e.clientId, e.dialogId);
        if (emit.isDone())
            co_return;
        dialog_chat_steps::addEarlierDialog(before, earlier);
        emit(std::move(before));
    } catch (...) {
        // The error state takes the place of the loaded conversation, so a reload is queued
        // afterwards to bring it back, unless the emitter is done.
        fail(where, emit);
        if (!emit.isDone())
            reloadDialog();
    }
}

QCoro::Task<> SMSMessengerDialogChatBloc::_onTransferDialog(
    SMSMessengerDialogChatTransferDialogEvent e, Emit emit)
{
    const QString where
        = QStringLiteral("SMSMessengerDialogChatBloc:_onSMSMessengerDialogChatTransferDialogEvent");
    appLogs->d(where);
    emit(SMSMessengerDialogChatLoadingState{});
    // Started apart from the wait: temporaries in an awaited expression are not safe here.
    QCoro::Task<> handOff = dialog_chat_steps::handOffDialog<SMSMessengerDialogChatUpdateState>(
        [this, e] {
            const User user = requireUser(m_users);
            // The order matters: message goes second and toManagerId last, the reverse of their
            // order in the event, and both are QString.
            return m_repository.transferDialog(e.dialogId, e.message, user.id, e.toManagerId);
        },
        emit, [this] { reloadDialog(); }, [&] { fail(where, emit); });
    co_await std::move(handOff);
}
