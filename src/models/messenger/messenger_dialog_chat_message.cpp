#include "messenger_dialog_chat_message.h"

#include "messenger/messenger_json.h"

MessengerDialogChatMessage MessengerDialogChatMessage::fromJson(const nlohmann::ordered_json &json)
{
    using namespace messenger_json;
    MessengerDialogChatMessage message;
    const Json &id = member(json, "id");
    message.id = id.is_string() ? QString::fromStdString(id.get<std::string>())
                                : QString::fromStdString(id.dump());
    const Json &text = member(json, "text");
    if (!text.is_null() && !text.is_string())
        fail(text, "String?", "text");
    message.text = text.is_string() ? QString::fromStdString(text.get<std::string>()) : QString();
    if (message.text.isEmpty())
        message.text = QStringLiteral("This is not text message");
    const Json &system = member(json, "system");
    if (!system.is_boolean())
        fail(system, "bool", "system");
    message.system = system.get<bool>();
    const Json &timestamp = member(json, "timestamp");
    if (!timestamp.is_object())
        fail(timestamp, "Map", "timestamp");
    message.timestamp = MessengerDialogChatMessageTimestamp::fromJson(timestamp);
    message.direction = readMessengerDirection(member(json, "direction"));
    return message;
}

QList<MessengerDialogChatMessage> MessengerDialogChatMessage::listFromJson(const nlohmann::ordered_json &json)
{
    if (!json.is_array())
        messenger_json::fail(json, "List", "messages");
    QList<MessengerDialogChatMessage> messages;
    for (const auto &item : json) {
        if (!item.is_object())
            messenger_json::fail(item, "Map", "messages");
        MessengerDialogChatMessage message = fromJson(item);
        if (!message.system)
            messages << std::move(message);
    }
    return messages;
}
