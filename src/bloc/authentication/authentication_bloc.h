#pragma once

#include "authentication/authentication_repository.h"
#include "authentication/authentication_state.h"
#include "base/abstract_internet_bloc.h"

#include <memory>

// The process-wide answer to "is somebody signed in": follows the repository's status stream,
// emitting only changes, and signs the stored user in again at start and whenever connectivity
// returns.
class AuthenticationBloc final : public AbstractInternetBloc<AuthenticationEvent, AuthenticationState>
{
public:
    explicit AuthenticationBloc(std::shared_ptr<AuthenticationRepository> repository);
    void init() override;
    void onInternetOnline() override;
    QCoro::Task<> close() override;

private:
    QCoro::Task<> _authenticationStatusChanged(AuthenticationStatusChanged event, Emit emit);
    QCoro::Task<> _authenticationLogoutRequested(AuthenticationLogoutRequested event, Emit emit);
    QCoro::Task<> _authenticationRefreshUser(AuthenticationRefreshUser event, Emit emit);

    std::shared_ptr<AuthenticationRepository> m_repository;
};
