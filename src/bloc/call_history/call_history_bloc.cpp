/*
 * Feeds the call-history tab from the repository's cache. A load shows the loading state, then the
 * history the repository returns or an error, and a later refresh comes back as its own event.
 * Ended calls and returning connectivity queue further loads; the constructor queues none.
 */
#include "call_history/call_history_bloc.h"

#include "call_history_repository/call_history_repository.h"
#include "logging/app_error.h"
#include "user_repository/user_repository.h"
#include "voip/voip_bloc.h"

CallHistoryBloc::CallHistoryBloc(CallHistoryRepository &repository, UserRepository &users,
                                 VoIPBloc *voIPBloc)
    : AbstractInternetBloc(CallHistoryLoadingState{})
    , m_repository(repository)
    , m_users(users)
    , m_voIPBloc(voIPBloc)
{
    on<CallHistoryLoadEvent>(&CallHistoryBloc::_onCallHistoryLoadEvent);
    on<CallHistoryDeferredUpdateEvent>(&CallHistoryBloc::_onCallHistoryDeferredUpdateEvent);
}

void CallHistoryBloc::addListeners()
{
    AbstractInternetBloc::addListeners();
    // A second call must not connect twice, or one ended call would load the history twice.
    if (m_voIPSubscription || !m_voIPBloc)
        return;
    // Later states only: the first one that arrives sets the comparison base.
    m_voIPSubscription = QObject::connect(m_voIPBloc, &BlocBase::changed, this, [this] {
        if (m_voIPBloc)
            onVoIPState(m_voIPBloc->state());
    });
}

void CallHistoryBloc::removeListeners()
{
    AbstractInternetBloc::removeListeners();
    QObject::disconnect(m_voIPSubscription);
    m_voIPSubscription = {};
}

void CallHistoryBloc::onInternetOnline()
{
    AbstractInternetBloc::onInternetOnline();
    add(CallHistoryLoadEvent{});
}

void CallHistoryBloc::onVoIPState(const VoIPState &state)
{
    m_previousVoIPState = std::exchange(m_lastVoIPState, state);
    // With ended ids 1, 1, 2 in a row, the first state only sets the base, the second changes
    // nothing and the third queues a load.
    if (m_previousVoIPState && m_previousVoIPState->endedCallId != state.endedCallId)
        add(CallHistoryLoadEvent{});
}

QCoro::Task<> CallHistoryBloc::_onCallHistoryLoadEvent(CallHistoryLoadEvent, Emit emit)
{
    const QString where = QStringLiteral("CallHistoryBloc:_onCallHistoryLoadEvent");
    appLogs->d(where);
    emit(CallHistoryLoadingState{});
    try {
        // Does nothing once this state holder is gone or closed.
        QPointer<CallHistoryBloc> self(this);
        // The refresh can arrive after this handler has ended, when its emitter is marked done and
        // drops states; adding an event starts a fresh handler with a live one.
        CacheCallback<CallHistory> onDeferredDone(this, [self](const CallHistory &history) {
            if (self && !self->isClosed())
                self->add(CallHistoryDeferredUpdateEvent{history});
        });
        const CallHistory history
            = co_await m_repository.getCachedCallHistoryList(std::move(onDeferredDone));
        // Closing during the wait marks the emitter done, so the rest would have no effect.
        if (emit.isDone())
            co_return;
        const std::optional<User> user = m_users.getUser();
        // Shown as a failed load rather than a page that loads for ever.
        if (!user)
            throw AppError(QStringLiteral("no stored user"));
        emit(CallHistoryLoadedState{history, *user});
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        const LogError error = LogError::fromPointer(failure);
        appLogs->e(where, error);
        QString message = error.text;
        try {
            // Rethrown to find its type: an AppError gives its own message, or its full text if
            // that is empty, and other failures keep the logged text.
            std::rethrow_exception(failure);
        } catch (const AppError &e) {
            message = e.message().isEmpty() ? e.toString() : e.message();
        } catch (...) {
        }
        emit(CallHistoryErrorState{message});
    }
}

QCoro::Task<> CallHistoryBloc::_onCallHistoryDeferredUpdateEvent(CallHistoryDeferredUpdateEvent e,
                                                                 Emit emit)
{
    appLogs->d(QStringLiteral("CallHistoryBloc:_onCallHistoryDeferredUpdateEvent"));
    // A refresh only replaces a history already on show; during a load or after an error it is
    // dropped.
    if (!std::holds_alternative<CallHistoryLoadedState>(state()))
        co_return;
    const std::optional<User> user = m_users.getUser();
    if (!user)
        co_return;
    emit(CallHistoryLoadedState{std::move(e.callHistory), *user});
}
