/*
 * Converts the account list to and from {"accounts": [...]} in unchanged order, leaving each
 * element to Account.
 */
#include "accounts_settings.h"

#include "json/json_fields.h"
#include "json/json_type_error.h"

AccountsSettings AccountsSettings::fromJson(const nlohmann::ordered_json &json)
{
    jsonfields::requireObject(json, "\"accountsSettings\"");
    const auto &list = jsonfields::requireMember(json, "accounts");
    // Checked explicitly because the loop below would also run over the values of a JSON object.
    if (!list.is_array())
        throw JsonTypeError(QStringLiteral("\"accounts\" is not a list"));
    AccountsSettings out;
    for (const auto &item : list)
        out.accounts.append(Account::fromJson(item));
    return out;
}

nlohmann::ordered_json AccountsSettings::toJson() const
{
    // Made an array from the start: without accounts a plain value would be written as null, which
    // fromJson refuses.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Account &account : accounts)
        list.push_back(account.toJson());
    nlohmann::ordered_json out;
    out["accounts"] = std::move(list);
    return out;
}
