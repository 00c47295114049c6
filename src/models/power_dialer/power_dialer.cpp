/*
 * Builds the dialer record from two levels of the answer: the row's members come from
 * "campaignRow", isLastNumber from the object around it.
 */
#include "power_dialer/power_dialer.h"

#include "helpers/transformer_helper.h"
#include "json/json_fields.h"
#include "json/json_type_error.h"

PowerDialer PowerDialer::fromJson(const nlohmann::ordered_json &json)
{
    jsonfields::requireObject(json, "the power-dialer answer");
    const nlohmann::ordered_json &row = jsonfields::requireMember(json, "campaignRow");
    jsonfields::requireObject(row, "\"campaignRow\"");
    PowerDialer dialer;
    dialer.id = jsonfields::requireInt(row, "id");
    // No number becomes an empty text before the cleaning, so such a row is still read instead of
    // failing.
    const std::optional<QString> number = jsonfields::optionalString(row, "phone_number");
    dialer.phoneNumber = TransformerHelper::clearedPhoneNumber(number.value_or(QString()));
    dialer.fio = jsonfields::requireString(row, "fio");
    dialer.isLastNumber = jsonfields::requireBool(json, "isLastNumber");
    return dialer;
}
