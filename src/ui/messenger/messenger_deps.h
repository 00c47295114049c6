#pragma once

#include "messenger/dialog_transfer_sheet.h"
#include "messenger/messenger_bloc.h"

#include <QPointer>
#include <functional>
#include <optional>

class QWidget;

class EventsRepository;
class MessengerAPIRepository;
class MiniCrmRepository;
class UserRepository;
class VoIPBloc;

// The client editor a chat opens: the client clientId, or (unset) a new client holding number,
// fullName and the visitor id googleClientId.
struct ChatContactRequest
{
    std::optional<qint64> clientId;
    QString number;
    QString fullName;
    QString googleClientId;
    // The save button starts disabled (a new client whose form does not pass its checks yet).
    bool isDisabledSaveBtn = false;
};

// What the messenger pages are made from over the signed-in period. Each reference must outlive
// the pages; voip may be null (no calls from the chats then).
struct MessengerDeps
{
    UserRepository *users = nullptr;
    MessengerAPIRepository *repository = nullptr;
    EventsRepository *events = nullptr;
    QPointer<VoIPBloc> voip;
    MessengerCoreLink core;
    // Places a call to the cleaned number and opens the call screen over context; refuses (and
    // tells why) when the line holds the most calls it may. Empty: no calls from the chats.
    std::function<void(QWidget *context, const QString &number)> call;
    // The mini-CRM, where the chats look the client up by number; null: no lookup.
    MiniCrmRepository *miniCrm = nullptr;
    // The employees a dialog can be handed to (the contact book's picker); empty: no transfer.
    StaffPicker staffPicker;
    // The client editor over context; saved runs after a save. Empty: no contact actions.
    std::function<void(QWidget *context, const ChatContactRequest &request,
                       std::function<void()> saved)>
        openContact;
    // Adds number to a client that exists; saved runs after a save. Empty: not offered.
    std::function<void(QWidget *context, const QString &number, std::function<void()> saved)>
        addToExisting;
    // The visitor-insight page of the visitor clientId (and number) over context; empty: not
    // offered.
    std::function<void(QWidget *context, const QString &clientId, const QString &number)>
        openVisitorInsight;
};
