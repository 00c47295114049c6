#pragma once

#include "messenger/messenger_dialog.h"

#include <QList>
#include <QString>
#include <variant>

struct MessengerLoadingState
{
    bool operator==(const MessengerLoadingState &) const = default;
};

struct MessengerLoadedState
{
    int dialogsWithoutManager = 0; // the queue
    QList<MessengerDialog> dialogs;
    [[nodiscard]] MessengerLoadedState copyWith(int count) const { return {count, dialogs}; }
    bool operator==(const MessengerLoadedState &) const = default;
};

// Any two are equal: a second failure in a row is not shown again.
struct MessengerErrorState
{
    QString message;
    bool operator==(const MessengerErrorState &) const { return true; }
};

// A dialog taken from the queue, for the page to open. Any two are equal.
struct MessengerRequestOpenDialogState
{
    MessengerDialog dialog;
    bool operator==(const MessengerRequestOpenDialogState &) const { return true; }
};

// The user has no messenger id. Any two are equal.
struct MessengerNoNexaIdState
{
    qint64 projectId = 0;
    bool operator==(const MessengerNoNexaIdState &) const { return true; }
};

using MessengerState = std::variant<MessengerLoadingState, MessengerLoadedState, MessengerErrorState,
                                    MessengerRequestOpenDialogState, MessengerNoNexaIdState>;

struct MessengerLoadEvent
{};
struct MessengerGetFreeDialogEvent
{};
struct MessengerUpdateDialogsWithoutManagerEvent
{};
struct MessengerOpenDialogChatEvent
{
    QString id;
};
struct MessengerCloseDialogChatEvent
{};
struct MessengerNoNexaIdEvent
{
    qint64 projectId = 0;
};

using MessengerEvent
    = std::variant<MessengerLoadEvent, MessengerGetFreeDialogEvent,
                   MessengerUpdateDialogsWithoutManagerEvent, MessengerOpenDialogChatEvent,
                   MessengerCloseDialogChatEvent, MessengerNoNexaIdEvent>;
