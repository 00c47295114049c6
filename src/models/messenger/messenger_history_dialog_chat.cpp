/*
 * Reads a closed dialog from its JSON object. The messages go through the same list reader as
 * those of an open dialog, so system messages are dropped and one bad message fails the read.
 */
#include "messenger_history_dialog_chat.h"

#include "json/json_fields.h"

MessengerHistoryDialogChat MessengerHistoryDialogChat::fromJson(const nlohmann::ordered_json &json)
{
    using namespace jsonfields;
    requireObject(json, "history dialog");
    MessengerHistoryDialogChat chat;
    chat.id = requireString(json, "id");
    chat.externalChatId = requireString(json, "external_chat_id");
    chat.messages = MessengerDialogChatMessage::listFromJson(requireMember(json, "messages"));
    return chat;
}
