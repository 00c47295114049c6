#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

using Json = nlohmann::ordered_json;

// One account as the sign-in answer delivers it.
inline Json accountAnswer()
{
    return Json::parse(R"({
        "id": 4021, "kongAuthKey": "kong-key-1", "tpxProductEnabled": true,
        "employeeFio": "Anna Petrenko", "nexaId": "nx-77", "extensionNumber": "204",
        "staffId": 310, "userId": 5512, "server": "srv-3", "registrationServer": "sip.example.test",
        "host": "acme.example.test", "departments": [{"id": 1, "name": "Sales"}, {"id": 2, "name": "Support"}],
        "sipForTpx": ["acme_204", 101], "apiToken": "crm-token", "userSocialNetworkId": null,
        "crmIntegrationExists": true, "crmIntegrationEnabled": false, "settings": null,
        "hasAccessToPowerDialer": true, "campaignsHasNumbersForPowerDialer": false})");
}

// A stored user record: the account keys plus the user's own.
inline Json userRecord()
{
    Json record = accountAnswer();
    record.erase("settings");
    record["appStatus"] = 2;
    record["username"] = "anna@acme.example.test";
    record["password"] = "typed-password";
    record["tpxPassword"] = "sip-password";
    record["tpxSip"] = "acme_204";
    record["loginType"] = "googleOauth";
    record["dndUntil"] = "2024-05-01T18:30:00.000";
    record["projectStatusTime"] = nullptr;
    record["miniCrmAccess"]
        = Json::parse(R"({"token": "bearer-1", "expired": "2024-05-01 19:00:00"})");
    return record;
}

// A changed copy of a JSON record, for tables of reading cases.
inline Json changed(Json json, const std::function<void(Json &)> &change)
{
    change(json);
    return json;
}

// Keys of an object, in order.
inline std::vector<std::string> keysOf(const Json &json)
{
    std::vector<std::string> keys;
    for (const auto &item : json.items())
        keys.push_back(item.key());
    return keys;
}
