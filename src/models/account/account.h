#pragma once

#include "account/account_department.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

class Settings;

// One account (project) of the person, as the sign-in answer delivers it: the keys, servers,
// SIP logins and flags the rest of the application needs. Value-equal over every field but
// settings.
class Account
{
public:
    qint64 id = 0;
    QString kongAuthKey;
    bool tpxProductEnabled = false;
    QString employeeFio;
    std::optional<QString> nexaId;
    QString extensionNumber;
    qint64 staffId = 0;
    qint64 userId = 0;
    QString server;
    QString registrationServer;
    QString host;
    QList<AccountDepartment> departments;
    QStringList sipForTpx;
    std::optional<QString> apiToken;
    std::optional<QString> userSocialNetworkId;
    bool crmIntegrationExists = false;
    bool crmIntegrationEnabled = false;
    // The account's uploaded copy of the settings; an account read from JSON always has one (the
    // defaults when the copy is absent or unreadable).
    std::shared_ptr<const Settings> settings;
    bool hasAccessToPowerDialer = false;
    bool campaignsHasNumbersForPowerDialer = false;

    // Throws JsonTypeError when a required key is missing, null or of another type.
    static Account fromJson(const nlohmann::ordered_json &json);
    // Every field but settings, in field order; absent values as JSON null.
    [[nodiscard]] nlohmann::ordered_json toJson() const;

    friend bool operator==(const Account &a, const Account &b);

protected:
    // Reads the account's own keys (not "settings").
    static void readFields(Account &account, const nlohmann::ordered_json &json);
};
