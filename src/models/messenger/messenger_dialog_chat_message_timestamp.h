#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>

// The time of a message as the service writes it: a wall-clock date and time without a zone.
class MessengerDialogChatMessageTimestamp
{
public:
    QString date;
    qint64 timezoneType = 0;
    QString timezone;

    // {"date", "timezone_type", "timezone"}, all required; throws on a missing or mistyped member.
    static MessengerDialogChatMessageTimestamp fromJson(const nlohmann::ordered_json &json);
    // The moment the message was written, in local time: the wall-clock date read in the
    // message's own zone (UTC when the zone is unknown), converted with the offset of that
    // instant. Invalid when the date cannot be read.
    [[nodiscard]] QDateTime toLocal() const;
    bool operator==(const MessengerDialogChatMessageTimestamp &) const = default;
};
