/*
 * Reads an open dialog from one JSON object, handing the message list to
 * MessengerDialogChatMessage; a failure in any message fails the whole dialog.
 */
#include "messenger_dialog_chat.h"

#include "json/json_fields.h"
#include "json/json_type_error.h"

MessengerDialogChat MessengerDialogChat::fromJson(const nlohmann::ordered_json &json)
{
    using namespace jsonfields;
    requireObject(json, "dialog chat");
    MessengerDialogChat chat;
    chat.id = requireString(json, "dialog_id");
    chat.messages = MessengerDialogChatMessage::listFromJson(requireMember(json, "messages"));
    chat.client = requireString(json, "client");
    chat.clientId = requireString(json, "clientId");
    chat.fio = requireString(json, "fio");
    chat.phone = requireString(json, "phone");
    chat.smsNumber = stringOr(json, "smsNumber", QString());
    chat.showHistoryButton = requireBool(json, "showHistoryButton");
    // The value is checked but not kept: 17, null and a missing member pass, while "17" or 1.5
    // throws although no field would hold it.
    if (const Json *contact = find(json, "contactId"); contact && !contact->is_number_integer())
        throw JsonTypeError(QStringLiteral("\"contactId\" is not an integer"));
    return chat;
}
