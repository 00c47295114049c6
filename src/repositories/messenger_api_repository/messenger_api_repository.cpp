/*
 * Puts the signed-in manager's identity into messenger requests and hands them to the API
 * provider. Most methods take the messenger id from _getNexaId() first and then return the
 * provider's answer unchanged. Because the id is read per call, a change of the stored user takes
 * effect with the next request. These methods are coroutines, so a missing user or id surfaces
 * when the returned task is awaited, as an AppError.
 */
#include "messenger_api_repository.h"

#include "logging/app_error.h"
#include "logging/app_logs.h"

MessengerAPIRepository::MessengerAPIRepository(std::shared_ptr<UserDataProvider> users,
                                               std::unique_ptr<MessengerAPIDataProvider> api)
    : m_users(std::move(users))
    , m_api(std::move(api))
{}

// Returns a copy of the id, which the calling coroutine keeps in its frame while its request runs;
// a later change in the store does not alter a request under way.
QString MessengerAPIRepository::_getNexaId() const
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:_getNexaId"));
    const auto user = m_users->getUser();
    if (!user)
        throw AppError(QStringLiteral("MessengerAPIRepository: no stored user"));
    // An empty id counts as missing, so no request goes out with a blank manager.
    if (!user->nexaId || user->nexaId->isEmpty())
        throw AppError(QStringLiteral("MessengerAPIRepository: the user has no messenger id"));
    return *user->nexaId;
}

QCoro::Task<int> MessengerAPIRepository::getDialogsWithoutManager()
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:getDialogsWithoutManager"));
    const QString managerId = _getNexaId();
    co_return co_await m_api->getDialogsWithoutManager(managerId);
}

QCoro::Task<QList<MessengerDialog>> MessengerAPIRepository::getOpenedDialogsByManager()
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:getOpenedDialogsByManager"));
    const QString managerId = _getNexaId();
    co_return co_await m_api->getOpenedDialogsByManager(managerId);
}

QCoro::Task<MessengerDialogChat> MessengerAPIRepository::getOpenedDialog(QString dialogId)
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:getOpenedDialog"));
    const QString managerId = _getNexaId();
    // The manager id comes first here, as in most provider calls; both arguments are strings, so a
    // swap would still compile.
    co_return co_await m_api->getOpenedDialog(managerId, dialogId);
}

QCoro::Task<QString> MessengerAPIRepository::assignFreeDialogToManager()
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:assignFreeDialogToManager"));
    const QString managerId = _getNexaId();
    co_return co_await m_api->assignFreeDialogToManager(managerId);
}

QCoro::Task<bool> MessengerAPIRepository::requestPhoneNumber(QString dialogId, QString text)
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:requestPhoneNumber"));
    const QString managerId = _getNexaId();
    co_return co_await m_api->requestPhoneNumber(managerId, dialogId, text);
}

QCoro::Task<bool> MessengerAPIRepository::transferDialog(QString dialogId, QString message,
                                                         qint64 projectId, QString toManagerId)
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:transferDialog"));
    const QString managerId = _getNexaId();
    // The dialog id precedes the manager id in this call, unlike in its neighbours. The two
    // manager ids are also easy to confuse: managerId is the one giving the dialog away,
    // toManagerId the one receiving it.
    co_return co_await m_api->transferDialog(dialogId, managerId, message, projectId, toManagerId);
}

QCoro::Task<bool> MessengerAPIRepository::closeDialog(QString dialogId)
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:closeDialog"));
    const QString managerId = _getNexaId();
    co_return co_await m_api->closeDialog(managerId, dialogId);
}

QCoro::Task<bool> MessengerAPIRepository::sendMessage(QString dialogId, QString text)
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:sendMessage"));
    const QString managerId = _getNexaId();
    co_return co_await m_api->sendMessage(managerId, dialogId, text);
}

QCoro::Task<std::optional<MessengerHistoryDialogChat>>
MessengerAPIRepository::getOpenedDialogHistory(QString clientId, QString dialogId)
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:getOpenedDialogHistory"));
    const QString managerId = _getNexaId();
    // An empty optional is a normal answer and is passed on as it is, while failures come as
    // exceptions.
    co_return co_await m_api->getHistoryDialogsByClientId(managerId, clientId, dialogId);
}

QCoro::Task<QString> MessengerAPIRepository::initiateSmsDialog(qint64 projectId, QString from,
                                                               QString to, QString text,
                                                               QString transport)
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:initiateSmsDialog"));
    const QString managerId = _getNexaId();
    // Three strings in a row, managerId, from and to, follow the project id; their order decides
    // who sends and who receives.
    co_return co_await m_api->initiateSmsDialog(projectId, managerId, from, to, text, transport);
}

QCoro::Task<QList<SMSMessengerIntegration>>
MessengerAPIRepository::getActiveSMSIntegrations(qint64 projectId)
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:checkSMSMessengerIsEnabled"));
    // Reads no stored user at all, so this works from the project id alone, even with nobody
    // signed in. Its log entry carries the text checkSMSMessengerIsEnabled, which is the one to
    // search for.
    co_return co_await m_api->getActiveSMSIntegrations(projectId);
}

QCoro::Task<QList<SMSMessengerNumber>> MessengerAPIRepository::getNumbersForSms(qint64 projectId)
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:getNumbersForSms"));
    const QString managerId = _getNexaId();
    co_return co_await m_api->getNumbersForSms(projectId, managerId);
}

QCoro::Task<std::optional<QString>>
MessengerAPIRepository::fillUpMessengerData(MessengerDialog dialog, QString phone)
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:fillUpMessengerData"));
    // Reads the user directly instead of through _getNexaId(), because the request needs the
    // account and staff ids; a user without a messenger id therefore passes.
    const auto user = m_users->getUser();
    if (!user)
        throw AppError(QStringLiteral("MessengerAPIRepository: no stored user"));
    // Four fields of the dialog are sent; the phone comes from the caller's argument, not from the
    // dialog.
    co_return co_await m_api->fillUpMessengerData(dialog.fio, dialog.userName, phone,
                                                  dialog.integrationName, user->id, user->staffId,
                                                  dialog.googleClientId);
}
