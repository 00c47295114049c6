#pragma once

#include "call/call_context.h"
#include "contact_book/employee.h"
#include "contact_book/contact_book_view.h"
#include "mini_crm/client.h"

class ContactBookBloc;

// The employee card ("ContactPageView"): extension number, directions and e-mail; a tap calls,
// or in the pickers transfers to or calls the number and leaves the picker too.
void openEmployeeCardPage(QWidget *context, const CallContext &call, const Employee &employee,
                          bool isMe, bool isTransferCallMode, bool isNewCallMode);

// The client card ("ContactPageClientView"): name, organisations, the call button and the
// directions; without a CRM integration its menu edits or removes the client (through bloc).
void openClientCardPage(QWidget *context, const CallContext &call, const Client &client,
                        bool crmIntegrationExists, ContactBookBloc *bloc,
                        const ContactBookHooks &hooks);
