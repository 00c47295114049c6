/*
 * Turns the repository's status reports and the return of connectivity into queued events, and
 * lets the event handlers do the work. A status report is the one input that changes the state;
 * logout and refresh only call the repository. Closing shuts the repository down first and then
 * the state holder.
 */
#include "authentication/authentication_bloc.h"

#include "async/detach.h"

#include <QPointer>

AuthenticationBloc::AuthenticationBloc(std::shared_ptr<AuthenticationRepository> repository)
    : AbstractInternetBloc(AuthenticationState{})
    , m_repository(std::move(repository))
{
    on<AuthenticationStatusChanged>(&AuthenticationBloc::_authenticationStatusChanged);
    on<AuthenticationLogoutRequested>(&AuthenticationBloc::_authenticationLogoutRequested);
    on<AuthenticationRefreshUser>(&AuthenticationBloc::_authenticationRefreshUser);
}

void AuthenticationBloc::init()
{
    AbstractInternetBloc::init();
    QPointer<AuthenticationBloc> self(this);
    m_repository->checkUser([self](AuthenticationStatus status) {
        if (self && !self->isClosed())
            self->add(AuthenticationStatusChanged{status});
    });
    add(AuthenticationRefreshUser{});
}

void AuthenticationBloc::onInternetOnline()
{
    AbstractInternetBloc::onInternetOnline();
    // Refresh handlers run concurrently, so this one can overlap a refresh queued by init() that
    // has not finished.
    add(AuthenticationRefreshUser{});
}

QCoro::Task<> AuthenticationBloc::close()
{
    m_repository->cancelSubscription();
    m_repository->dispose();
    return AbstractInternetBloc::close();
}

// The state holder lets its first emit through even when it equals the initial state, so the
// comparison here is what stops a first report of unknown.
QCoro::Task<> AuthenticationBloc::_authenticationStatusChanged(AuthenticationStatusChanged event,
                                                               Emit emit)
{
    // Equal states are never emitted, so a repeated status does not reach the listener.
    if (event.status != state().status)
        emit(AuthenticationState{event.status});
    co_return;
}

QCoro::Task<> AuthenticationBloc::_authenticationLogoutRequested(AuthenticationLogoutRequested,
                                                                 Emit)
{
    appLogs->d(QStringLiteral("AuthenticationBloc:_authenticationLogoutRequested"));
    // Not awaited: the handler ends at once, and close() does not wait for the logout.
    detach(m_repository->logout(), QStringLiteral("AuthenticationBloc:_authenticationLogoutRequested"));
    co_return;
}

QCoro::Task<> AuthenticationBloc::_authenticationRefreshUser(AuthenticationRefreshUser, Emit)
{
    appLogs->d(QStringLiteral("AuthenticationBloc:_authenticationRefreshUser"));
    // A failure travels on as uncaught, to error reporting (with its filter).
    co_await m_repository->refreshUser();
}
