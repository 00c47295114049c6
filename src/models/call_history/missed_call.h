#pragma once

#include "call_history/call_abstract.h"

// A missed call that still needs the user's attention. The service names the caller "client"
// here, and gives the CRM contact id as text.
class MissedCall final : public CallAbstract
{
public:
    QString schemeName;

    // Throws JsonTypeError for a record that cannot be read: a calldate that is not text, a
    // "clvr_contact_id" that is missing or not text. "0", or a text that is not a decimal
    // integer, means no contact.
    static MissedCall fromJson(const nlohmann::ordered_json &json);

    bool operator==(const MissedCall &other) const;
};
