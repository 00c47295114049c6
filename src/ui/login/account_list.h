#pragma once

#include "account/account.h"

#include <QList>
#include <QWidget>
#include <functional>

class QScrollArea;
class QVBoxLayout;

// The accounts to choose a SIP login from, in the order given: per account its host, its
// departments and a card per SIP login (or a line saying it has none). Rows are made as they come
// near the view, a screenful ahead, so a person with thousands of accounts gets the list at once
// and scrolls through all of it.
class AccountList final : public QWidget
{
    Q_OBJECT

public:
    using OnChoose = std::function<void(qint64 accountId, const QString &sipName)>;

    explicit AccountList(OnChoose onChoose, QWidget *parent = nullptr);

    // Shows these accounts instead of the ones shown; the same list again changes nothing.
    void setAccounts(const QList<Account> &accounts);
    // How many of the accounts have their rows made so far.
    [[nodiscard]] int accountsMade() const { return m_made; }
    [[nodiscard]] QScrollArea *scrollArea() const { return m_scroll; }

private:
    void makeRows(const Account &account);
    void fillAhead();
    void scheduleFill();

    OnChoose m_onChoose;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_column = nullptr;
    QList<Account> m_accounts;
    bool m_hasAccounts = false;
    int m_made = 0;
    bool m_fillPending = false;
};
