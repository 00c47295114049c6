/*
 * Builds one dialog entry from a received JSON object and recognises SMS dialogs by their
 * integration name. Reading stops at the first member that fails, so the caller gets a whole
 * dialog or an exception.
 */
#include "messenger_dialog.h"

#include "json/json_fields.h"
#include "messenger/sms_messenger_integration.h"

bool MessengerDialog::isSmsMessengerDialog() const
{
    return SMSMessengerIntegration::checkIntegrationIsSMSService(integrationName);
}

MessengerDialog MessengerDialog::fromJson(const nlohmann::ordered_json &json)
{
    using namespace jsonfields;
    requireObject(json, "dialog");
    MessengerDialog dialog;
    dialog.id = requireString(json, "id");
    dialog.externalChatId = requireString(json, "external_chat_id");
    dialog.userName = requireString(json, "userName");
    dialog.integrationName = requireString(json, "integrationName");
    dialog.googleClientId = requireString(json, "googleClientId");
    dialog.fio = requireString(json, "fio");
    dialog.phone = requireString(json, "phone");
    // stringOr turns a missing or null member into empty text, so one isEmpty test covers both
    // cases and "" as well; a number here still throws.
    const QString last = stringOr(json, "lastMessage", QString());
    dialog.lastMessage = last.isEmpty() ? QStringLiteral("This is not text message") : last;
    // A missing direction is passed on as a JSON null, which readMessengerDirection counts as the
    // client, so this member cannot fail the read.
    const auto direction = json.find("direction");
    dialog.direction = readMessengerDirection(direction == json.end() ? nlohmann::ordered_json()
                                                                      : *direction);
    return dialog;
}
