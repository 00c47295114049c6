#pragma once

#include "account/account.h"

#include <QList>

// An account can be used when the product is enabled for it and it has SIP logins.
bool isUsableAccount(const Account &account);

// The order the account list is shown in: one insertion pass over the service's order in which a
// usable account moves forward past every account with a lower host; others stay behind.
QList<Account> orderAccounts(QList<Account> accounts);
