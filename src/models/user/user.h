#pragma once

#include "account/account.h"
#include "mini_crm/mini_crm_access.h"
#include "user/app_status.h"
#include "user/login_type.h"

#include <QDateTime>
#include <optional>

// The signed-in person: the chosen account plus availability, the typed credentials, the SIP login
// in use and its SIP password. Kept only in the encrypted local storage under "_user". A user
// never holds settings or userSocialNetworkId. Value-equal over all its fields and the account's
// (but settings). appStatus, dndUntil and projectStatusTime are changed in place and the record is
// stored again; every other field is fixed once the record is made.
class User final : public Account
{
public:
    AppStatus appStatus = AppStatus::online;
    QString username;
    QString password;
    QString tpxPassword;
    QString tpxSip;
    LoginType loginType = LoginType::credentials;
    std::optional<QDateTime> dndUntil;
    std::optional<QDateTime> projectStatusTime;
    std::optional<MiniCrmAccess> miniCrmAccess;

    // Throws JsonTypeError for a record that cannot be read (a missing required key, a value of
    // another type, a status index outside 0 to 3, a bad date text).
    static User fromJson(const nlohmann::ordered_json &json);
    static User fromAccount(const Account &account, AppStatus appStatus, QString username,
                            QString password, QString tpxPassword, QString tpxSip,
                            std::optional<QDateTime> dndUntil,
                            std::optional<QDateTime> projectStatusTime,
                            std::optional<QString> apiToken, bool crmIntegrationExists,
                            bool crmIntegrationEnabled, std::optional<MiniCrmAccess> miniCrmAccess,
                            LoginType loginType);

    // The values a copy may change; a value not given keeps the old one.
    struct Changes
    {
        std::optional<MiniCrmAccess> miniCrmAccess = std::nullopt;
        std::optional<bool> hasAccessToPowerDialer = std::nullopt;
        std::optional<bool> campaignsHasNumbersForPowerDialer = std::nullopt;
    };
    [[nodiscard]] User copyWith(const Changes &changes) const;

    // The stored record: the user's keys first, then the account's.
    [[nodiscard]] nlohmann::ordered_json toJson() const;

    friend bool operator==(const User &a, const User &b);
};
