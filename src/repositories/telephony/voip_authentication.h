#pragma once

#include <QCoro/QCoroTask>

// The sign-out the line asks for when its SIP login is registered elsewhere (409).
class VoIPAuthentication
{
public:
    virtual ~VoIPAuthentication() = default;
    virtual QCoro::Task<> logout(bool conflictLogout) = 0;
};
