#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// One campaign row of the power dialer: the number to call next and whom it belongs to.
struct PowerDialer
{
    qint64 id = 0;
    // Cleaned digits; empty when the service gave no number.
    QString phoneNumber;
    // The service has no further row for the person after this one.
    bool isLastNumber = false;
    // The contact's full name; may be empty.
    QString fio;

    // The service's answer {"campaignRow": {"id", "phone_number", "fio"}, "isLastNumber"}.
    // Throws JsonTypeError when "campaignRow" is missing, a member has another type, or "id",
    // "fio" or "isLastNumber" is missing or null. A null "phone_number" gives an empty number.
    static PowerDialer fromJson(const nlohmann::ordered_json &json);

    bool operator==(const PowerDialer &) const = default;
};
