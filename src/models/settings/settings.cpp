#include "settings.h"

#include "logging/app_logs.h"
#include "json/json_fields.h"
#include "json/json_type_error.h"

#include <QByteArray>

using jsonfields::Json;

Settings Settings::fromJson(const Json &json)
{
    jsonfields::requireObject(json, "the settings");
    Settings out;
    out.accountsSettings
        = AccountsSettings::fromJson(jsonfields::requireMember(json, "accountsSettings"));
    out.applicationSettings
        = ApplicationSettings::fromJson(jsonfields::requireMember(json, "applicationSettings"));
    out.notificationsAndSoundsSettings = NotificationsAndSoundsSettings::fromJson(
        jsonfields::requireMember(json, "notificationsAndSoundsSettings"));
    out.vantrelSettings
        = VantrelSettings::fromJson(jsonfields::requireMember(json, "vantrelSettings"));
    out.callHistorySettings
        = CallHistorySettings::fromJson(jsonfields::requireMember(json, "callHistorySettings"));
    out.voIPSettings = VoIPSettings::fromJson(jsonfields::requireMember(json, "voIPSettings"));
    if (const Json *powerDialer = jsonfields::find(json, "powerDialerSettings"))
        out.powerDialerSettings = PowerDialerSettings::fromJson(*powerDialer);
    return out;
}

Json Settings::toJson() const
{
    Json out = Json::object();
    out["accountsSettings"] = accountsSettings.toJson();
    out["applicationSettings"] = applicationSettings.toJson();
    out["notificationsAndSoundsSettings"] = notificationsAndSoundsSettings.toJson();
    out["vantrelSettings"] = vantrelSettings.toJson();
    out["callHistorySettings"] = callHistorySettings.toJson();
    out["voIPSettings"] = voIPSettings.toJson();
    out["powerDialerSettings"] = powerDialerSettings.toJson();
    return out;
}

Settings Settings::fromBase64(const std::optional<QString> &text)
{
    if (!text)
        return defaultState();
    try {
        const auto decoded = QByteArray::fromBase64Encoding(
            text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || text->isEmpty())
            throw JsonTypeError(QStringLiteral("the settings copy is not Base64"));
        // The parser also refuses bytes that are not UTF-8. No exceptions from it: its messages
        // quote the text, and the copy holds account keys.
        const Json json
            = Json::parse(decoded.decoded.constData(),
                          decoded.decoded.constData() + decoded.decoded.size(), nullptr, false);
        if (json.is_discarded())
            throw JsonTypeError(QStringLiteral("the settings copy is not UTF-8 JSON"));
        return fromJson(json);
    } catch (...) {
        appLogs->e(QStringLiteral("Settings:fromBase64"), LogError::current());
        return defaultState();
    }
}

QString Settings::toBase64() const
{
    return QString::fromLatin1(QByteArray::fromStdString(jsonfields::dump(toJson())).toBase64());
}
