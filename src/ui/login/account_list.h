#pragma once

#include "account/account.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QWidget>
#include <array>
#include <functional>

// The accounts to choose a SIP login from, in the order given: per account its host, its
// departments and a card per SIP login (or a line saying it has none). Only the rows in view
// have widgets, placed by index from one height per kind of row and reused as the list scrolls,
// so thousands of accounts cost what a screenful does to show, to scroll and to lay out.
class AccountList final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    using OnChoose = std::function<void(qint64 accountId, const QString &sipName)>;

    explicit AccountList(OnChoose onChoose, QWidget *parent = nullptr);

    // Shows these accounts instead of the ones shown; the same list again changes nothing.
    void setAccounts(const QList<Account> &accounts);
    // How many rows (hosts, department lines, cards, lines) the list has in all.
    [[nodiscard]] int rowCount() const { return int(m_rows.size()); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum Kind : quint8 { host, departments, usableCard, greyCard, noSip, divider, kindCount };
    struct Row
    {
        Kind kind;
        int account;
        int sip;
    };

    void rebuildRows();
    void measure(int width);
    [[nodiscard]] int rowWidth() const;
    void updateRange();
    void place();
    void release(QWidget *widget, Kind kind);
    void releaseAll();
    QWidget *take(Kind kind);
    void fill(QWidget *widget, const Row &row, int width);

    OnChoose m_onChoose;
    QList<Account> m_accounts;
    bool m_hasAccounts = false;
    QList<Row> m_rows;
    // Where each row starts in the whole list, and its full height.
    QList<int> m_tops;
    int m_contentHeight = 0;
    std::array<int, kindCount> m_heights{};
    int m_measuredWidth = -1; // the row width the heights are for; -1 when to be measured
    // The widgets standing for rows in view, by row, and the ones free for reuse, by kind.
    QHash<int, QWidget *> m_shown;
    int m_filledWidth = -1;
    std::array<QList<QWidget *>, kindCount> m_free;
};
