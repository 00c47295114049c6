#pragma once

#include "api_data_providers/messenger_api_data_provider.h"
#include "store_data_providers/user_data_provider.h"

#include <QCoro/QCoroTask>
#include <memory>

// The messaging service for the signed-in manager: adds the stored user's messenger id to each
// request. Keeps nothing; every call reads the stored user again.
class MessengerAPIRepository final
{
public:
    MessengerAPIRepository(std::shared_ptr<UserDataProvider> users,
                           std::unique_ptr<MessengerAPIDataProvider> api);

    // The number of dialogs waiting in the queue. Fails before any request without a stored user
    // or messenger id.
    QCoro::Task<int> getDialogsWithoutManager();
    // The manager's open dialogs (same precondition).
    QCoro::Task<QList<MessengerDialog>> getOpenedDialogsByManager();
    // The dialog with its messages.
    QCoro::Task<MessengerDialogChat> getOpenedDialog(QString dialogId);
    // Takes a dialog from the queue; its id.
    QCoro::Task<QString> assignFreeDialogToManager();
    QCoro::Task<bool> requestPhoneNumber(QString dialogId, QString text);
    // Hands the dialog to toManagerId with message; the manager's own id goes as the sender.
    QCoro::Task<bool> transferDialog(QString dialogId, QString message, qint64 projectId,
                                     QString toManagerId);
    QCoro::Task<bool> closeDialog(QString dialogId);
    QCoro::Task<bool> sendMessage(QString dialogId, QString text);
    // The closed dialog of the client before dialogId, none at the end of the history.
    QCoro::Task<std::optional<MessengerHistoryDialogChat>> getOpenedDialogHistory(QString clientId,
                                                                                  QString dialogId);
    // Starts an SMS dialog from the sender number from to the cleaned number to; its id.
    QCoro::Task<QString> initiateSmsDialog(qint64 projectId, QString from, QString to,
                                           QString text, QString transport);
    // Needs no messenger id.
    QCoro::Task<QList<SMSMessengerIntegration>> getActiveSMSIntegrations(qint64 projectId);
    QCoro::Task<QList<SMSMessengerNumber>> getNumbersForSms(qint64 projectId);
    // The dialog's client with phone to the CRM, under the stored user's account and staff ids.
    QCoro::Task<std::optional<QString>> fillUpMessengerData(MessengerDialog dialog, QString phone);

private:
    // The stored user's messenger id; throws (not an API failure) when there is none.
    QString _getNexaId() const;

    std::shared_ptr<UserDataProvider> m_users;
    std::unique_ptr<MessengerAPIDataProvider> m_api;
};
