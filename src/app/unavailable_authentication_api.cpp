/*
 * Fails each sign-in request with the same translated error.
 */
#include "unavailable_authentication_api.h"

#include "i18n/translator.h"
#include "logging/app_error.h"

namespace {
[[noreturn]] void fail()
{
    throw AppError(tr("Service unavailable"));
}
} // namespace

QCoro::Task<QList<Account>> UnavailableAuthenticationApi::login(QString, QString, LoginType)
{
    fail();
    // Never reached, but it makes the function a coroutine, so the error surfaces when the task is
    // awaited.
    co_return {};
}

QCoro::Task<QString> UnavailableAuthenticationApi::authSips(QString, QString, QStringList, LoginType)
{
    fail();
    co_return {};
}

QCoro::Task<bool> UnavailableAuthenticationApi::logout(QStringList, qint64)
{
    fail();
    co_return false;
}
