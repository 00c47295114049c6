#pragma once

#include "call/call_context.h"
#include "crm/vantrel_info_crm_view.h"
#include "messenger/messenger_deps.h"

class ContactBookRepository;
class UserRepository;

namespace messenger_contacts {

// Fills what the chats open from the contact book and the CRM: the staff picker of the dialog
// transfer (the contact book's employees), the client editor over the chat (its client looked up
// in the mini-CRM by the chat's number), the client picker that adds the number to a client, and
// the visitor-insight page. staff is what the picker's
// rows need of the call views; the references outlive the pages.
void addContactViews(MessengerDeps &deps, UserRepository &users, ContactBookRepository &book,
                     const CallContext &staff, const CrmViewDeps &crm);

} // namespace messenger_contacts
