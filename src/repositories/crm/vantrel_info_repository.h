#pragma once

#include "telephony/caller_crm_lookup.h"
#include "vantrel_info_lookup.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class MiniCrmCallerLookup;
class SettingsDataProvider;
class UserDataProvider;
class VantrelInfoAPIDataProvider;

// The caller look-up: through the service's CRM bridge when the account has a CRM integration,
// in the service's own mini-CRM otherwise. Nothing is cached or retried; failures reach the
// caller as ApiExceptions.
class VantrelInfoRepository final : public CallerCrmLookup, public VantrelInfoLookup
{
public:
    VantrelInfoRepository(std::shared_ptr<UserDataProvider> users,
                          std::shared_ptr<SettingsDataProvider> settings,
                          std::unique_ptr<VantrelInfoAPIDataProvider> provider,
                          std::shared_ptr<MiniCrmCallerLookup> miniCrm);
    ~VantrelInfoRepository() override;

    QCoro::Task<CRMCallData> getCallerDataFromCRM(QString number) override;
    // id: the mini-CRM contact id; leadId and externalId: the CRM's lead and contact ids.
    QCoro::Task<CRMCallData> getCallerDataFromCRM(QString number, std::optional<QString> id,
                                                  std::optional<QString> leadId,
                                                  std::optional<QString> externalId) override;
    // The stored user and settings must exist.
    QCoro::Task<VantrelInfo> getTPXVantrelInfo(QString clientId) override;
    [[nodiscard]] VantrelSettings getVantrelSettings() const override;

private:
    std::shared_ptr<UserDataProvider> m_users;
    std::shared_ptr<SettingsDataProvider> m_settings;
    std::unique_ptr<VantrelInfoAPIDataProvider> m_provider;
    std::shared_ptr<MiniCrmCallerLookup> m_miniCrm;
};
