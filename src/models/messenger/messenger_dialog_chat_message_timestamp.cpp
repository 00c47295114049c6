#include "messenger_dialog_chat_message_timestamp.h"

#include "json/json_fields.h"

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
