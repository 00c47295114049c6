#pragma once

#include "api_data_provider.h"
#include "messenger/messenger_dialog.h"
#include "messenger/messenger_dialog_chat.h"
#include "messenger/messenger_history_dialog_chat.h"
#include "messenger/sms_messenger_integration.h"
#include "messenger/sms_messenger_number.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

// The messaging service's JSON-RPC methods on "/nexa/rpc" and its two methods on "/kmo". Adds no
// headers of its own. Ids go out as text, projectId and staffId as numbers.
class MessengerAPIDataProvider final : public APIDataProvider
{
public:
    using APIDataProvider::APIDataProvider;

    // "getDialogsWithOutManager": the number of dialogs waiting in the queue for a manager.
    QCoro::Task<int> getDialogsWithoutManager(QString managerId);
    // "getOpenedDialogsByManager": the manager's open dialogs, in the reverse of the service's
    // order.
    QCoro::Task<QList<MessengerDialog>> getOpenedDialogsByManager(QString managerId);
    // "getOpennedDialog" (showHistoryButton always true): the dialog with its messages.
    QCoro::Task<MessengerDialogChat> getOpenedDialog(QString managerId, QString dialogId);
    // "assignFreeDialogToManager": the id of the dialog now given to the manager.
    QCoro::Task<QString> assignFreeDialogToManager(QString managerId);
    QCoro::Task<bool> requestPhoneNumber(QString managerId, QString dialogId, QString text);
    // A failure keeps its ApiException, so a service text can be matched by the caller.
    QCoro::Task<bool> transferDialog(QString dialogId, QString fromManagerId, QString message,
                                     qint64 projectId, QString toManagerId);
    QCoro::Task<bool> closeDialog(QString managerId, QString dialogId);
    QCoro::Task<bool> sendMessage(QString managerId, QString dialogId, QString text);
    // The closed dialog of the client before dialogId; none when the service has no earlier one
    // ("Closed dialog not found").
    QCoro::Task<std::optional<MessengerHistoryDialogChat>>
    getHistoryDialogsByClientId(QString managerId, QString clientId, QString dialogId);
    // "initiateNewSmsDialogByManager": the id of the new SMS dialog.
    QCoro::Task<QString> initiateSmsDialog(qint64 projectId, QString managerId, QString from,
                                           QString to, QString text, QString transport);
    // "getActiveIntegrations": the project's enabled SMS integrations, in the service's order.
    QCoro::Task<QList<SMSMessengerIntegration>> getActiveSMSIntegrations(qint64 projectId);
    // "/kmo" "getNumbersForSms": the numbers the manager may send SMS from.
    QCoro::Task<QList<SMSMessengerNumber>> getNumbersForSms(qint64 projectId, QString managerId);
    // "/kmo" "fillUpMessengerData" (plain envelope): hands the client's data to the CRM.
    QCoro::Task<std::optional<QString>>
    fillUpMessengerData(QString fio, QString userName, QString phone, QString messengerName,
                        qint64 projectId, qint64 staffId, QString clientId);

private:
    // Posts the versioned envelope and gives the answer's "result" (service errors thrown).
    QCoro::Task<Json> call(const char *method, Json params, QString path = {});
    // The raw answer body, service errors not yet looked at.
    QCoro::Task<Json> post(QString path, Json body);
};
