#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The pages a history entry leads to that live elsewhere (the call screen, the SMS chat, the
// contact editor); a hook that is not set leaves its action out.
struct CallHistoryHooks
{
    // After a call was placed from an entry: the call screen for number.
    std::function<void(QWidget *context, const QString &number)> openCallScreen;
    // The SMS chat with number (and the entry's client id).
    std::function<void(QWidget *context, const QString &number, const QString &clientId)>
        openSmsChat;
    // The contact editor: a new contact with number and name, or the contact of contactId.
    std::function<void(QWidget *context, const QString &number, const QString &clientName,
                       std::optional<qint64> contactId)>
        openContact;
};
