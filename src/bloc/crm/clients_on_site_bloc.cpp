/*
 * Loads the list of clients on the site and shows it together with the current user. A load event
 * goes through loading to either loaded or error. The repository may later hand over a fresher
 * list through a callback, which comes back as an event of its own and replaces the list only if
 * one is still shown. The constructor queues no load, so the first one comes from outside or from
 * onInternetOnline().
 */
#include "crm/clients_on_site_bloc.h"

#include "api_exception.h"
#include "crm/clients_on_site_repository.h"
#include "logging/log_error.h"
#include "user_repository/user_repository.h"

#include <QPointer>

ClientsOnSiteBloc::ClientsOnSiteBloc(ClientsOnSiteRepository &repository, UserRepository &users)
    : AbstractInternetBloc(ClientsOnSiteLoadingState{})
    , m_repository(repository)
    , m_users(users)
{
    on<ClientsOnSiteLoadEvent>(&ClientsOnSiteBloc::_onClientsOnSiteLoadEvent);
    on<ClientsOnSiteDeferredUpdateEvent>(&ClientsOnSiteBloc::_onClientsOnSiteDeferredUpdateEvent);
}

void ClientsOnSiteBloc::onInternetOnline()
{
    AbstractInternetBloc::onInternetOnline();
    add(ClientsOnSiteLoadEvent{});
}

QCoro::Task<> ClientsOnSiteBloc::_onClientsOnSiteLoadEvent(ClientsOnSiteLoadEvent, Emit emit)
{
    const QString where = QStringLiteral("ClientsOnSiteBloc:_onClientsOnSiteLoadEvent");
    appLogs->d(where);
    emit(ClientsOnSiteLoadingState{});
    std::exception_ptr failure;
    try {
        // The callback may run after this object is destroyed or closed, so it checks a guarded
        // pointer instead of using this.
        const QPointer<ClientsOnSiteBloc> self(this);
        CacheCallback<ClientOnSiteList> onDeferredDone(this, [self](const ClientOnSiteList &list) {
            if (self && !self->isClosed())
                self->add(ClientsOnSiteDeferredUpdateEvent{list});
        });
        const ClientOnSiteList clients
            = co_await m_repository.getCachedClientsOnSite(std::move(onDeferredDone));
        // The handler may have been ended during the wait; its result is then dropped.
        if (emit.isDone())
            co_return;
        const std::optional<User> user = m_users.getUser();
        // Without a user the loaded state cannot be built, so this ends as an error like a failed
        // request.
        if (!user)
            throw UnexpectedError();
        emit(ClientsOnSiteLoadedState{clients, *user});
    } catch (...) {
        failure = std::current_exception();
    }
    // Errors of a handler that has already ended are neither logged nor shown.
    if (!failure || emit.isDone())
        co_return;
    appLogs->e(where, LogError::fromPointer(failure));
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        emit(ClientsOnSiteErrorState{e.message()});
    } catch (...) {
        emit(ClientsOnSiteErrorState{UnexpectedError().message()});
    }
}

QCoro::Task<> ClientsOnSiteBloc::_onClientsOnSiteDeferredUpdateEvent(
    ClientsOnSiteDeferredUpdateEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("ClientsOnSiteBloc:_onClientsOnSiteDeferredUpdateEvent"));
    // While loading or after an error the update is dropped, so it cannot cut a running load short
    // or hide an error.
    if (!std::holds_alternative<ClientsOnSiteLoadedState>(state()))
        co_return;
    const std::optional<User> user = m_users.getUser();
    // Without a user the list already shown stays, whereas a load reports an error.
    if (user)
        emit(ClientsOnSiteLoadedState{e.clients, *user});
}
