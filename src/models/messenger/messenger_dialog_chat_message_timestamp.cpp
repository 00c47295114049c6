#include "messenger_dialog_chat_message_timestamp.h"

#include "messenger/messenger_json.h"

MessengerDialogChatMessageTimestamp MessengerDialogChatMessageTimestamp::fromJson(
    const nlohmann::ordered_json &json)
{
    using namespace messenger_json;
    MessengerDialogChatMessageTimestamp timestamp;
    timestamp.date = requiredString(json, "date");
    const Json &type = member(json, "timezone_type");
    if (!type.is_number_integer())
        fail(type, "int", "timezone_type");
    timestamp.timezoneType = type.get<qint64>();
    timestamp.timezone = requiredString(json, "timezone");
    return timestamp;
}
