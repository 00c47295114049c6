/*
 * Turns a JSON message list into message records. listFromJson runs fromJson on each item and
 * filters on the parsed result, keeping the order of the list.
 */
#include "messenger_dialog_chat_message.h"

#include "json/json_fields.h"
#include "json/json_type_error.h"

MessengerDialogChatMessage MessengerDialogChatMessage::fromJson(const nlohmann::ordered_json &json)
{
    jsonfields::requireObject(json, "message");
    MessengerDialogChatMessage message;
    // The id may have any JSON type: the string "15" gives its bare text, the number 15 is dumped
    // to the same 15, and a null dumps to "null", the text a missing id gets too.
    const auto id = json.find("id");
    if (id == json.end())
        message.id = QStringLiteral("null");
    else
        message.id = id->is_string() ? QString::fromStdString(id->get<std::string>())
                                     : QString::fromStdString(id->dump());
    message.text = jsonfields::stringOr(json, "text", QString());
    if (message.text.isEmpty())
        message.text = QStringLiteral("This is not text message");
    message.system = jsonfields::requireBool(json, "system");
    message.timestamp = MessengerDialogChatMessageTimestamp::fromJson(
        jsonfields::requireMember(json, "timestamp"));
    const auto direction = json.find("direction");
    message.direction
        = readMessengerDirection(direction == json.end() ? nlohmann::ordered_json() : *direction);
    return message;
}

QList<MessengerDialogChatMessage>
MessengerDialogChatMessage::listFromJson(const nlohmann::ordered_json &json)
{
    // Callers may pass a JSON null for a missing list; it is not an array, so it throws here
    // instead of reading as an empty list.
    if (!json.is_array())
        throw JsonTypeError(QStringLiteral("\"messages\" is missing or not a list"));
    QList<MessengerDialogChatMessage> messages;
    for (const auto &item : json) {
        // The item is parsed in full before its system flag is tested, so a malformed system
        // message fails the list as well.
        MessengerDialogChatMessage message = fromJson(item);
        if (!message.system)
            messages << std::move(message);
    }
    return messages;
}
