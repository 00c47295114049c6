#pragma once

#include "account/account.h"
#include "user/login_type.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

// The three sign-in requests of the service. The repository talks to the service only through
// this, so its rules are tested against a fake.
class AuthenticationApi
{
public:
    virtual ~AuthenticationApi() = default;
    // The person's accounts, in the service's order.
    virtual QCoro::Task<QList<Account>> login(QString login, QString password, LoginType type) = 0;
    // The SIP password of the first of sips.
    virtual QCoro::Task<QString> authSips(QString login, QString password, QStringList sips,
                                          LoginType type) = 0;
    virtual QCoro::Task<bool> logout(QStringList sips, qint64 accountId) = 0;
};
