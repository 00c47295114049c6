#include "login/account_list.h"

#include "i18n/translator.h"
#include "kit/pages/scroll_bar_widget.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/styles.h"
#include "login/sip_card.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Accounts made in the first step: enough for a screenful, few enough to show at once.
constexpr int kAccountsPerStep = 40;
} // namespace

AccountList::AccountList(OnChoose onChoose, QWidget *parent)
    : QWidget(parent)
    , m_onChoose(std::move(onChoose))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("accountsList"));
    m_column = new QVBoxLayout(m_list);
    m_column->setSpacing(8);
    m_column->addStretch(1);
    m_column->addStretch(1);
    m_scroll = new ScrollBarWidget(m_list, this);
    m_scroll->setObjectName(QStringLiteral("accountsScroll"));
    outer->addWidget(m_scroll);
    // The range changes once the rows made are laid out; the value as the person scrolls.
    QScrollBar *bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this] { scheduleFill(); });
    connect(bar, &QScrollBar::valueChanged, this, [this] { scheduleFill(); });
}

void AccountList::setAccounts(const QList<Account> &accounts)
{
    if (m_hasAccounts && m_accounts == accounts)
        return;
    m_hasAccounts = true;
    m_accounts = accounts;
    m_made = 0;
    // One layout pass and one paint for the change, not one per row.
    m_list->setUpdatesEnabled(false);
    // Everything between the leading and the trailing stretch goes.
    while (m_column->count() > 2) {
        QLayoutItem *item = m_column->takeAt(1);
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_scroll->verticalScrollBar()->setValue(0);
    fillAhead();
    m_list->setUpdatesEnabled(true);
}

void AccountList::scheduleFill()
{
    if (m_fillPending || m_made >= m_accounts.size())
        return;
    // Not from inside a layout pass (the range is reported from one): on the next loop turn.
    m_fillPending = true;
    QTimer::singleShot(0, this, [this] {
        m_fillPending = false;
        fillAhead();
    });
}

void AccountList::fillAhead()
{
    if (m_made >= m_accounts.size())
        return;
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // Rows are made while less than a screenful lies below the view; the next layout pass
    // reports the new range and asks again.
    const int ahead = std::max(m_scroll->viewport()->height(), int(displayHeight()));
    if (m_made > 0 && bar->maximum() - bar->value() > ahead)
        return;
    // Each step lays out the whole list again: steps that grow with the list keep scrolling to
    // the end of thousands of accounts linear in their number.
    const int step = std::max(kAccountsPerStep, m_made / 2);
    const int end = std::min<int>(m_made + step, m_accounts.size());
    for (; m_made < end; ++m_made)
        makeRows(m_accounts.at(m_made));
}

void AccountList::makeRows(const Account &account)
{
    // Rows go before the trailing stretch.
    const auto add = [this](QWidget *w) { m_column->insertWidget(m_column->count() - 1, w); };
    // Host, department and SIP login names come from the service: shown as they stand.
    auto *host = new QLabel(account.host, m_list);
    host->setTextFormat(Qt::PlainText);
    host->setObjectName(u"accountHost_" + QString::number(account.id));
    host->setFont(appFont(QStringLiteral("Open Sans"), 16, 600));
    add(host);
    if (!account.departments.isEmpty()) {
        QStringList names;
        for (const auto &d : account.departments)
            names << d.name;
        auto *departments = new QLabel(m_list);
        departments->setTextFormat(Qt::PlainText);
        departments->setObjectName(u"accountDepartments_" + QString::number(account.id));
        departments->setFont(appFont(QStringLiteral("Roboto"), 14));
        const QString joined = names.join(u", ");
        departments->setText(
            QFontMetrics(departments->font())
                .elidedText(joined, Qt::ElideRight, std::max(100, int(displayWidth() - 60))));
        // A tooltip has no text format of its own: markup-free rich text shows it as is.
        departments->setToolTip(Qt::convertFromPlainText(joined, Qt::WhiteSpaceNormal));
        add(departments);
    }
    if (account.sipForTpx.isEmpty()) {
        auto *none = new QLabel(i18n("No sip accounts"), m_list);
        none->setObjectName(u"noSipAccounts_" + QString::number(account.id));
        none->setEnabled(false);
        add(none);
        auto *line = new QFrame(m_list);
        line->setFrameShape(QFrame::HLine);
        add(line);
        return;
    }
    const bool usable = account.tpxProductEnabled;
    for (const QString &sip : account.sipForTpx) {
        const qint64 id = account.id;
        add(new SipCard(
            sip, usable,
            [this, id, sip] {
                if (m_onChoose)
                    m_onChoose(id, sip);
            },
            m_list));
    }
}
