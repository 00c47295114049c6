#pragma once

#include "call_history/call_abstract.h"

// A call of the signed-in user's own list, with its talk time.
class MyCall final : public CallAbstract
{
public:
    qint64 billsec = 0;

    // Throws JsonTypeError for a record that cannot be read: a calldate that is not text, a
    // billsec that is neither absent, null nor an integer, a "clvr_contact_id" that is neither an
    // integer nor null.
    static MyCall fromJson(const nlohmann::ordered_json &json);

    // "MM min  SS sec " of the talk time.
    [[nodiscard]] QString getDuration() const;
    // Not answered: the disposition is none of ANSWERED, PROPER and REPEATED.
    [[nodiscard]] bool isNotSuccessFullCall() const;
    // The raw type is "internal" (an empty type is shown as internal but is not one here).
    [[nodiscard]] bool isInternal() const;

    bool operator==(const MyCall &other) const;
};
