/*
 * Converts an Account from and to JSON and compares two accounts. fromJson builds the settings
 * from their text copy first and then lets readFields fill the remaining fields, where a value of
 * the wrong shape ends the reading with an exception. Settings stand apart from the other fields:
 * toJson does not write them and the comparison ignores them. A new field therefore has to be
 * added to readFields, toJson and operator== together.
 */
#include "account.h"

#include "settings/settings.h"
#include "json/json_fields.h"
#include "json/json_type_error.h"

using jsonfields::Json;

namespace {

// An item of "sipForTpx" is read as its text form: a login may arrive as a number (101).
QString sipLoginText(const Json &item)
{
    // Text is taken directly because dump() would put quotes around it. For other scalars dump()
    // gives the bare form: 101 becomes "101" and true becomes "true", while null, a list or an
    // object is refused.
    if (item.is_string())
        return jsonfields::toQString(item.get_ref<const std::string &>());
    if (item.is_number() || item.is_boolean())
        return jsonfields::toQString(item.dump());
    throw JsonTypeError(QStringLiteral("an item of \"sipForTpx\" is not a text"));
}

} // namespace

// Fills the given account in place and leaves its settings alone. If a field throws, the ones read
// before it keep their new values, so the account is then a mix of old and new.
void Account::readFields(Account &a, const Json &json)
{
    jsonfields::requireObject(json, "an account");
    a.id = jsonfields::requireInt(json, "id");
    a.kongAuthKey = jsonfields::requireString(json, "kongAuthKey");
    a.tpxProductEnabled = jsonfields::requireBool(json, "tpxProductEnabled");
    a.employeeFio = jsonfields::requireString(json, "employeeFio");
    a.nexaId = jsonfields::optionalString(json, "nexaId");
    a.extensionNumber = jsonfields::requireString(json, "extensionNumber");
    a.staffId = jsonfields::requireInt(json, "staffId");
    a.userId = jsonfields::requireInt(json, "userId");
    a.server = jsonfields::requireString(json, "server");
    a.registrationServer = jsonfields::requireString(json, "registrationServer");
    a.host = jsonfields::requireString(json, "host");

    const Json &departments = jsonfields::requireMember(json, "departments");
    if (!departments.is_array())
        throw JsonTypeError(QStringLiteral("\"departments\" is not a list"));
    // The account may already hold departments. Without clearing, reading 3 into an account that
    // has 2 would leave 5; the same goes for sipForTpx below.
    a.departments.clear();
    for (const Json &item : departments)
        a.departments.append(AccountDepartment::fromJson(item));

    const Json &sips = jsonfields::requireMember(json, "sipForTpx");
    if (!sips.is_array())
        throw JsonTypeError(QStringLiteral("\"sipForTpx\" is not a list"));
    a.sipForTpx.clear();
    for (const Json &item : sips)
        a.sipForTpx.append(sipLoginText(item));

    a.apiToken = jsonfields::optionalString(json, "apiToken");
    a.userSocialNetworkId = jsonfields::optionalString(json, "userSocialNetworkId");
    // These four flags pass false as their fallback, unlike tpxProductEnabled, which is required.
    a.crmIntegrationExists = jsonfields::boolOr(json, "crmIntegrationExists", false);
    a.crmIntegrationEnabled = jsonfields::boolOr(json, "crmIntegrationEnabled", false);
    a.hasAccessToPowerDialer = jsonfields::boolOr(json, "hasAccessToPowerDialer", false);
    a.campaignsHasNumbersForPowerDialer
        = jsonfields::boolOr(json, "campaignsHasNumbersForPowerDialer", false);
}

Account Account::fromJson(const Json &json)
{
    jsonfields::requireObject(json, "an account");
    Account account;
    // The uploaded copy comes first; whatever it holds, the account gets settings.
    const Json *copy = jsonfields::find(json, "settings");
    // A missing copy is accepted, but one that is present and not text rejects the whole account
    // before any field is read.
    if (copy && !copy->is_string())
        throw JsonTypeError(QStringLiteral("\"settings\" is not a text"));
    account.settings = std::make_shared<const Settings>(Settings::fromBase64(
        copy ? std::optional<QString>(jsonfields::toQString(copy->get_ref<const std::string &>()))
             : std::nullopt));
    readFields(account, json);
    return account;
}

// Leaves out the settings, so an account read back from this output gets what Settings::fromBase64
// makes of an absent copy.
Json Account::toJson() const
{
    Json out = Json::object();
    out["id"] = id;
    out["kongAuthKey"] = jsonfields::toJson(kongAuthKey);
    out["tpxProductEnabled"] = tpxProductEnabled;
    out["employeeFio"] = jsonfields::toJson(employeeFio);
    out["nexaId"] = jsonfields::toJson(nexaId);
    out["extensionNumber"] = jsonfields::toJson(extensionNumber);
    out["staffId"] = staffId;
    out["userId"] = userId;
    out["server"] = jsonfields::toJson(server);
    out["registrationServer"] = jsonfields::toJson(registrationServer);
    out["host"] = jsonfields::toJson(host);
    Json departmentList = Json::array();
    for (const AccountDepartment &d : departments)
        departmentList.push_back(d.toJson());
    out["departments"] = std::move(departmentList);
    // Logins go out as text whatever form they arrived in: a login read as the number 101 is
    // written as "101".
    Json sips = Json::array();
    for (const QString &sip : sipForTpx)
        sips.push_back(jsonfields::toStd(sip));
    out["sipForTpx"] = std::move(sips);
    out["apiToken"] = jsonfields::toJson(apiToken);
    out["userSocialNetworkId"] = jsonfields::toJson(userSocialNetworkId);
    out["crmIntegrationExists"] = crmIntegrationExists;
    out["crmIntegrationEnabled"] = crmIntegrationEnabled;
    out["hasAccessToPowerDialer"] = hasAccessToPowerDialer;
    out["campaignsHasNumbersForPowerDialer"] = campaignsHasNumbersForPowerDialer;
    return out;
}

// Accounts that differ in their settings alone compare equal, so this cannot be used to detect a
// settings change. Departments and logins are compared in order, so the same entries in another
// order count as different.
bool operator==(const Account &a, const Account &b)
{
    return a.id == b.id && a.kongAuthKey == b.kongAuthKey
           && a.tpxProductEnabled == b.tpxProductEnabled && a.employeeFio == b.employeeFio
           && a.nexaId == b.nexaId && a.extensionNumber == b.extensionNumber
           && a.staffId == b.staffId && a.userId == b.userId && a.server == b.server
           && a.registrationServer == b.registrationServer && a.host == b.host
           && a.departments == b.departments && a.sipForTpx == b.sipForTpx
           && a.apiToken == b.apiToken && a.userSocialNetworkId == b.userSocialNetworkId
           && a.crmIntegrationExists == b.crmIntegrationExists
           && a.crmIntegrationEnabled == b.crmIntegrationEnabled
           && a.hasAccessToPowerDialer == b.hasAccessToPowerDialer
           && a.campaignsHasNumbersForPowerDialer == b.campaignsHasNumbersForPowerDialer;
}
