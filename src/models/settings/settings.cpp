/*
 * Joins the seven settings groups into one JSON record and carries it to and from Base64. fromJson
 * is the strict reader: one bad required member throws. A copy from the service takes a longer
 * path, from fromBase64 through fromServiceJson to mergeGroup, which rebuilds each group from its
 * defaults and the given members that pass. The result then goes through the same fromJson. The
 * value checks in usable apply on that path alone.
 */
#include "settings.h"

#include "logging/app_logs.h"
#include "json/json_fields.h"
#include "json/json_type_error.h"

#include <QByteArray>
#include <set>
#include <string>

using jsonfields::Json;

namespace {

// "25" passes; "0", "-5", "2.5", an empty text and a number too large for int do not. The JSON
// number 25 is refused too, since these settings are held as texts.
bool positiveWholeNumberText(const Json &value)
{
    if (!value.is_string())
        return false;
    bool ok = false;
    const int n = QString::fromStdString(value.get<std::string>()).toInt(&ok);
    return ok && n > 0;
}

// What a value must be beyond its type, where readers depend on it.
bool usable(const std::string &group, const std::string &key, const Json &value)
{
    if (group == "applicationSettings") {
        if (key == "lang") {
            static const std::set<std::string> langs{"en", "ru", "uk", "bg", "pl"};
            return value.is_string() && langs.count(value.get<std::string>());
        }
        if (key == "appWidth" || key == "appHeight")
            return value.is_number() && value.get<double>() > 0 && value.get<double>() < 100000;
    }
    // Both ends are allowed here, so 0 and 100 pass, whereas the window sizes above exclude their
    // bounds 0 and 100000.
    if (group == "notificationsAndSoundsSettings" && key == "ringtoneVolumeLevel")
        return value.is_number() && value.get<double>() >= 0 && value.get<double>() <= 100;
    if ((group == "callHistorySettings" && (key == "periodInDays" || key == "callsLimit"))
        || (group == "vantrelSettings" && (key == "periodInDays" || key == "sessionsLimit"))
        || (group == "powerDialerSettings"
            && (key == "timeoutBetweenCalls" || key == "dialingDuration")))
        return positiveWholeNumberText(value);
    // An empty text is accepted without asking stunAddressOf; any other must yield an address.
    if (group == "voIPSettings" && key == "userSTUNServer")
        return value.is_string()
               && (value.get<std::string>().empty()
                   || VoIPSettings::stunAddressOf(QString::fromStdString(value.get<std::string>())));
    // Other members, unknown keys included, have no further rule; the group's fromJson has already
    // run on them.
    return true;
}

// The group of the service's copy taken member by member over the defaults: a member of a wrong
// type or out of range keeps its default (one log line each, naming the member, never the value).
template <typename Group>
Json mergeGroup(const Json &copy, const char *name)
{
    // The group's fromJson needs all its required keys at once. Starting from the complete
    // defaults lets a single given member be tried while the rest are present.
    Json merged = Group::defaultState().toJson();
    const Json *given = jsonfields::find(copy, name);
    if (!given)
        return merged;
    if (!given->is_object()) {
        appLogs->w(u"Settings:fromService: " + QString::fromLatin1(name)
                   + u" is not usable, the default stays");
        return merged;
    }
    // Each member is tried on a copy, so a refused one leaves merged with what was accepted
    // before. For example, appWidth 500 with lang "xx" gives width 500 and lang "en".
    for (auto it = given->begin(); it != given->end(); ++it) {
        Json candidate = merged;
        candidate[it.key()] = it.value();
        bool ok = false;
        // fromJson reports a wrong type by throwing, so its result is discarded and any exception
        // marks this member alone as unusable.
        try {
            (void)Group::fromJson(candidate);
            ok = usable(name, it.key(), it.value());
        } catch (...) {
            ok = false;
        }
        if (ok)
            merged = std::move(candidate);
        else
            appLogs->w(u"Settings:fromService: " + QString::fromLatin1(name) + u'.'
                       + QString::fromStdString(it.key()) + u" is not usable, the default stays");
    }
    return merged;
}

} // namespace

Settings Settings::fromServiceJson(const Json &json)
{
    jsonfields::requireObject(json, "the settings");
    // fromJson below throws for a missing group other than powerDialerSettings, so a new required
    // group needs its line here too.
    Json merged = Json::object();
    // This group has one member, "accounts", so an account that makes Account::fromJson throw
    // drops the whole list, not just itself.
    merged["accountsSettings"] = mergeGroup<AccountsSettings>(json, "accountsSettings");
    merged["applicationSettings"] = mergeGroup<ApplicationSettings>(json, "applicationSettings");
    merged["notificationsAndSoundsSettings"]
        = mergeGroup<NotificationsAndSoundsSettings>(json, "notificationsAndSoundsSettings");
    merged["vantrelSettings"] = mergeGroup<VantrelSettings>(json, "vantrelSettings");
    merged["callHistorySettings"] = mergeGroup<CallHistorySettings>(json, "callHistorySettings");
    merged["voIPSettings"] = mergeGroup<VoIPSettings>(json, "voIPSettings");
    merged["powerDialerSettings"] = mergeGroup<PowerDialerSettings>(json, "powerDialerSettings");
    // Unknown keys that mergeGroup let through are dropped here. A ringtone name that is not bare
    // also got through, as it does not throw, and is replaced by the default in this read.
    return fromJson(merged);
}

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
    // The one optional group: a record without it keeps the power-dialer defaults.
    if (const Json *powerDialer = jsonfields::find(json, "powerDialerSettings"))
        out.powerDialerSettings = PowerDialerSettings::fromJson(*powerDialer);
    return out;
}

Json Settings::toJson() const
{
    // These keys must match the ones looked up in fromJson and fromServiceJson.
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
    // Having no copy is not an error, so nothing is logged.
    if (!text)
        return defaultState();
    try {
        // Without the abort option Qt skips characters outside the Base64 alphabet, and a damaged
        // copy would decode to other bytes.
        const auto decoded = QByteArray::fromBase64Encoding(
            text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // An empty text decodes without an error, hence its own test.
        if (!decoded || text->isEmpty())
            throw JsonTypeError(QStringLiteral("the settings copy is not Base64"));
        // The parser also refuses bytes that are not UTF-8. No exceptions from it: its messages
        // quote the text, and the copy holds account keys.
        const Json json
            = Json::parse(decoded.decoded.constData(),
                          decoded.decoded.constData() + decoded.decoded.size(), nullptr, false);
        // With exceptions turned off, a failed parse shows just as a discarded value.
        if (json.is_discarded())
            throw JsonTypeError(QStringLiteral("the settings copy is not UTF-8 JSON"));
        return fromServiceJson(json);
    } catch (...) {
        appLogs->e(QStringLiteral("Settings:fromBase64"), LogError::current());
        return defaultState();
    }
}

QString Settings::toBase64() const
{
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(QByteArray::fromStdString(jsonfields::dump(toJson())).toBase64());
}
