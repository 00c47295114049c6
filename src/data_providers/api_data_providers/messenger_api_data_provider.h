#pragma once

#include "api_data_provider.h"
#include "messenger/messenger_dialog.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// The messaging service's JSON-RPC methods on "/nexa/rpc". Adds no headers of its own.
class MessengerAPIDataProvider final : public APIDataProvider
{
public:
    using APIDataProvider::APIDataProvider;

    // "getDialogsWithOutManager": the number of dialogs waiting in the queue for a manager.
    QCoro::Task<int> getDialogsWithoutManager(QString managerId);
    // "getOpenedDialogsByManager": the manager's open dialogs, in the reverse of the service's
    // order.
    QCoro::Task<QList<MessengerDialog>> getOpenedDialogsByManager(QString managerId);

private:
    // Posts the versioned envelope and gives the answer's "result" (service errors thrown).
    QCoro::Task<Json> call(const char *method, Json params);
};
