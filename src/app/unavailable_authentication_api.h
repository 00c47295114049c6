#pragma once

#include "authentication/authentication_api.h"

// Stands in for the service's sign-in requests in a build without the API client: every request
// fails as an unreachable service does.
class UnavailableAuthenticationApi final : public AuthenticationApi
{
public:
    QCoro::Task<QList<Account>> login(QString login, QString password, LoginType type) override;
    QCoro::Task<QString> authSips(QString login, QString password, QStringList sips,
                                  LoginType type) override;
    QCoro::Task<bool> logout(QStringList sips, qint64 accountId) override;
};
