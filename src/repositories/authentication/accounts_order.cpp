#include "authentication/accounts_order.h"

#include <utility>

bool isUsableAccount(const Account &account)
{
    return account.tpxProductEnabled && !account.sipForTpx.isEmpty();
}

QList<Account> orderAccounts(QList<Account> accounts)
{
    for (qsizetype i = 1; i < accounts.size(); ++i) {
        qsizetype j = i;
        // Host texts compare by UTF-16 code units, as QString::compare does by default.
        while (j > 0 && isUsableAccount(accounts[j])
               && QString::compare(accounts[j].host, accounts[j - 1].host) > 0) {
            std::swap(accounts[j], accounts[j - 1]);
            --j;
        }
    }
    return accounts;
}
