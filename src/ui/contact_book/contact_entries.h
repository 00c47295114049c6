#pragma once

#include "call/call_context.h"
#include "mini_crm/client.h"

#include <QString>
#include <functional>
#include <optional>

class ContactBookRepository;
class QWidget;
class UserRepository;

// What the ways into the client editor from other pages need: the repositories of the signed-in
// period and the call context of the main page.
struct ContactEntryDeps
{
    UserRepository *users = nullptr;
    ContactBookRepository *book = nullptr;
    CallContext call;
};

// A new phone direction named "work" holding number, as the editor adds it to a client.
ClientContact workPhone(const QString &number);

// The add-to-existing sheet over context: "Select contact" over the list of clients; the client
// chosen opens the editor, which adds number to it as a new "work" phone. After the save the
// editor and the sheet leave and onSaved runs with the saved client.
void openAddToExistingSheet(QWidget *context, const ContactEntryDeps &deps, const QString &number,
                            std::function<void(const Client &)> onSaved = {});

// The call screen's contact entry for the call with number: the editor of its known client
// (contactId), else the "Select action" sheet offering a new client holding the number or the
// number added to an existing one. A save names the call after the client and keeps the name,
// the client id and its organisations as the number's caller data.
void openCallerContactEntry(QWidget *context, const ContactEntryDeps &deps, const QString &number,
                            std::optional<qint64> contactId);
