#pragma once

#include "api_data_provider.h"
#include "authentication_api.h"

// The service's three sign-in requests on "/kmo". Sign-in requests carry a fresh timestamp and a
// digest of the password made with it, never the password itself.
class AuthenticationAPIDataProvider final : public APIDataProvider, public AuthenticationApi
{
public:
    using APIDataProvider::APIDataProvider;

    // "tpxApplicationGetSips": the accounts in the service's order. Fails with a member of the
    // ApiException family and logs nothing (the sign-in page logs and shows the failure).
    QCoro::Task<QList<Account>> login(QString login, QString password, LoginType type) override;
    // "tpxApplicationAuthSips": "tpxPassword" of the first element of the answer. A failure is
    // logged at error level and thrown as a member of the ApiException family.
    QCoro::Task<QString> authSips(QString login, QString password, QStringList sips,
                                  LoginType type) override;
    // "tpxApplicationLogout": the service's "logout" flag; failures as authSips.
    QCoro::Task<bool> logout(QStringList sips, qint64 accountId) override;
};
