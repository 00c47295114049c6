/*
 * Chooses where a caller is looked up and reads what the visitor-insight requests need from the
 * stored user and settings. A caller look-up first gets a refreshed user from the mini-CRM side,
 * and that user's integration flag picks the path. The visitor-insight calls skip this refresh and
 * read the stores directly.
 */
#include "vantrel_info_repository.h"

#include "api_data_providers/vantrel_info_api_data_provider.h"
#include "json/json_type_error.h"
#include "logging/app_logs.h"
#include "mini_crm_caller_lookup.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"

VantrelInfoRepository::VantrelInfoRepository(std::shared_ptr<UserDataProvider> users,
                                             std::shared_ptr<SettingsDataProvider> settings,
                                             std::unique_ptr<VantrelInfoAPIDataProvider> provider,
                                             std::shared_ptr<MiniCrmCallerLookup> miniCrm)
    : m_users(std::move(users))
    , m_settings(std::move(settings))
    , m_provider(std::move(provider))
    , m_miniCrm(std::move(miniCrm))
{}

VantrelInfoRepository::~VantrelInfoRepository() = default;

QCoro::Task<CRMCallData> VantrelInfoRepository::getCallerDataFromCRM(QString number)
{
    // With no ids given, the number alone identifies the caller on either path.
    co_return co_await getCallerDataFromCRM(std::move(number), std::nullopt, std::nullopt,
                                            std::nullopt);
}

QCoro::Task<CRMCallData> VantrelInfoRepository::getCallerDataFromCRM(
    QString number, std::optional<QString> id, std::optional<QString> leadId,
    std::optional<QString> externalId)
{
    appLogs->d(QStringLiteral("VantrelInfoRepository:getCallerDataFromCRM"));
    // Runs before the path is chosen, so a failure to renew the mini-CRM token ends the look-up
    // for accounts with a CRM integration too.
    const User user = co_await m_miniCrm->refreshUser();
    // This path leaves id unused and sends a missing lead or contact id as an empty string; the
    // mini-CRM path below uses id and ignores the other two.
    if (user.crmIntegrationExists)
        co_return co_await m_provider->getCallerDataFromCRM(
            QString::number(user.id), number, leadId.value_or(QString()),
            externalId.value_or(QString()), user.kongAuthKey);
    co_return co_await m_miniCrm->getCallerDataFromMiniCRM(user, number, id);
}

QCoro::Task<VantrelInfo> VantrelInfoRepository::getTPXVantrelInfo(QString clientId)
{
    appLogs->d(QStringLiteral("VantrelInfoRepository:getTPXVantrelInfo"));
    const std::optional<User> user = m_users->getUser();
    const std::optional<Settings> settings = m_settings->getSettings();
    // Both are checked before the request, since the user gives the account id and key and the
    // settings give the period and session limit.
    if (!user || !settings)
        throw JsonTypeError(QStringLiteral("no stored user or settings"));
    co_return co_await m_provider->getTPXVantrelInfoData(
        QString::number(user->id), clientId, settings->vantrelSettings.periodInDays,
        settings->vantrelSettings.sessionsLimit, user->kongAuthKey);
}

VantrelSettings VantrelInfoRepository::getVantrelSettings() const
{
    const std::optional<Settings> settings = m_settings->getSettings();
    return settings ? settings->vantrelSettings : VantrelSettings::defaultState();
}
