#include "telephony/authentication_line_sign_out.h"

#include "authentication/authentication_repository.h"

AuthenticationLineSignOut::AuthenticationLineSignOut(
    std::shared_ptr<AuthenticationRepository> repository)
    : m_repository(std::move(repository))
{}

QCoro::Task<> AuthenticationLineSignOut::logout(bool conflictLogout)
{
    // Keep the repository alive for the whole sign-out, whatever happens to this object meanwhile.
    const std::shared_ptr<AuthenticationRepository> repository = m_repository;
    co_await repository->logout(conflictLogout, false);
}
