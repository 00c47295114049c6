/*
 * Reads the parts of a message time as they come and leaves their interpretation to toLocal, so an
 * unreadable date passes fromJson and shows up only as an invalid QDateTime.
 */
#include "messenger_dialog_chat_message_timestamp.h"

#include "json/json_fields.h"

#include <QTimeZone>

MessengerDialogChatMessageTimestamp
MessengerDialogChatMessageTimestamp::fromJson(const nlohmann::ordered_json &json)
{
    jsonfields::requireObject(json, "timestamp");
    MessengerDialogChatMessageTimestamp timestamp;
    timestamp.date = jsonfields::requireString(json, "date");
    timestamp.timezoneType = jsonfields::requireInt(json, "timezone_type");
    timestamp.timezone = jsonfields::requireString(json, "timezone");
    return timestamp;
}

QDateTime MessengerDialogChatMessageTimestamp::toLocal() const
{
    // "2024-06-10 09:15:00.000000": the service writes microseconds; Qt reads milliseconds.
    QString text = date.trimmed();
    const qsizetype dot = text.indexOf(u'.');
    // Keeps the dot and three digits: in the example above the dot is at index 19, so the text is
    // cut to 23 characters. A shorter fraction stays as it is.
    if (dot > 0 && text.size() > dot + 4)
        text.truncate(dot + 4);
    QDateTime wall = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!wall.isValid())
        wall = QDateTime::fromString(text, Qt::ISODate);
    if (!wall.isValid())
        return {};
    QTimeZone zone(timezone.toUtf8());
    if (!zone.isValid() || timezone.isEmpty())
        zone = QTimeZone::utc();
    // The wall-clock digits are attached to the zone, not converted into it: 09:15 in a zone at
    // +03:00 is 06:15 UTC, and that instant is then shown in local time.
    return QDateTime(wall.date(), wall.time(), zone).toLocalTime();
}
