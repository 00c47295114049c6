#pragma once

#include "sandbox_api.h"
#include "user/user.h"

// The signed-in user the sandbox knows: manager1 on account 4242 (SIP login alpha_101), or on
// another account of the seed.
inline User seededUser(const SandboxApi &api, qint64 accountId = 4242,
                       const QString &sip = QStringLiteral("alpha_101"))
{
    const SandboxSeed::User *seed = api.seed().user(QStringLiteral("manager1"));
    nlohmann::ordered_json account;
    for (const auto &a : seed->accounts)
        if (a.value("id", qint64(0)) == accountId)
            account = a;
    return User::fromAccount(Account::fromJson(account), AppStatus::online, seed->login,
                             QStringLiteral("password1"), seed->sipPasswords.value(sip), sip,
                             std::nullopt, std::nullopt, std::nullopt, false, false, std::nullopt,
                             LoginType::credentials);
}
