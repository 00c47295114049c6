/*
 * Reads and writes the mini-CRM token with its expiry, held as local time so that both directions
 * can use the same text pattern.
 */
#include "mini_crm_access.h"

#include "json/json_fields.h"
#include "json/json_type_error.h"

namespace {
const QString expiryPattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");
}

MiniCrmAccess MiniCrmAccess::fromJson(const nlohmann::ordered_json &json)
{
    jsonfields::requireObject(json, "the mini-CRM access");
    MiniCrmAccess access;
    access.token = jsonfields::requireString(json, "token");
    const QString expired = jsonfields::requireString(json, "expired");
    // The pattern carries no offset, so its text is taken as local time. An ISO text with "T"
    // between date and time fails here and takes the second attempt, whose result is converted to
    // local time.
    access.expired = QDateTime::fromString(expired, expiryPattern);
    if (!access.expired.isValid())
        access.expired = QDateTime::fromString(expired, Qt::ISODateWithMs).toLocalTime();
    if (!access.expired.isValid())
        throw JsonTypeError(QStringLiteral("\"expired\" is not a date and time"));
    return access;
}

nlohmann::ordered_json MiniCrmAccess::toJson() const
{
    nlohmann::ordered_json out;
    out["expired"] = jsonfields::toStd(formatExpiry(expired));
    out["token"] = jsonfields::toStd(token);
    return out;
}

QString MiniCrmAccess::formatExpiry(const QDateTime &time)
{
    return time.toLocalTime().toString(expiryPattern);
}
