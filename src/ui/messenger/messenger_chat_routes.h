#pragma once

#include "messenger_deps.h"

#include <QString>

class QWidget;
class MessengerBloc;

// The chat pages as routes the messenger list and other openers push on the main navigator.
namespace messenger_routes {

inline const QString messengerChat = QStringLiteral("MessengerDialogChatView");
inline const QString smsChat = QStringLiteral("SMSMessengerDialogChatView");

// The messenger chat of dialog; list is the dialog list's state holder (reloaded after a close
// or a transfer).
QWidget *messengerChatPage(const MessengerDeps &deps, const MessengerDialog &dialog,
                           MessengerBloc *list);
// The SMS conversation with number (as the opener has it) and the client's visitor id.
QWidget *smsChatPage(const MessengerDeps &deps, const QString &number, const QString &clientId);

// Pushes the SMS chat with number over the navigator of context (the call history's SMS action
// and any other opener); false when context has no navigator.
bool openSmsChat(const MessengerDeps &deps, QWidget *context, const QString &number,
                 const QString &clientId = {});

} // namespace messenger_routes
