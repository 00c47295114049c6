#pragma once

#include "account/account.h"

#include <QList>
#include <nlohmann/json.hpp>

// The accounts of the last sign-in. Each is stored by Account::toJson, so without its settings.
struct AccountsSettings
{
    QList<Account> accounts;

    static AccountsSettings defaultState() { return {}; }
    static AccountsSettings fromJson(const nlohmann::ordered_json &json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    friend bool operator==(const AccountsSettings &a, const AccountsSettings &b)
    {
        return a.accounts == b.accounts;
    }
};
