#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The pages a history entry leads to that live elsewhere (the call screen, the SMS chat, the
// contact book). The action row under an entry shows every action; one whose page is not set
// yet opens the coming-soon page.
struct CallHistoryHooks
{
    // After a call was placed from an entry: the call screen for number.
    std::function<void(QWidget *context, const QString &number)> openCallScreen;
    // The SMS chat with number (and the entry's client id); the chats fill it.
    std::function<void(QWidget *context, const QString &number, const QString &clientId)>
        openSmsChat;
    // The contact editor: a new contact with number and name, or the contact of contactId. The
    // editor calls saved() after a save, so the list shows the new name. The contact book fills it.
    std::function<void(QWidget *context, const QString &number, const QString &clientName,
                       std::optional<qint64> contactId, std::function<void()> saved)>
        openContact;
    // Adds number to a contact that exists, then calls saved(); the contact book fills it.
    std::function<void(QWidget *context, const QString &number, std::function<void()> saved)>
        openAddToExisting;
    // Set by the history view itself: loads the history again.
    std::function<void()> reload;
};
