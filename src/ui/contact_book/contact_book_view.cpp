/*
 * Shows the contact book as tabs of clients, employees and departments, or as a picker that offers
 * some of them, depending on the mode. User actions become events to the state holder, and its
 * states come back through render(), which chooses the loading, error or tabs page; showLoaded()
 * then compares the new state with the last one and rebuilds the lists it affects. Searches for
 * clients are held back by DebounceSearch, while staff searches are sent at once. The tabs page is
 * built once and kept across reloads, whereas list rows are thrown away and made anew.
 */
#include "contact_book/contact_book_view.h"

#include "async/detach.h"
#include "buttons/tile/tile_buttons.h"
#include "contact_book/client_editor_view.h"
#include "contact_book/contact_book_bloc.h"
#include "contact_book/contact_book_cards.h"
#include "contact_book/contact_book_repository.h"
#include "contact_book/contact_book_widgets.h"
#include "helpers/str_helper.h"
#include "helpers/transformer_helper.h"
#include "i18n/translator.h"
#include "kit/list/list_separator.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/pages/empty_page.h"
#include "kit/pages/error_page.h"
#include "kit/pages/loading_view.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/styles.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// In milliseconds and shared by all DebounceSearch objects. It is read when run() starts the
// timer, so a change does not affect a wait already under way.
int gSearchDelay = 1250;

// The parameter is taken by value so that it lives in the coroutine's frame: the state holder is
// destroyed after close() has completed, not when the view goes.
QCoro::Task<> closeBloc(std::unique_ptr<ContactBookBloc> bloc)
{
    co_await bloc->close();
}

QScrollArea *makeArea(QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the rows' width the same whether the list is short or long.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return area;
}

// A column of rows separated by the list separator.
QWidget *rowsColumn(const QList<QWidget *> &rows)
{
    auto *column = new QWidget;
    // The picker modes' style sheet finds the column by this name to paint it white, so the two
    // have to change together.
    column->setObjectName(QStringLiteral("contactRows"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Separators go between rows, not around them: three rows get two, and an empty list gives a
    // column with nothing but the stretch.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0)
            layout->addWidget(new ListSeparator(column));
        layout->addWidget(rows[i]);
    }
    layout->addStretch(1);
    return column;
}

// The search texts the server's client search takes: none, or at least 3 characters.
bool acceptedForClients(const QString &text)
{
    return text.isEmpty() || text.size() >= 3;
}

} // namespace

DebounceSearch::DebounceSearch(QObject *owner)
{
    m_timer.setSingleShot(true);
    // The owner is the receiver of the connection, so the action can't run after it is destroyed.
    // It does not take ownership of this object, which has to be deleted separately.
    QObject::connect(&m_timer, &QTimer::timeout, owner, [this] {
        if (m_action)
            m_action();
    });
}

void DebounceSearch::run(std::function<void()> action)
{
    // Replaces a waiting action, and starting a running timer restarts it, so just the last action
    // of a burst runs. With a delay of 1250, runs at 0 and 500 ms lead to one action at 1750 ms.
    m_action = std::move(action);
    m_timer.start(gSearchDelay);
}

void DebounceSearch::setDelay(int milliseconds)
{
    gSearchDelay = milliseconds;
}

int DebounceSearch::delay()
{
    return gSearchDelay;
}

ContactBookView::ContactBookView(UserRepository &users, ContactBookRepository &repository,
                                 CallContext context, ContactBookMode mode, ContactBookHooks hooks,
                                 QWidget *parent)
    : QWidget(parent)
    , m_bloc(createBloc<ContactBookBloc>(users, repository))
    , m_repository(repository)
    , m_context(std::move(context))
    , m_mode(mode)
    , m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("contactBookView"));
    if (!m_hooks.openClientEditor) {
        // Cards get a copy of the hooks and can call this one later, so it guards against the view
        // being gone. A hook given by the caller is kept as it is.
        QPointer<ContactBookView> self(this);
        m_hooks.openClientEditor = [self](QWidget *context, std::optional<qint64> id,
                                          const QString &) {
            if (self)
                self->openClientEditor(context, id);
        };
    }
    // A picker stands in a sheet, under whose style the lists would take the window's grey.
    if (m_mode != ContactBookMode::fullContactBook)
        setStyleSheet(QStringLiteral(
            "#contactRows, QScrollArea > QWidget#qt_scrollarea_viewport { background: white; }"));
    m_debounce = new DebounceSearch(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The layout above must exist first, since render() puts its pages into it. Binding before the
    // load event makes sure that the states this event leads to have a listener.
    m_bloc->bind(this, [this](const ContactBookState &state) { render(state); });
    m_bloc->add(ContactBookLoadEvent{});
}

ContactBookView::~ContactBookView()
{
    // Goes first, so that no delayed search can fire while the state holder is being closed. After
    // the move below m_bloc is null.
    delete m_debounce;
    // Handlers may still run: the state holder goes once its close has completed.
    detach(closeBloc(std::move(m_bloc)), QStringLiteral("ContactBookView:close"));
}

QStringList ContactBookView::tabTitles() const
{
    // The order has to match the order in which buildTabs() adds its pages, because one index
    // selects both. The full book has Clients, Employees, Departments; selectClient has Clients;
    // transferDialog has Employees; the other modes have Employees and Departments.
    QStringList titles;
    if (m_mode == ContactBookMode::fullContactBook || m_mode == ContactBookMode::selectClient)
        titles << i18n("Clients");
    if (m_mode == ContactBookMode::selectClient)
        return titles;
    titles << i18n("Employees");
    if (m_mode != ContactBookMode::transferDialog)
        titles << i18n("Departments");
    return titles;
}

void ContactBookView::setPage(QWidget *page)
{
    // The tabs page is just hidden, so it keeps its fields and the selected tab. Other pages are
    // deleted later rather than at once, as the page being replaced may still be handling the
    // click that led here.
    if (m_page && m_page != page) {
        m_page->hide();
        if (m_page != m_tabsPage)
            m_page->deleteLater();
    }
    m_page = page;
    // The tabs page is still in the layout when it comes back and must not be added twice.
    if (layout()->indexOf(page) < 0)
        layout()->addWidget(page);
    page->show();
}

void ContactBookView::render(const ContactBookState &state)
{
    // Remembers the state before anything is shown; the previous one is needed at the end to
    // recognise a repeated error.
    const std::optional<ContactBookState> before = std::exchange(m_built, state);
    if (std::holds_alternative<ContactBookLoadingState>(state)) {
        // A loading page already on screen is kept, so repeated loading states do not replace it.
        if (!qobject_cast<LoadingView *>(m_page.data()))
            setPage(new LoadingView);
        return;
    }
    if (const auto *loaded = std::get_if<ContactBookLoadedState>(&state)) {
        // Built at the first loaded state and used again after each reload.
        if (!m_tabsPage)
            buildTabs();
        setPage(m_tabsPage);
        showLoaded(*loaded);
        return;
    }
    const auto &error = std::get<ContactBookErrorState>(state);
    if (!qobject_cast<ErrorPage *>(m_page.data()))
        setPage(new ErrorPage(
            i18n("An error occurred while retrieving data. Please reload your data using the "
                 "button below."),
            [this] { m_bloc->add(ContactBookLoadEvent{}); }));
    // The same error twice in a row brings up one notice. After a retry the loading state lies
    // between, so the same message is shown again.
    if (before && *before == state)
        return;
    QPointer<ContactBookView> self(this);
    const QString message = error.message;
    // Waits until this render has returned, so the notice appears over the page that has just been
    // put in place.
    QTimer::singleShot(0, this, [self, message] {
        if (self)
            SnackBarAlert(self, message);
    });
}

QWidget *ContactBookView::searchRow(QWidget *parent, bool clientsTab, QWidget *extra)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    auto *field = new SearchField(row);
    field->setObjectName(clientsTab ? QStringLiteral("clientsSearch")
                                    : QStringLiteral("staffSearch"));
    // Collected so that the text typed in one tab's field can be copied to the others and later
    // set from the state.
    m_searchFields << field;
    // Listens to textEdited, which setText() does not emit, so copying the text between fields
    // does not start further searches.
    connect(field, &QLineEdit::textEdited, this,
            [this, clientsTab](const QString &text) { onSearchEdited(text, clientsTab); });
    if (extra) {
        // Beside the filters: 58 % of the window's width (the filters take the rest).
        field->setMinimumWidth(qMin(field->maximumWidth(), int(0.58 * displayWidth()) - 12));
        layout->addWidget(field, 58);
        layout->addWidget(extra, 42);
    } else {
        // Alone: as wide as the row allows, up to the field's own limit.
        layout->addWidget(field, 1);
        layout->addStretch(0);
    }
    return row;
}

void ContactBookView::buildTabs()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("contactBookTabs"));
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, Qt::white);
    page->setPalette(palette);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 0, 12, 0);
    bar->setSpacing(8);
    m_pages = new QStackedWidget(page);
    const QStringList titles = tabTitles();
    for (qsizetype i = 0; i < titles.size(); ++i) {
        auto *tab = new TabPill(titles[i], page);
        tab->setObjectName(u"contactBookTab" + QString::number(i));
        // The pickers of a chat list one kind alone, without a tab bar.
        tab->setVisible(m_mode != ContactBookMode::transferDialog
                        && m_mode != ContactBookMode::selectClient);
        // The index is captured by value, because the loop variable has moved on by the time of a
        // click.
        connect(tab, &QAbstractButton::clicked, this, [this, i] { selectTab(int(i)); });
        m_tabs << tab;
        bar->addWidget(tab);
    }
    bar->addStretch(1);
    // A single page has no tab bar.
    if (titles.size() > 1)
        column->addLayout(bar);
    else
        for (QAbstractButton *tab : std::as_const(m_tabs))
            tab->hide();
    column->addWidget(m_pages, 1);

    // Builds one tab and returns its scroll area and stack through the reference parameters, which
    // are the view's own members.
    auto tabPage = [&](const char *name, QWidget *filters, QScrollArea *&area,
                       QStackedWidget *&stack) {
        auto *tab = new QWidget(m_pages);
        tab->setObjectName(QString::fromLatin1(name));
        auto *tabColumn = new QVBoxLayout(tab);
        tabColumn->setContentsMargins(0, 0, 0, 0);
        tabColumn->setSpacing(0);
        stack = new QStackedWidget(tab);
        auto *listPage = new QWidget(stack);
        auto *listColumn = new QVBoxLayout(listPage);
        listColumn->setContentsMargins(0, 0, 0, 0);
        listColumn->addWidget(filters);
        area = makeArea(listPage);
        listColumn->addWidget(area, 1);
        // Page 0 holds the filters together with the list. The fill methods add the empty page as
        // page 1 when first needed, so it hides the search field too and must not appear while a
        // search is active.
        stack->addWidget(listPage);
        tabColumn->addWidget(stack);
        m_pages->addWidget(tab);
    };
    if (m_mode == ContactBookMode::fullContactBook || m_mode == ContactBookMode::selectClient) {
        tabPage("clientsTab", searchRow(page, true), m_clientsArea, m_clientsStack);
        connect(m_clientsArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this] { onClientsScrolled(); });
    }
    if (m_mode == ContactBookMode::selectClient) {
        m_tabsPage = page;
        // This picker ends here without the staff tabs: their areas and stacks stay null, which
        // showLoaded() checks before it fills them.
        selectTab(0);
        return;
    }
    // The employees' filters: the online box and the department menu beside the search.
    auto *filters = new QWidget(page);
    auto *filtersRow = new QHBoxLayout(filters);
    filtersRow->setContentsMargins(0, 0, 0, 0);
    filtersRow->setSpacing(4);
    auto *online = new QCheckBox(i18n("Online"), filters);
    online->setObjectName(QStringLiteral("onlineFilter"));
    // Puts the tick box to the right of its label.
    online->setLayoutDirection(Qt::RightToLeft);
    m_onlineBox = online;
    // Uses clicked and not toggled: showLoaded() sets the box from the state, and that must not
    // come back as a new filter event.
    connect(online, &QCheckBox::clicked, this,
            [this](bool checked) { m_bloc->add(ContactBookOnlineFilterEvent{checked}); });
    filtersRow->addWidget(online);
    auto *departments = new QToolButton(filters);
    departments->setObjectName(QStringLiteral("departmentFilter"));
    departments->setAutoRaise(true);
    departments->setIcon(QIcon(AppPicture(QStringLiteral("assets/images/kit/filter_list.svg"), 24,
                                          24, QColor::fromRgba(AppColors::black60))
                                   .pixmap(devicePixelRatioF())));
    departments->setToolTip(i18n("Departments"));
    connect(departments, &QToolButton::clicked, this,
            [this, departments] { openDepartmentMenu(departments); });
    filtersRow->addWidget(departments);
    tabPage("employeesTab", searchRow(page, false, filters), m_employeesArea, m_employeesStack);
    // Also built for transferDialog, though that mode has no title for it: selectTab() can't reach
    // it, and fillDepartments() returns before filling it.
    tabPage("departmentsTab", searchRow(page, false), m_departmentsArea, m_departmentsStack);
    m_tabsPage = page;
    selectTab(0);
}

void ContactBookView::selectTab(int index)
{
    // The bound is the number of tabs, not of pages, which keeps a page without a tab out of
    // reach.
    if (index < 0 || index >= m_tabs.size())
        return;
    m_tabs[index]->setChecked(true);
    m_pages->setCurrentIndex(index);
}

int ContactBookView::currentTab() const
{
    // -1 until the first loaded state has built the tabs.
    return m_pages ? m_pages->currentIndex() : -1;
}

void ContactBookView::onSearchEdited(const QString &text, bool clientsTab)
{
    // One text on every tab.
    for (QLineEdit *field : std::as_const(m_searchFields))
        if (field->text() != text)
            field->setText(text);
    if (acceptedForClients(text)) {
        // The search runs after a delay, when the state holder may already be closed or destroyed,
        // hence the guarded pointer and the second check inside.
        QPointer<ContactBookBloc> bloc(m_bloc.get());
        m_debounce->run([bloc, text] {
            if (bloc && !bloc->isClosed())
                bloc->add(ContactBookClientsSearchEvent{text});
        });
    }
    // Sent at once and at any length, as the staff lists are filtered from the book already
    // loaded. A text of 2 characters typed in a staff tab thus filters employees but starts no
    // client search.
    if (!clientsTab)
        m_bloc->add(ContactBookSearchEvent{text});
}

void ContactBookView::showLoaded(const ContactBookLoadedState &state)
{
    // The last state is replaced first, so that signals raised while the lists are rebuilt, such
    // as scrolling, already read the new one from m_shown.
    const std::optional<ContactBookLoadedState> before = std::exchange(m_shown, state);
    // The field being typed in is left alone: a state that lags behind the typing would otherwise
    // put an older text back and move the cursor.
    for (QLineEdit *field : std::as_const(m_searchFields))
        if (!field->hasFocus() && field->text() != state.search)
            field->setText(state.search);
    if (m_onlineBox)
        m_onlineBox->setChecked(state.onlyOnline);
    const bool bookChanged = !before || !(before->contactBook == state.contactBook);
    const bool clientsChanged
        = !before || before->contactBook.clientsData != state.contactBook.clientsData;
    // Remembers which search the client list belongs to; state.search can already be ahead of it.
    if (clientsChanged)
        m_clientsSearch = state.search;
    // The order of the tests matters: bookChanged is true when there is no earlier state, so
    // before is not read in that case. The clients' condition below relies on clientsChanged in
    // the same way.
    const bool staffFiltersChanged = bookChanged || before->search != state.search
                                     || before->onlyOnline != state.onlyOnline
                                     || before->onlyDepartments != state.onlyDepartments
                                     || before->extensionNumber != state.extensionNumber;
    // A search typed or cleared matters to the list only while it shows the empty page.
    if (m_clientsArea
        && (clientsChanged || before->crmIntegrationExists != state.crmIntegrationExists
            || (before->search.isEmpty() != state.search.isEmpty()
                && state.contactBook.clientsData.totalItems == 0)))
        fillClients(state);
    // One condition serves both lists, so a change of the online box rebuilds the departments too,
    // although they do not depend on it.
    if (staffFiltersChanged && m_employeesArea) {
        fillEmployees(state);
        fillDepartments(state);
    }
}

void ContactBookView::fillClients(const ContactBookLoadedState &state)
{
    const ClientsData &data = state.contactBook.clientsData;
    // A search just cleared still shows the clients of that search until its own load comes:
    // the book is empty only when a list loaded without a search says so (the field the user
    // types in stays meanwhile).
    if (data.totalItems == 0 && state.search.isEmpty() && m_clientsSearch.isEmpty()) {
        // A count of 1 means that just the list page exists; the empty page is made once and then
        // used again. For example, a search for "abc" finds nothing and is cleared:
        // m_clientsSearch is still "abc", so the list page and its field stay until the full load
        // reports 0 clients.
        if (m_clientsStack->count() == 1) {
            m_clientsStack->addWidget(new EmptyPage(
                i18n("The list of clients is empty. Add the client to your Calvora project or "
                     "contact the administrator.")));
        }
        m_clientsStack->setCurrentIndex(1);
        return;
    }
    m_clientsStack->setCurrentIndex(0);
    // Read before the rebuild, because setWidget() puts the bar back to 0 and the user would lose
    // the place each time a page is added.
    const int keep = m_clientsArea->verticalScrollBar()->value();
    QList<QWidget *> rows;
    rows.reserve(data.clients.size());
    for (qsizetype i = 0; i < data.clients.size(); ++i) {
        const Client &client = data.clients[i];
        // Empty in every mode but selectClient, where the row's add action hands the client to the
        // hook.
        std::function<void()> onAdd;
        if (m_mode == ContactBookMode::selectClient) {
            QPointer<ContactBookView> self(this);
            onAdd = [self, client] {
                if (self && self->m_hooks.addToClient)
                    self->m_hooks.addToClient(self, client);
            };
        }
        auto *row = new ClientRow(client, m_context, state.crmIntegrationExists, onAdd);
        // The client is captured by value: the row outlives the state it was built from.
        connect(row, &ClientRow::avatarPressed, this, [this, client] { openClientCard(client); });
        connect(row, &ClientRow::infoPressed, this, [this, client] { openClientCard(client); });
        connect(row, &ClientRow::editPressed, this, [this, client] {
            const QString number = client.hasMainContact()
                                       ? TransformerHelper::prettyDirectionTransformer(
                                           client.mainContact().value)
                                       : QString();
            // Called without a check, since the constructor fills this hook when the caller has
            // not.
            m_hooks.openClientEditor(this, client.id, number);
        });
        connect(row, &ClientRow::expandToggled, this, [this, i](bool expanded) {
            // At most one row is open.
            if (expanded && m_expandedClient != int(i)) {
                // The open row is found by its index among the rows on show. The index is set
                // below for each row, and m_expandedClient is -1 when none is open.
                auto *column = m_clientsArea->widget();
                const auto open = column ? column->findChildren<ClientRow *>() : QList<ClientRow *>();
                for (ClientRow *other : open)
                    if (other->index() == m_expandedClient)
                        other->setExpanded(false);
            }
            // Assigned last: should closing the other row emit this same signal, the nested call
            // writes -1, and this line then records the row that is really open.
            m_expandedClient = expanded ? int(i) : -1;
        });
        row->setIndex(int(i));
        rows << row;
    }
    // The open row goes away with the old column, so its index must not be applied to the new
    // rows.
    m_expandedClient = -1;
    // Taken out before the new column goes in, because setWidget() deletes a widget it still holds
    // at once, and one of its rows may be in the middle of a signal.
    QWidget *old = m_clientsArea->takeWidget();
    if (old)
        old->deleteLater();
    m_clientsArea->setWidget(rowsColumn(rows));
    // If this moves the bar, onClientsScrolled() runs again and decides by the new state whether
    // another page is due.
    m_clientsArea->verticalScrollBar()->setValue(keep);
}

void ContactBookView::onClientsScrolled()
{
    if (!m_shown)
        return;
    QScrollBar *bar = m_clientsArea->verticalScrollBar();
    const ClientsData &data = m_shown->contactBook.clientsData;
    // Two limits apply together: at least 90 % scrolled and, below, less than 500 pixels left.
    // With a maximum of 2000 loading starts at 1800; with 10000 the second limit decides and it
    // starts above 9500.
    if (bar->maximum() <= 0 || bar->value() < 0.9 * bar->maximum())
        return;
    // A next page exists when its number is above the current one: 1 and 2 go on, 3 and 3 stop.
    if (data.currentPage >= data.nextPage)
        return;
    if (bar->maximum() - bar->value() >= 500)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    // Scrolling sends many signals, so requests less than about 5 seconds apart are dropped. The
    // time is invalid before the first request, which therefore passes.
    if (m_lastPageRequest.isValid() && m_lastPageRequest.msecsTo(now) <= 5000)
        return;
    m_lastPageRequest = now;
    // The clients loaded so far and the stored departments and employees travel with the event,
    // together with the number of the page wanted.
    m_bloc->add(ContactBookLoadEvent{false, data.nextPage, data,
                                     m_shown->contactBook.departmentsFromStore,
                                     m_shown->contactBook.employeesFromStore});
}

void ContactBookView::fillEmployees(const ContactBookLoadedState &state)
{
    const QList<Employee> shown
        = state.contactBook.getEmployees(state.search, state.onlyOnline, state.onlyDepartments);
    // The empty page covers the search and the filters, so it is shown just when none is set. A
    // filter that matches nobody gives an empty list instead, and the user can still undo it.
    const bool noFilter = !state.onlyOnline && state.onlyDepartments.isEmpty()
                          && state.search.isEmpty();
    if (shown.isEmpty() && noFilter) {
        if (m_employeesStack->count() == 1)
            m_employeesStack->addWidget(new EmptyPage(
                i18n("This list of employees is empty. Add the employee to your Calvora project "
                     "or contact the administrator.")));
        m_employeesStack->setCurrentIndex(1);
        return;
    }
    m_employeesStack->setCurrentIndex(0);
    QList<QWidget *> rows;
    for (const Employee &employee : shown) {
        // The user is recognised by the extension number, which is why showLoaded() also refills
        // the list when that number changes.
        const bool isMe = employee.extensionNumber == state.extensionNumber;
        QWidget *button = nullptr;
        // Applies to the call and transfer buttons. Handing over a chat has its own rule in
        // handOverButton(), where being offline does not matter.
        const bool disabled = isMe || !employee.isOnline();
        if (m_mode == ContactBookMode::transferDialog)
            button = handOverButton(employee, isMe);
        else if (m_mode == ContactBookMode::transferCall)
            button = new TileTransferButton(
                m_context, employee.extensionNumber,
                !disabled && TileTransferButton::transferAllowed(m_context.state()));
        else
            button = new TileCallButton(m_context, std::nullopt, employee.extensionNumber,
                                        disabled, m_mode == ContactBookMode::newCall);
        auto *row = new ContactRow(employee.initials(), employee.isOnline() ? AvatarDot::online
                                                                            : AvatarDot::offline,
                                   employee.fio,
                                   isMe ? QString(u" (" + i18n("It's you") + u')') : QString(),
                                   i18n("Ext. number") + u": " + employee.extensionNumber, button);
        row->setObjectName(u"employee_" + employee.staffId);
        // The employee card places calls: not from the sheet that hands over a chat.
        if (m_mode != ContactBookMode::transferDialog)
            connect(row, &ContactRow::avatarPressed, this,
                    [this, employee, isMe] { openEmployeeCard(employee, isMe); });
        rows << row;
    }
    // Replaced as in fillClients(), with a delayed delete for the old rows. The scroll position is
    // not kept, so the list starts at the top again.
    QWidget *old = m_employeesArea->takeWidget();
    if (old)
        old->deleteLater();
    m_employeesArea->setWidget(rowsColumn(rows));
}

QWidget *ContactBookView::handOverButton(const Employee &employee, bool isMe)
{
    // Offline employees may receive a dialog too; only a messenger id is needed (and not the
    // user's own).
    const bool enabled = !isMe && employee.nexaId && !employee.nexaId->isEmpty();
    // Made without a parent; the row it is passed to places it.
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("tileTransferDialogButton"));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // The icon is tinted by hand for both cases, black when enabled and grey when not.
    button->setIcon(
        QIcon(AppPicture(QStringLiteral("assets/images/popup_menu_icons/transfer_dialog.svg"), 28,
                         28, QColor::fromRgba(enabled ? 0xFF000000 : 0xFF979797))
                  .pixmap(devicePixelRatioF())));
    button->setIconSize(QSize(28, 28));
    button->setToolTip(i18n("Transfer dialog"));
    button->setEnabled(enabled);
    QPointer<ContactBookView> self(this);
    // The hook is looked up at the click, so without one the button does nothing. The employee is
    // a copy, as the row outlives the state.
    connect(button, &QToolButton::clicked, this, [self, employee] {
        if (self && self->m_hooks.handOverDialog)
            self->m_hooks.handOverDialog(employee);
    });
    return button;
}

void ContactBookView::fillDepartments(const ContactBookLoadedState &state)
{
    if (m_mode == ContactBookMode::transferDialog)
        return;
    // Just the search narrows this list; the online box and the department menu do not.
    const QList<Department> shown = state.contactBook.getDepartment(state.search);
    if (shown.isEmpty() && state.search.isEmpty()) {
        if (m_departmentsStack->count() == 1)
            m_departmentsStack->addWidget(new EmptyPage(
                i18n("This list of departments is empty. Add the department to your Calvora "
                     "project or contact the administrator.")));
        m_departmentsStack->setCurrentIndex(1);
        return;
    }
    m_departmentsStack->setCurrentIndex(0);
    QList<QWidget *> rows;
    for (const Department &department : shown) {
        QWidget *button = nullptr;
        // A department has no online state here, so a transfer depends on the current call alone,
        // and the call button is not disabled.
        if (m_mode == ContactBookMode::transferCall)
            button = new TileTransferButton(m_context, department.extensionNumber,
                                            TileTransferButton::transferAllowed(m_context.state()));
        else
            button = new TileCallButton(m_context, std::nullopt, department.extensionNumber, false,
                                        m_mode == ContactBookMode::newCall);
        auto *row = new ContactRow(department.initials(), AvatarDot::none, department.name, {},
                                   state.host, button);
        row->setObjectName(u"department_" + department.id);
        rows << row;
    }
    QWidget *old = m_departmentsArea->takeWidget();
    if (old)
        old->deleteLater();
    m_departmentsArea->setWidget(rowsColumn(rows));
}

void ContactBookView::openDepartmentMenu(QAbstractButton *anchor)
{
    if (!m_shown)
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("departmentMenu"));
    // A new menu is made for each click with the current departments and ticks; without this
    // attribute the closed ones would pile up as children of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QList<QPair<QString, QString>> entries;
    for (const Department &department : m_shown->contactBook.departmentsFromStore)
        entries.append({department.id, department.name});
    // Adds a last entry with the fixed id "none", which goes through the same filter events and
    // the same list as the department ids.
    entries.append({QStringLiteral("none"), i18n("No department")});
    for (const auto &[id, name] : entries) {
        auto *box = new QCheckBox(name, menu);
        box->setObjectName(u"department_filter_" + id);
        box->setContentsMargins(8, 4, 8, 4);
        // Ticked before the signal is connected, so that showing the current filters does not send
        // them as new events.
        box->setChecked(m_shown->onlyDepartments.contains(id));
        connect(box, &QCheckBox::toggled, this, [this, id](bool ticked) {
            if (ticked)
                m_bloc->add(ContactBookAddDepartmentFilterEvent{id});
            else
                m_bloc->add(ContactBookRemoveDepartmentFilterEvent{id});
        });
        // A widget inside the menu takes its own clicks, so the menu stays open and several
        // departments can be ticked in one go.
        auto *action = new QWidgetAction(menu);
        action->setDefaultWidget(box);
        menu->addAction(action);
    }
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void ContactBookView::openEmployeeCard(const Employee &employee, bool isMe)
{
    // The two flags tell the card which picker it was opened from, and so what a tap does and how
    // many pages leave after it. Both are false in the full book.
    openEmployeeCardPage(this, m_context, employee, isMe,
                         m_mode == ContactBookMode::transferCall,
                         m_mode == ContactBookMode::newCall);
}

void ContactBookView::openClientCard(const Client &client)
{
    // Before the first loaded state this counts as no integration.
    const bool crm = m_shown && m_shown->crmIntegrationExists;
    openClientCardPage(this, m_context, client, crm, m_bloc.get(), m_hooks);
}

void ContactBookView::openClientEditor(QWidget *context, std::optional<qint64> clientId)
{
    // The navigator comes from the widget that asked, which may be a card and not this view, so
    // the editor opens on that widget's stack. Without a client id nothing is opened.
    Navigator *nav = Navigator::of(context);
    if (!nav || !clientId)
        return;
    QPointer<ContactBookView> self(this);
    // The arguments are positional: the client's id, no template, no number to add, the save
    // button not disabled. leaveOpener keeps its default of false, so the page below stays after a
    // save.
    auto *editor = new ClientEditorView(
        m_repository, ClientEditorArgs{clientId, std::nullopt, std::nullopt, false},
        [self](const Client &) {
            // The editor can outlive the view, and a save made after that has no book to refresh.
            if (!self)
                return;
            // The cached book still shows the client as it was.
            detach(self->m_repository.dispose(), QStringLiteral("ContactBookRepository:dispose"));
            // Comes after dispose() has been started, so that the reload is not asked for while
            // the old book is still untouched in the cache.
            self->m_bloc->add(ContactBookLoadEvent{});
        });
    nav->push(editor);
}
