#include "messenger_wss_dialog_chat.h"

#include "messenger/messenger_json.h"

MessengerWSSDialogChat MessengerWSSDialogChat::fromJson(const nlohmann::ordered_json &json)
{
    using namespace messenger_json;
    MessengerWSSDialogChat chat;
    chat.id = requiredString(json, "dialog_id");
    chat.messages = MessengerDialogChatMessage::listFromJson(member(json, "messages"));
    chat.client = requiredString(json, "client");
    return chat;
}
