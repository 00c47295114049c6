/*
 * Stores the call settings as JSON and picks a usable STUN address out of free text. The two JSON
 * methods keep the user's text as it was typed; stunAddressOf is a separate step for the code that
 * needs the address.
 */
#include "voip_settings.h"

#include "json/json_fields.h"

#include <QRegularExpression>

VoIPSettings VoIPSettings::fromJson(const nlohmann::ordered_json &json)
{
    jsonfields::requireObject(json, "\"voIPSettings\"");
    VoIPSettings out;
    out.declineInbound = jsonfields::requireBool(json, "declineInbound");
    out.userSTUNServer = jsonfields::requireString(json, "userSTUNServer");
    return out;
}

nlohmann::ordered_json VoIPSettings::toJson() const
{
    nlohmann::ordered_json out;
    out["declineInbound"] = declineInbound;
    out["userSTUNServer"] = jsonfields::toStd(userSTUNServer);
    return out;
}

std::optional<QString> VoIPSettings::stunAddressOf(const QString &text)
{
    // A dotted host name or address, a colon and a port that is not followed by another digit.
    static const QRegularExpression pattern(QStringLiteral(
        R"([A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+:(\d{1,5})(?!\d))"));
    // The search is not anchored: "stun:stun.example.org:3478" gives "stun.example.org:3478".
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Up to five digits match, so 70000 gets this far and is refused here; a later address in text
    // is not tried.
    const int port = match.captured(1).toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return match.captured(0);
}
