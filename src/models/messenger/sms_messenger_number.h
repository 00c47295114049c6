#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// A number the manager may send SMS from, with the integration that owns it.
class SMSMessengerNumber
{
public:
    QString number; // "n_alias"
    QString integration;

    // Throws on a missing or mistyped member.
    static SMSMessengerNumber fromJson(const nlohmann::ordered_json &json);
    bool operator==(const SMSMessengerNumber &) const = default;
};
