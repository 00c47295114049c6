#include "authentication/accounts_order.h"

#include <map>
#include <vector>

bool isUsableAccount(const Account &account)
{
    return account.tpxProductEnabled && !account.sipForTpx.isEmpty();
}

// The rule is an insertion pass: each usable account moves forward while the account before it
// has a lower host. That puts it right after the last account so far whose host is not lower, or
// first when there is none; an unusable one stays last. Done by moving items one by one this takes
// quadratic time (2,000 accounts froze the window for seconds), so instead:
// - only the accounts whose host is higher than every host after them can be that "last account
//   not lower"; their hosts fall from left to right, so they are kept in a map by host and the
//   one sought is the entry with the smallest host not lower than the candidate's;
// - "right after account e" never changes later on except by more accounts put right after e, each
//   before the earlier ones: so the final order is a tree walked depth first, with each account a
//   child of the one it was put after, the newest child first.
QList<Account> orderAccounts(QList<Account> accounts)
{
    const qsizetype count = accounts.size();
    if (count < 2)
        return accounts;
    const qsizetype front = count; // the tree's root: "before every account"
    std::vector<std::vector<qsizetype>> children(count + 1);
    // Host texts compare by UTF-16 code units, as QString's operator< does.
    std::map<QString, qsizetype> higherThanAllAfter;
    qsizetype last = front;
    for (qsizetype i = 0; i < count; ++i) {
        const QString &host = accounts[i].host;
        qsizetype after = last;
        if (i > 0 && isUsableAccount(accounts[i])) {
            const auto notLower = higherThanAllAfter.lower_bound(host);
            after = notLower == higherThanAllAfter.end() ? front : notLower->second;
        }
        children[after].push_back(i);
        // Now i is the highest of everything after it; whatever is not higher than it is no
        // longer higher than all after it. Accounts put after i have lower hosts, so they stay.
        if (after == last) {
            higherThanAllAfter.erase(higherThanAllAfter.begin(),
                                     higherThanAllAfter.upper_bound(host));
            last = i;
        } else {
            higherThanAllAfter.erase(host);
        }
        higherThanAllAfter[host] = i;
    }

    QList<Account> ordered;
    ordered.reserve(count);
    std::vector<qsizetype> stack{front};
    while (!stack.empty()) {
        const qsizetype node = stack.back();
        stack.pop_back();
        if (node != front)
            ordered.push_back(std::move(accounts[node]));
        // The newest child comes first: pushed last.
        for (const qsizetype child : children[node])
            stack.push_back(child);
    }
    return ordered;
}
