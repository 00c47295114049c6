/*
 * Keeps the messenger tab's state by turning signals from the event channels, and the page's
 * requests, into events whose handlers ask the repository. A full load fetches the queue count and
 * the open dialogs and ends in a loaded state; a lighter update replaces the count alone and needs
 * a loaded state to start from. After a wait a handler checks emit.isDone() before it emits.
 * Failures are caught in the handler, logged, and shown as an error state.
 */
#include "messenger/messenger_bloc.h"

#include "logging/app_error.h"
#include "logging/log_error.h"
#include "messenger_api_repository/messenger_api_repository.h"
#include "user_repository/user_repository.h"

namespace {

// Throws instead of returning nothing. It runs in the constructor's initializer list, so without a
// stored user no MessengerBloc comes into being.
User requireUser(UserRepository &users)
{
    const std::optional<User> user = users.getUser();
    if (!user)
        throw AppError(QStringLiteral("MessengerBloc: no stored user"));
    return *user;
}

} // namespace

// Rethrows the stored exception to find its type again; the first matching handler gives the text,
// and a thrown value of an unrelated type gets the general one. The pointer must not be null,
// since std::rethrow_exception requires a real exception.
QString messengerFailureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AppError &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unexpected error occurred");
    }
}

// The member user is declared before isNexaActivated and so is set first, which the check of
// nexaId relies on. An absent id and an empty one both give false. Later changes to the stored
// user do not reach either field.
MessengerBloc::MessengerBloc(UserRepository &users, MessengerAPIRepository &repository,
                             EventsRepository &events, MessengerCoreLink core)
    : AbstractEventsBloc(MessengerLoadingState{}, events)
    , user(requireUser(users))
    , isNexaActivated(user.nexaId && !user.nexaId->isEmpty())
    , m_repository(repository)
    , m_core(std::move(core))
{
    on<MessengerLoadEvent>(&MessengerBloc::_onMessengerLoadEvent);
    on<MessengerGetFreeDialogEvent>(&MessengerBloc::_onMessengerGetFreeDialogEvent);
    on<MessengerUpdateDialogsWithoutManagerEvent>(
        &MessengerBloc::_onMessengerUpdateDialogsWithoutManagerEvent);
    on<MessengerOpenDialogChatEvent>(&MessengerBloc::_onMessengerOpenDialogChatEvent);
    on<MessengerCloseDialogChatEvent>(&MessengerBloc::_onMessengerCloseDialogChatEvent);
    on<MessengerNoNexaIdEvent>(&MessengerBloc::_onMessengerNoNexaIdEvent);
}

// Asks for the queue count alone; the list of open dialogs is not fetched again.
void MessengerBloc::onNewDialogEvent()
{
    appLogs->d(QStringLiteral("MessengerBloc:onNewDialogEvent"));
    add(MessengerUpdateDialogsWithoutManagerEvent{});
}

void MessengerBloc::onDialogTakenEvent()
{
    appLogs->d(QStringLiteral("MessengerBloc:onDialogTakenEvent"));
    add(MessengerUpdateDialogsWithoutManagerEvent{});
}

// The message itself is not looked at: one in whichever dialog reloads the count and the whole
// list.
void MessengerBloc::onChatMessage(const MessengerWSSDialogChat &)
{
    appLogs->d(QStringLiteral("MessengerBloc:onChatMessage"));
    add(MessengerLoadEvent{});
}

void MessengerBloc::onInternetOnline()
{
    AbstractEventsBloc::onInternetOnline();
    add(MessengerLoadEvent{});
}

// Without a messenger id no request is made and the no-id event takes over. Otherwise the count
// and the dialogs are fetched one after the other and emitted together, so a failure of the second
// request discards the count too.
QCoro::Task<> MessengerBloc::_onMessengerLoadEvent(MessengerLoadEvent, Emit emit)
{
    const QString where = QStringLiteral("MessengerBloc:_onMessengerLoadEvent");
    appLogs->d(where);
    if (!isNexaActivated) {
        add(MessengerNoNexaIdEvent{user.id});
        co_return;
    }
    // A loaded list stays in place while it is refreshed; from other states the load passes
    // through loading.
    if (!std::holds_alternative<MessengerLoadedState>(state()))
        emit(MessengerLoadingState{});
    try {
        const int count = co_await m_repository.getDialogsWithoutManager();
        if (emit.isDone())
            co_return;
        QList<MessengerDialog> dialogs = co_await m_repository.getOpenedDialogsByManager();
        if (emit.isDone())
            co_return;
        emit(MessengerLoadedState{count, std::move(dialogs)});
        // Calling an empty std::function throws, and the catch below would then turn a finished
        // load into an error state.
        if (m_core.recountDialogs)
            m_core.recountDialogs();
    } catch (...) {
        appLogs->e(where, LogError::fromPointer(std::current_exception()));
        if (!emit.isDone())
            emit(MessengerErrorState{messengerFailureText(std::current_exception())});
    }
}

// Taking a dialog yields just its id, so the open dialogs are fetched afterwards to get the full
// dialog for the page.
QCoro::Task<> MessengerBloc::_onMessengerGetFreeDialogEvent(MessengerGetFreeDialogEvent, Emit emit)
{
    const QString where = QStringLiteral("MessengerBloc:_onMessengerGetFreeDialogEvent");
    appLogs->d(where);
    try {
        const QString id = co_await m_repository.assignFreeDialogToManager();
        if (emit.isDone())
            co_return;
        const QList<MessengerDialog> dialogs = co_await m_repository.getOpenedDialogsByManager();
        if (emit.isDone())
            co_return;
        const auto found = std::find_if(dialogs.cbegin(), dialogs.cend(),
                                        [&id](const MessengerDialog &d) { return d.id == id; });
        // With id "7" and open dialogs "3" and "7" the second is found; with "3" alone this throws
        // into the catch below and ends as an error state.
        if (found == dialogs.cend())
            throw AppError(QStringLiteral("The taken dialog is not among the open dialogs"));
        // This state carries one dialog and no list, so a load has to follow to bring the tab back
        // to a loaded state.
        emit(MessengerRequestOpenDialogState{*found});
        add(MessengerLoadEvent{});
    } catch (...) {
        appLogs->e(where, LogError::fromPointer(std::current_exception()));
        if (!emit.isDone())
            emit(MessengerErrorState{messengerFailureText(std::current_exception())});
    }
}

QCoro::Task<> MessengerBloc::_onMessengerUpdateDialogsWithoutManagerEvent(
    MessengerUpdateDialogsWithoutManagerEvent, Emit emit)
{
    const QString where
        = QStringLiteral("MessengerBloc:_onMessengerUpdateDialogsWithoutManagerEvent");
    appLogs->d(where);
    // Without a loaded state there is no count to replace, so the event ends here without a
    // request.
    const auto *loaded = std::get_if<MessengerLoadedState>(&state());
    if (!loaded)
        co_return;
    const MessengerLoadedState before = *loaded;
    try {
        const int count = co_await m_repository.getDialogsWithoutManager();
        if (emit.isDone())
            co_return;
        emit(before.copyWith(count));
    } catch (...) {
        appLogs->e(where, LogError::fromPointer(std::current_exception()));
        if (!emit.isDone())
            emit(MessengerErrorState{messengerFailureText(std::current_exception())});
    }
}

// Passes the id to the core link and emits nothing, so the tab's state stays as it was.
QCoro::Task<> MessengerBloc::_onMessengerOpenDialogChatEvent(MessengerOpenDialogChatEvent e, Emit)
{
    appLogs->d(QStringLiteral("MessengerBloc:_onMessengerOpenDialogChatEvent"));
    if (m_core.setOpenedDialogId)
        m_core.setOpenedDialogId(e.id);
    co_return;
}

QCoro::Task<> MessengerBloc::_onMessengerCloseDialogChatEvent(MessengerCloseDialogChatEvent, Emit)
{
    appLogs->d(QStringLiteral("MessengerBloc:_onMessengerCloseDialogChatEvent"));
    if (m_core.setOpenedDialogId)
        m_core.setOpenedDialogId(QString());
    co_return;
}

QCoro::Task<> MessengerBloc::_onMessengerNoNexaIdEvent(MessengerNoNexaIdEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("MessengerBloc:_onMessengerNoNexaIdEvent"));
    emit(MessengerNoNexaIdState{e.projectId});
    co_return;
}
