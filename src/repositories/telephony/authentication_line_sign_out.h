#pragma once

#include "telephony/voip_authentication.h"

#include <memory>

class AuthenticationRepository;

// The line's sign-out through the one authentication repository, so a SIP login registered
// elsewhere ends the signed-in period like any other sign-out.
class AuthenticationLineSignOut final : public VoIPAuthentication
{
public:
    explicit AuthenticationLineSignOut(std::shared_ptr<AuthenticationRepository> repository);
    QCoro::Task<> logout(bool conflictLogout) override;

private:
    std::shared_ptr<AuthenticationRepository> m_repository;
};
