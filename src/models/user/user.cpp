/*
 * Builds the user record in three ways: from stored JSON, from an account plus sign-in values, and
 * as a changed copy. Each way clears settings and userSocialNetworkId after the inherited part is
 * filled, which keeps the rule that a user holds neither. toJson writes the user's own keys and
 * then lays the account's over them, giving one flat object that fromJson reads again.
 */
#include "user.h"

#include "json/json_fields.h"
#include "json/json_type_error.h"

using jsonfields::Json;

User User::fromJson(const Json &json)
{
    jsonfields::requireObject(json, "the user record");
    User user;
    readFields(user, json);
    // The two resets must follow readFields, so that nothing it may have set in these fields
    // stays.
    user.settings = nullptr;
    user.userSocialNetworkId = std::nullopt;

    // When find gives nothing, the status stays online, the default of the field.
    if (const Json *status = jsonfields::find(json, "appStatus")) {
        if (!status->is_number_integer())
            throw JsonTypeError(QStringLiteral("\"appStatus\" is not an index"));
        // A large unsigned number is refused before it is converted to a signed one. So 4 stops at
        // the first test, while -1 is not unsigned and is refused by fromIndex.
        const auto index = status->is_number_unsigned() && status->get<quint64>() > 3u
                               ? std::nullopt
                               : AppStatusExtension::fromIndex(status->get<qint64>());
        if (!index)
            throw JsonTypeError(QStringLiteral("\"appStatus\" is not a status index"));
        user.appStatus = *index;
    }
    user.username = jsonfields::requireString(json, "username");
    user.password = jsonfields::requireString(json, "password");
    user.tpxPassword = jsonfields::requireString(json, "tpxPassword");
    user.tpxSip = jsonfields::requireString(json, "tpxSip");
    // Unlike the required texts above, a missing login type or one that is not a string does not
    // fail the record; it counts as credentials.
    const Json *loginType = jsonfields::find(json, "loginType");
    user.loginType = loginType && loginType->is_string() ? LoginTypeExtension::fromStoredName(
                         jsonfields::toQString(loginType->get_ref<const std::string &>()))
                                                         : LoginType::credentials;
    user.dndUntil = jsonfields::optionalDateTime(json, "dndUntil");
    user.projectStatusTime = jsonfields::optionalDateTime(json, "projectStatusTime");
    if (const Json *access = jsonfields::find(json, "miniCrmAccess"))
        user.miniCrmAccess = MiniCrmAccess::fromJson(*access);
    return user;
}

User User::fromAccount(const Account &account, AppStatus appStatus, QString username,
                       QString password, QString tpxPassword, QString tpxSip,
                       std::optional<QDateTime> dndUntil,
                       std::optional<QDateTime> projectStatusTime, std::optional<QString> apiToken,
                       bool crmIntegrationExists, bool crmIntegrationEnabled,
                       std::optional<MiniCrmAccess> miniCrmAccess, LoginType loginType)
{
    User user;
    // Assigning through the base copies just the account part. It has to come first: apiToken and
    // the two crmIntegration flags are inherited fields, and the arguments set below must win over
    // the account's values.
    static_cast<Account &>(user) = account;
    user.settings = nullptr;
    user.userSocialNetworkId = std::nullopt;
    user.appStatus = appStatus;
    user.username = std::move(username);
    user.password = std::move(password);
    user.tpxPassword = std::move(tpxPassword);
    user.tpxSip = std::move(tpxSip);
    user.dndUntil = std::move(dndUntil);
    user.projectStatusTime = std::move(projectStatusTime);
    user.apiToken = std::move(apiToken);
    user.crmIntegrationExists = crmIntegrationExists;
    user.crmIntegrationEnabled = crmIntegrationEnabled;
    user.miniCrmAccess = std::move(miniCrmAccess);
    user.loginType = loginType;
    return user;
}

User User::copyWith(const Changes &changes) const
{
    User copy = *this;
    copy.settings = nullptr;
    copy.userSocialNetworkId = std::nullopt;
    // An empty optional means "keep", so a copy can replace miniCrmAccess but cannot clear it. The
    // two flags can be set to false, because a given false is still a given value.
    if (changes.miniCrmAccess)
        copy.miniCrmAccess = changes.miniCrmAccess;
    if (changes.hasAccessToPowerDialer)
        copy.hasAccessToPowerDialer = *changes.hasAccessToPowerDialer;
    if (changes.campaignsHasNumbersForPowerDialer)
        copy.campaignsHasNumbersForPowerDialer = *changes.campaignsHasNumbersForPowerDialer;
    return copy;
}

Json User::toJson() const
{
    Json out = Json::object();
    // The number is the enumerator's position, so reordering AppStatus would change the meaning of
    // stored records.
    out["appStatus"] = int(appStatus);
    out["username"] = jsonfields::toJson(username);
    out["password"] = jsonfields::toJson(password);
    out["tpxPassword"] = jsonfields::toJson(tpxPassword);
    out["tpxSip"] = jsonfields::toJson(tpxSip);
    out["apiToken"] = jsonfields::toJson(apiToken);
    out["crmIntegrationExists"] = crmIntegrationExists;
    out["loginType"] = jsonfields::toStd(LoginTypeExtension::name(loginType));
    out["dndUntil"] = jsonfields::toJson(dndUntil);
    out["projectStatusTime"] = jsonfields::toJson(projectStatusTime);
    out["miniCrmAccess"] = miniCrmAccess ? miniCrmAccess->toJson() : Json(nullptr);
    out["hasAccessToPowerDialer"] = hasAccessToPowerDialer;
    out["campaignsHasNumbersForPowerDialer"] = campaignsHasNumbersForPowerDialer;
    // The account's keys follow; the four both write keep their first place.
    const Json account = Account::toJson();
    // Assigning to a key that exists replaces its value but not its place, so for a shared key the
    // account's value is stored. The account's JSON has a name of its own because items() only
    // refers to it and does not keep it alive.
    for (const auto &[key, value] : account.items())
        out[key] = value;
    return out;
}

bool operator==(const User &a, const User &b)
{
    // Inherited fields, such as the CRM flags, are compared only as far as the account's own
    // operator does.
    return static_cast<const Account &>(a) == static_cast<const Account &>(b)
           && a.appStatus == b.appStatus && a.username == b.username && a.password == b.password
           && a.tpxPassword == b.tpxPassword && a.tpxSip == b.tpxSip && a.loginType == b.loginType
           && a.dndUntil == b.dndUntil && a.projectStatusTime == b.projectStatusTime
           && a.miniCrmAccess == b.miniCrmAccess;
}
