#pragma once

#include <QDate>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// One call of the call history as the service lists it. No text field is ever null: a member that
// is absent or null reads as the empty text, and a member that is not text reads as its text form
// (a numeric client id 17 becomes "17").
//
// Equality compares the seven text fields (and a subclass's own field); the CRM contact id takes
// no part in it.
class CallAbstract
{
public:
    QString clientId;
    QString calldate;
    QString caller;
    QString dst;
    QString callType;
    QString disposition;
    QString clientName;
    std::optional<qint64> clvrContactId;

    // "incoming" ("in", "transitin"), "outgoing" ("out", "transitout"), "callback", or "internal"
    // for every other raw type, the empty one included.
    [[nodiscard]] QString getCallType() const;
    // The other party: dst for an outgoing call, else caller.
    [[nodiscard]] QString getCallerNumber() const;
    [[nodiscard]] QString getClearedPhoneNumber() const;
    [[nodiscard]] QString getFormattedCallerNumber() const;
    // The call's local time: "HH:MM" when it was today, else "YYYY-MM-DD HH:MM". A calldate that
    // is not a date and time is shown as it came.
    [[nodiscard]] QString getCallTime() const;
    [[nodiscard]] QString getCallTime(const QDate &today) const;

    bool operator==(const CallAbstract &other) const;

protected:
    // Reads the members both kinds share; the caller's number sits under callerKey.
    static void readCommon(CallAbstract &call, const nlohmann::ordered_json &json,
                           const char *callerKey);
    // The text form of an optional member: "" when absent or null.
    static QString optionalText(const nlohmann::ordered_json &json, const char *key);
};
