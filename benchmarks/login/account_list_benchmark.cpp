// Account list benchmark: how long the sign-in page's list of SIP logins takes for many accounts,
// offscreen: ordering them, the list shown and painted once (what the person waits for), paging
// down to the last one (every row shown once), and a jump back to the top and to the end. Prints
// its figures; asserts nothing. Build it in a Release tree for figures that mean something.
//
//   account_list_benchmark [--accounts N]
#include "authentication/accounts_order.h"
#include "login/account_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>
#include <cstdio>

namespace {

QList<Account> manyAccounts(int count)
{
    QList<Account> accounts;
    accounts.reserve(count);
    for (int i = 0; i < count; ++i) {
        Account a;
        a.id = 10000 + i;
        a.tpxProductEnabled = i % 7 != 0;
        a.host = QStringLiteral("host-%1.test").arg(i % 977, 4, 10, QChar(u'0'));
        a.sipForTpx = {QStringLiteral("sip_%1").arg(i)};
        if (i % 3 == 0)
            a.departments = {AccountDepartment{i, QStringLiteral("Sales %1").arg(i % 11)}};
        accounts << a;
    }
    return accounts;
}

// Runs the loop until nothing is left for it to do at once (layout passes, posted deletions).
void settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 5000;
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--accounts"));
    if (at >= 0 && at + 1 < args.size())
        count = std::max(1, args.at(at + 1).toInt());

    const QList<Account> accounts = manyAccounts(count);
    QElapsedTimer timer;
    timer.start();
    const QList<Account> ordered = orderAccounts(accounts);
    const double orderMs = msSince(timer);

    AccountList list([](qint64, const QString &) {});
    list.resize(400, 560);
    list.show();
    settle();

    timer.restart();
    list.setAccounts(ordered);
    settle();
    (void)list.grab(); // one paint of what is shown
    const double shownMs = msSince(timer);

    // Page by page down to the last account, each page laid out and painted: every row shown once.
    timer.restart();
    QScrollBar *bar = list.verticalScrollBar();
    int pages = 0;
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + bar->pageStep());
        settle();
        (void)list.grab();
        ++pages;
    }
    const double allMs = msSince(timer);

    // Straight back to the top and down to the end again, as a drag of the scroll bar does.
    timer.restart();
    bar->setValue(0);
    settle();
    bar->setValue(bar->maximum());
    settle();
    (void)list.grab();
    const double jumpMs = msSince(timer);
    const auto widgets = list.findChildren<QWidget *>().size();

    std::printf("accounts: %d (build %s)\n", count, TPX_BUILD_TYPE);
    std::printf("ordering:                       %8.1f ms\n", orderMs);
    std::printf("list shown and painted:         %8.1f ms (%d rows)\n", shownMs, list.rowCount());
    std::printf("paged to the last account:      %8.1f ms (%d pages, %.2f ms a page)\n", allMs,
                pages, pages ? allMs / pages : 0.0);
    std::printf("top, then the end again:        %8.1f ms\n", jumpMs);
    std::printf("widgets alive at the end:       %8lld\n", static_cast<long long>(widgets));
    return 0;
}
