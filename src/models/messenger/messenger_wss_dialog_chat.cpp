/*
 * Reads a pushed dialog update from its JSON object into a dialog id, the messages and the client.
 */
#include "messenger_wss_dialog_chat.h"

#include "json/json_fields.h"

MessengerWSSDialogChat MessengerWSSDialogChat::fromJson(const nlohmann::ordered_json &json)
{
    jsonfields::requireObject(json, "chat");
    MessengerWSSDialogChat chat;
    chat.id = jsonfields::requireString(json, "dialog_id");
    // A missing list is passed on as null, which listFromJson rejects, so such an update throws;
    // an empty list is accepted.
    const auto messages = json.find("messages");
    chat.messages = MessengerDialogChatMessage::listFromJson(
        messages == json.end() ? nlohmann::ordered_json() : *messages);
    chat.client = jsonfields::requireString(json, "client");
    return chat;
}
