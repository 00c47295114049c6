/*
 * Builds a missed call: the shared reader takes the caller from "client", then the textual contact
 * id is kept only when it is a non-zero decimal integer.
 */
#include "call_history/missed_call.h"

#include "json/json_fields.h"

#include <QRegularExpression>

MissedCall MissedCall::fromJson(const nlohmann::ordered_json &json)
{
    MissedCall call;
    readCommon(call, json, "client");
    call.schemeName = optionalText(json, "scheme_name");
    const QString contact = jsonfields::requireString(json, "clvr_contact_id");
    static const QRegularExpression decimal(QStringLiteral(R"(^[+-]?[0-9]+$)"));
    bool ok = false;
    // Digits beyond the 64-bit range match the pattern but leave ok false, so they too give no
    // contact.
    const qint64 id = decimal.match(contact).hasMatch() ? contact.toLongLong(&ok) : 0;
    if (ok && id != 0)
        call.clvrContactId = id;
    return call;
}

bool MissedCall::operator==(const MissedCall &other) const
{
    return CallAbstract::operator==(other) && schemeName == other.schemeName;
}
