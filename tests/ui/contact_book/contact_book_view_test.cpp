/*
 * Drives the contact book, its cards, its client editor and its pickers through real widgets over
 * a sandbox service, and checks both what is shown and what the service ends up storing. The
 * fixture puts a book view at the bottom of a navigator, and cards, sheets and the editor are
 * pushed above it, so a depth of one means that the book alone is left. Tests act by clicks and
 * typing, wait until the bloc is idle, then look the rows up again. A few parameterised and plain
 * tests call the editor's field checks directly, without a window.
 */
#include "../../bloc/call_history/call_history_fixture.h"
#include "../kit/kit_test_support.h"
#include "contact_book/client_editor_view.h"
#include "contact_book/contact_book_bloc.h"
#include "contact_book/contact_book_repository.h"
#include "contact_book/contact_book_view.h"
#include "contact_book/contact_entries.h"
#include "contact_book/contact_book_widgets.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar.h"
#include "kit/notices/snack_bar_host.h"
#include "kit/pages/error_page.h"
#include "untranslated_texts.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Adds a contact book repository and a navigator to the call history fixture. The search helpers
// all work on the view member, so a test can point it at a picker and use the same helpers there.
class ContactBookViewTest : public CallHistoryFixture
{
protected:
    // The base comes first, since the users, the clock and the voip objects used here are its own.
    void SetUp() override
    {
        CallHistoryFixture::SetUp();
        // A copy is changed and written back; the CRM token has to be in place before the
        // repository below makes its first request.
        User user = *users->getUser();
        user.apiToken = u"test-crm-token"_s;
        users->setUser(user);
        // Each provider gets an API client of its own. The clock is a lambda that reads the
        // fixture's time at every call, so a later change of that time reaches the repository.
        book = std::make_unique<ContactBookRepository>(
            users, std::make_unique<EmployeesAPIDataProvider>(std::make_unique<ApiClient>()),
            std::make_unique<DepartmentsDataProvider>(std::make_unique<ApiClient>()),
            std::make_unique<MiniCrmAPIDataProvider>(std::make_unique<ApiClient>()),
            [this] { return now; });
        // Shortens the search delay to 60 ms to keep the tests quick. The setting is static and
        // outlives the test, so TearDown sets it to 1250 again.
        DebounceSearch::setDelay(60);
    }
    // The order matters: the pages under the navigator hold references to the book repository, so
    // the navigator goes first, its deferred deletes and events run next, and only then do the
    // window, the book and the base fixture go.
    void TearDown() override
    {
        delete std::exchange(nav, nullptr);
        flushDeletes();
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        window.reset();
        translator->setLanguage(u"en"_s);
        DebounceSearch::setDelay(1250);
        book.reset();
        CallHistoryFixture::TearDown();
    }
    // Overwrites the window, navigator and view members. A test that opens more than once
    // therefore deletes the old navigator first, while the pointer to it is still at hand.
    void open(int width = 400, ContactBookMode mode = ContactBookMode::fullContactBook)
    {
        window = std::make_unique<KitWindow>(width, 710);
        nav = new Navigator;
        // Without an animation a pushed or popped page is in place after a short wait.
        nav->setTransitionDuration(0);
        CallContext ctx;
        ctx.voip = voip.get();
        ctx.telephony = &store;
        ctx.mainPage = nav;
        view = new ContactBookView(*userRepository, *book, ctx, mode);
        // The book is the first page, so its depth is 1, a sheet or card above it makes 2, and an
        // editor above a sheet makes 3.
        nav->push(view, u"core"_s);
        window->show(nav);
        waitIdle();
    }
    // Call this after anything that adds an event to the bloc. A failed ASSERT ends only this
    // helper and the test goes on, so tests check the rows they need themselves.
    void waitIdle()
    {
        // Events added just now are queued: they start (and count as running) on the next turns.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Only the loading state is ruled out, so a failed load counts as idle as well; a
                // test for errors relies on that.
                return view->bloc().runningHandlers() == 0
                       && !std::holds_alternative<ContactBookLoadingState>(view->bloc().state());
            },
            15000));
        QTest::qWait(40);
    }
    // The rows of a tab's list whose object name starts with prefix, as shown.
    template <typename T>
    QList<T *> rows(const char *tab, const char *prefix) const
    {
        // An unknown tab or one without a scroll area gives an empty list, the same as a tab
        // without rows. Where a test needs rows, it checks the size before indexing.
        QList<T *> found;
        QWidget *page = view->findChild<QWidget *>(QString::fromLatin1(tab));
        auto *area = page ? page->findChild<QScrollArea *>() : nullptr;
        if (!area || !area->widget())
            return found;
        // The result follows the order of the child objects, which the tests read as the order of
        // the list. The pointers are good only until the list is rebuilt, so they are fetched
        // again after each search or filter.
        for (T *row : area->widget()->findChildren<T *>())
            if (row->objectName().startsWith(QString::fromLatin1(prefix)))
                found << row;
        return found;
    }
    // The Employees and Departments tabs are both searched through the name staffSearch, so
    // visibility decides which field is meant. Null when no field of that name is visible.
    QLineEdit *field(const char *name) const
    {
        for (auto *f : view->findChildren<QLineEdit *>(QString::fromLatin1(name)))
            if (f->isVisible())
                return f;
        return nullptr;
    }
    // Replaces the whole text like a user would and returns once the search that follows has
    // ended. The field must not be null.
    void type(QLineEdit *f, const QString &text)
    {
        f->setFocus();
        f->selectAll();
        // Typing an empty string sends no key at all, so the selected text is removed with
        // Backspace instead.
        if (text.isEmpty())
            QTest::keyClick(f, Qt::Key_Backspace);
        else
            QTest::keyClicks(f, text);
        // Outlasts the debounce, 60 + 40 = 100 ms in these tests; before that the search has not
        // even been queued and waitIdle() would return too early.
        QTest::qWait(DebounceSearch::delay() + 40);
        waitIdle();
    }
    // Counts the list requests since the sandbox started, the first load and further pages
    // included, so tests compare it with an earlier value and not with a fixed number.
    [[nodiscard]] int clientSearches() const
    {
        int n = 0;
        for (const auto &r : sandbox->api().requests())
            n += r.method == "GET" && r.path == u"/mini-crm/api/contacts";
        return n;
    }
    // The ways into the editor over this window's navigator.
    ContactEntryDeps deps()
    {
        // Copies the navigator pointer as it is now, so it has to be called after open(). The
        // objects stay with the fixture; this struct only points at them.
        ContactEntryDeps d;
        d.users = userRepository.get();
        d.book = book.get();
        d.call.voip = voip.get();
        d.call.telephony = &store;
        d.call.mainPage = nav;
        return d;
    }
    // The editor on top, once its client is loaded.
    ClientEditorView *loadedEditor()
    {
        // The top page is read anew at every poll, because the editor may be pushed only after the
        // wait has begun. A timeout gives null, which the caller has to check.
        ClientEditorView *editor = nullptr;
        const bool loaded = QTest::qWaitFor(
            [&] {
                editor = qobject_cast<ClientEditorView *>(nav->topPage());
                return editor
                       && std::holds_alternative<ContactPageClientActionLoadedState>(
                           editor->bloc().state())
                       && editor->bloc().runningHandlers() == 0;
            },
            15000);
        QTest::qWait(40);
        return loaded ? editor : nullptr;
    }
    // The direction fields of the editor, in the form's order.
    static QList<QLineEdit *> directionFields(QWidget *editor)
    {
        QList<QLineEdit *> fields;
        for (auto *f : editor->findChildren<QLineEdit *>())
            if (f->objectName().startsWith(u"direction_") && f->isVisible())
                fields << f;
        // Sorted by position on the screen, since the order of the child objects need not be the
        // order of the form once fields have been added.
        std::sort(fields.begin(), fields.end(),
                  [](QWidget *a, QWidget *b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
        return fields;
    }
    // Asks the sandbox's control route directly, past the app's repository, so the answer is what
    // the service holds and not what the app remembers.
    nlohmann::ordered_json storedClient(qint64 id, int *status = nullptr) const
    {
        SandboxHttpRequest request;
        request.method = "GET";
        request.path = u"/control/mini-crm/contact"_s;
        request.query.addQueryItem(u"id"_s, QString::number(id));
        const auto response = sandbox->api().control("GET", request.path)(request);
        if (status)
            *status = response.status;
        // With exceptions turned off, a body that is not JSON gives a discarded value and no
        // throw, so a caller can go on and look at the status alone.
        return nlohmann::ordered_json::parse(response.body.toStdString(), nullptr, false);
    }
    QString snackText() const
    {
        SnackBar *bar = window->host()->currentSnackBar();
        auto *label = bar ? bar->findChild<QLabel *>(u"snackBarMessage"_s) : nullptr;
        return label ? label->text() : QString();
    }

    // The views refer to it without owning it, so it must outlive the navigator.
    std::unique_ptr<ContactBookRepository> book;
    std::unique_ptr<KitWindow> window;
    Navigator *nav = nullptr;
    // The book that waitIdle(), rows() and field() look into. It is not deleted on its own: it
    // goes with the navigator's pages.
    ContactBookView *view = nullptr;
};

} // namespace

TEST_F(ContactBookViewTest, StaffByDepartmentWithTheOnlineFilter)
{
    open();
    EXPECT_EQ(view->tabTitles(), (QStringList{u"Clients"_s, u"Employees"_s, u"Departments"_s}));
    EXPECT_EQ(view->currentTab(), 0);
    view->selectTab(1);
    QTest::qWait(30);
    // At first only those online, the user's own entry first and marked.
    auto staff = rows<ContactRow>("employeesTab", "employee_");
    ASSERT_EQ(staff.size(), 5);
    EXPECT_EQ(staff.first()->objectName(), u"employee_555");
    // The first entry stands for the user, hence the mark in its title and the disabled call
    // button.
    EXPECT_TRUE(staff.first()->title().endsWith(u" (It's you)"));
    EXPECT_FALSE(staff.first()->button()->isEnabled());
    EXPECT_EQ(staff[1]->subtitle(), u"Ext. number: 380501112233");
    EXPECT_TRUE(staff[1]->button()->isEnabled());
    saveScreenshot(window->window(), u"contact_book_employees"_s);

    auto *online = view->findChild<QCheckBox *>(u"onlineFilter"_s);
    ASSERT_TRUE(online);
    EXPECT_TRUE(online->isChecked());
    // Turns the filter off: the list grows from the 5 employees online to all 9, so 4 of them are
    // offline.
    online->click();
    waitIdle();
    staff = rows<ContactRow>("employeesTab", "employee_");
    ASSERT_EQ(staff.size(), 9);
    // Offline employees cannot be called.
    auto offline = std::find_if(staff.begin(), staff.end(),
                                [](ContactRow *r) { return r->objectName() == u"employee_604"; });
    ASSERT_NE(offline, staff.end());
    EXPECT_FALSE((*offline)->button()->isEnabled());

    // "No department" alone: only the employees without one.
    view->findChild<QToolButton *>(u"departmentFilter"_s)->click();
    QTest::qWait(30);
    auto *menu = view->findChild<QMenu *>(u"departmentMenu"_s);
    ASSERT_TRUE(menu);
    auto *none = menu->findChild<QCheckBox *>(u"department_filter_none"_s);
    ASSERT_TRUE(none);
    // One box for "no department" and one for each of the three departments counted further down.
    EXPECT_EQ(menu->findChildren<QCheckBox *>().size(), 4);
    none->click();
    waitIdle();
    // The popup is closed before the next input, so that it cannot take it.
    menu->close();
    staff = rows<ContactRow>("employeesTab", "employee_");
    QStringList ids;
    for (auto *r : staff)
        ids << r->objectName();
    EXPECT_EQ(ids, (QStringList{u"employee_605"_s, u"employee_608"_s}));

    // Typing narrows the staff at once; two characters start no client search.
    const int before = clientSearches();
    // A second click lifts the department filter; otherwise the text would search only the two
    // employees without a department.
    none->click();
    waitIdle();
    type(field("staffSearch"), u"ma"_s);
    staff = rows<ContactRow>("employeesTab", "employee_");
    ASSERT_EQ(staff.size(), 1);
    EXPECT_EQ(staff.first()->objectName(), u"employee_602");
    EXPECT_EQ(clientSearches(), before);

    view->selectTab(2);
    QTest::qWait(20);
    // The text typed in the Employees tab still applies here, and no department matches "ma".
    // Clearing it brings back all three.
    EXPECT_EQ(rows<ContactRow>("departmentsTab", "department_").size(), 0);
    type(field("staffSearch"), QString());
    const auto departments = rows<ContactRow>("departmentsTab", "department_");
    ASSERT_EQ(departments.size(), 3);
    EXPECT_EQ(departments.first()->subtitle(), u"alpha.test");
    saveScreenshot(window->window(), u"contact_book_departments"_s);
}

TEST_F(ContactBookViewTest, ClientsSearchAfterTheDelayAndPageOnScroll)
{
    open();
    auto clients = rows<ClientRow>("clientsTab", "client_");
    ASSERT_EQ(clients.size(), 50);
    EXPECT_EQ(clients.first()->entry()->title(), u"Andriy Far End");
    saveScreenshot(window->window(), u"contact_book_clients"_s);

    // The first load has already made requests, so only the difference from this value says
    // anything about typing.
    const int before = clientSearches();
    QLineEdit *search = field("clientsSearch");
    ASSERT_TRUE(search);
    // Quick typing: one search, after the delay, with the whole text.
    QTest::keyClicks(search, u"Maria To"_s);
    // 10 ms is well inside the 60 ms delay, so no request may have gone out yet. The helper type()
    // is not used here because it waits for the search to end.
    QTest::qWait(10);
    EXPECT_EQ(clientSearches(), before);
    QTest::qWait(DebounceSearch::delay() + 40);
    waitIdle();
    // Eight characters were typed and one request is allowed; a search per key would add eight.
    EXPECT_EQ(clientSearches(), before + 1);
    clients = rows<ClientRow>("clientsTab", "client_");
    ASSERT_EQ(clients.size(), 1);
    EXPECT_EQ(clients.first()->entry()->title(), u"Maria Tone");
    // A search without a match keeps the field over an empty list.
    type(search, u"zzzz-nobody"_s);
    EXPECT_TRUE(rows<ClientRow>("clientsTab", "client_").isEmpty());
    EXPECT_TRUE(field("clientsSearch"));
    // Clearing searches again, with an empty text.
    type(search, QString());
    ASSERT_EQ(rows<ClientRow>("clientsTab", "client_").size(), 50);

    // The last tenth of the list loads the next page, once.
    auto *area = view->findChild<QWidget *>(u"clientsTab"_s)->findChild<QScrollArea *>();
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    waitIdle();
    // The second page is added to the first, 50 + 50, and does not replace it.
    ASSERT_EQ(rows<ClientRow>("clientsTab", "client_").size(), 100);
    const int afterPage = clientSearches();
    // At the new bottom a second scroll must not send another request.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    waitIdle();
    EXPECT_EQ(clientSearches(), afterPage);

    // A row expands to its actions; one open row at a time.
    clients = rows<ClientRow>("clientsTab", "client_");
    // The rows were fetched again after the new page came in. Pressing the second one has to close
    // the first.
    QTest::mouseClick(clients[0], Qt::LeftButton, {}, QPoint(120, 20));
    QTest::mouseClick(clients[1], Qt::LeftButton, {}, QPoint(120, 20));
    QTest::qWait(20);
    EXPECT_FALSE(clients[0]->isExpanded());
    EXPECT_TRUE(clients[1]->isExpanded());
    EXPECT_TRUE(clients[1]->actions()->findChild<QWidget *>(u"clientEdit"_s));
}

TEST_F(ContactBookViewTest, CardsOfAnEmployeeAndOfAClient)
{
    open();
    auto clients = rows<ClientRow>("clientsTab", "client_");
    ASSERT_FALSE(clients.isEmpty());
    clients.first()->entry()->findChild<QAbstractButton *>(u"avatar"_s)->click();
    QTest::qWait(40);
    ASSERT_EQ(nav->topRouteName(), u"ContactPageClientView");
    auto *orgs = nav->topPage()->findChild<QLabel *>(u"clientOrganizations"_s);
    ASSERT_TRUE(orgs);
    EXPECT_EQ(orgs->text(), u"Dnipro Steel");
    // The organisation's name comes from the service, so it has to be shown as plain text and not
    // be read as markup.
    EXPECT_EQ(orgs->textFormat(), Qt::PlainText);
    EXPECT_EQ(nav->topPage()->findChildren<QLabel *>(u"directionValue"_s).size(), 3);
    EXPECT_TRUE(nav->topPage()->findChild<QAbstractButton *>(u"clientMenu"_s));
    saveScreenshot(window->window(), u"contact_book_client_card"_s);
    nav->pop();
    QTest::qWait(30);

    view->selectTab(1);
    QTest::qWait(20);
    auto staff = rows<ContactRow>("employeesTab", "employee_");
    // The third row is used below; the first is the user's own entry.
    ASSERT_GE(staff.size(), 3);
    staff[2]->findChild<QAbstractButton *>(u"avatar"_s)->click();
    QTest::qWait(40);
    ASSERT_EQ(nav->topRouteName(), u"ContactPageView");
    ASSERT_TRUE(nav->topPage()->findChild<QWidget *>(u"extensionRow"_s));
    pointerEnters(nav->topPage()->findChild<QWidget *>(u"extensionRow"_s));
    // Nothing earlier in this test points at a number, so the counter can be compared with 1
    // itself.
    EXPECT_EQ(line.callsNear, 1) << "pointing at a colleague's number readies a call";
    saveScreenshot(window->window(), u"contact_book_employee_card"_s);
}

TEST_F(ContactBookViewTest, NarrowWideAndUkrainian)
{
    // Both widths run in English, before the language is switched for the last part.
    for (const int width : {320, 600}) {
        open(width);
        saveScreenshot(window->window(), u"contact_book_clients_"_s + QString::number(width));
        view->selectTab(1);
        QTest::qWait(30);
        // Nothing wider than the window.
        for (auto *row : rows<ContactRow>("employeesTab", "employee_"))
            EXPECT_LE(row->button()->geometry().right(), width);
        saveScreenshot(window->window(), u"contact_book_employees_"_s + QString::number(width));
        // Takes the old pages down before open() replaces the window and overwrites this pointer.
        delete std::exchange(nav, nullptr);
        flushDeletes();
    }
    MarkedLanguage uk(u"uk"_s);
    open(320);
    view->selectTab(1);
    QTest::qWait(30);
    // Texts that come from the data and need no translation: anything with three digits in a row,
    // such as a phone number, Latin names such as "Maria Tone" with an optional part in brackets,
    // and the test domain.
    const QList<QRegularExpression> outside{QRegularExpression(u".*\\d{3,}.*"_s),
                                            QRegularExpression(u"[A-Z][a-z]+( [A-Z][a-z.]+)*( \\(.*\\))?"_s),
                                            QRegularExpression(u"alpha\\.test"_s)};
    // Whatever is neither translated nor matched by the patterns is listed in the failure message,
    // so the offending text can be read there.
    EXPECT_EQ(untranslatedTexts(window->window(), outside), QStringList());
    saveScreenshot(window->window(), u"contact_book_employees_uk_320"_s);
    view->selectTab(0);
    QTest::qWait(30);
    saveScreenshot(window->window(), u"contact_book_clients_uk_320"_s);
}

TEST_F(ContactBookViewTest, TheTransferPickerListsStaffWithTransferButtons)
{
    open(400, ContactBookMode::transferCall);
    // Without the Clients tab the indexes move down by one: Employees is now tab 0 and shows
    // without being selected.
    EXPECT_EQ(view->tabTitles(), (QStringList{u"Employees"_s, u"Departments"_s}));
    const auto staff = rows<ContactRow>("employeesTab", "employee_");
    // The same five as in the full book, so the online filter is on at first here too.
    ASSERT_EQ(staff.size(), 5);
    // No call in progress: nothing can be transferred.
    for (auto *row : staff) {
        EXPECT_EQ(row->button()->objectName(), u"tileTransferButton");
        EXPECT_FALSE(row->button()->isEnabled());
    }
    saveScreenshot(window->window(), u"contact_book_transfer_picker"_s);
}

TEST_F(ContactBookViewTest, AFailedLoadShowsTheErrorPageAndItsAlertOnce)
{
    // Set before open(), so that the very first load is the one that fails.
    sandbox->setHttpsRefusing(true);
    open();
    auto *error = qobject_cast<ErrorPage *>(view->page());
    ASSERT_TRUE(error);
    QTest::qWait(50);
    EXPECT_EQ(snackText(), u"No internet connection");
    saveScreenshot(window->window(), u"contact_book_error"_s);
    sandbox->setHttpsRefusing(false);
    // The load is asked of the bloc directly. The old error state already counts as idle, so the
    // wait works only because waitIdle() turns the event loop a few times before it looks.
    view->bloc().add(ContactBookLoadEvent{});
    waitIdle();
    EXPECT_TRUE(view->bloc().loaded());
    EXPECT_FALSE(qobject_cast<ErrorPage *>(view->page()));
}

namespace {

// One input for the direction check with the error expected for it. The name becomes part of the
// test's name, so it may hold only letters, digits and underscores and must not occur twice.
struct CheckRow
{
    const char *name;
    ClientContactType type;
    const char *text;
    const char *error; // "" none
};

class DirectionCheck : public ::testing::TestWithParam<CheckRow>
{};

TEST_P(DirectionCheck, GivesTheFieldsError)
{
    // The check is a static function, so neither a window nor the sandbox is needed.
    EXPECT_EQ(ClientEditorView::directionError(GetParam().type, QString::fromUtf8(GetParam().text)),
              QString::fromUtf8(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DirectionCheck,
    ::testing::Values(CheckRow{"Empty", ClientContactType::phone, "", "Can't be blank"},
                      CheckRow{"NineCharacterEmail", ClientContactType::email, "a@bcd.efg",
                               "Value is too short"},
                      CheckRow{"HyphenInTheDomain", ClientContactType::email,
                               "name@my-firm.com", ""},
                      CheckRow{"NoDomain", ClientContactType::email, "name.surname@", "Invalid format"},
                      CheckRow{"Phone", ClientContactType::phone, "+380501112233", ""},
                      CheckRow{"Link", ClientContactType::messenger, "https://t.me/olena", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The tests sit on both sides of the limit: one character is too short, two are enough. The text
// with tags has 8 characters, so it passes the length and is refused for its format.
TEST(NameCheck, NeedsTwoValidCharacters)
{
    EXPECT_EQ(ClientEditorView::nameError(QString()), u"Can't be blank");
    EXPECT_EQ(ClientEditorView::nameError(u"A"_s), u"Value is too short");
    EXPECT_EQ(ClientEditorView::nameError(u"Al"_s), QString());
    EXPECT_EQ(ClientEditorView::nameError(u"<b>x</b>"_s), u"Invalid format");
}

} // namespace

TEST_F(ContactBookViewTest, TheEditorChecksAndSavesAClientIntoTheService)
{
    open();
    type(field("clientsSearch"), u"Maria Tone"_s);
    auto clients = rows<ClientRow>("clientsTab", "client_");
    ASSERT_EQ(clients.size(), 1);
    QTest::mouseClick(clients.first(), Qt::LeftButton, {}, QPoint(120, 20));
    QTest::qWait(20);
    auto *edit = clients.first()->actions()->findChild<QAbstractButton *>(u"clientEdit"_s);
    ASSERT_TRUE(edit);
    edit->click();
    QTest::qWait(30);
    auto *editor = qobject_cast<ClientEditorView *>(nav->topPage());
    ASSERT_TRUE(editor);
    // The editor page is there before its client is, so its fields are read only once the state is
    // loaded and no handler runs.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::holds_alternative<ContactPageClientActionLoadedState>(
                       editor->bloc().state())
                   && editor->bloc().runningHandlers() == 0;
        },
        15000));
    QTest::qWait(30);
    auto *name = editor->findChild<QLineEdit *>(u"fullName"_s);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), u"Maria Tone");
    auto *save = editor->findChild<QPushButton *>(u"saveContact"_s);
    ASSERT_TRUE(save);
    // A client loaded without changes can be saved, so the disabled button seen below comes from
    // the new field alone.
    EXPECT_TRUE(save->isEnabled());

    // A new e-mail: the save waits until it is valid.
    editor->findChild<QPushButton *>(u"add_email"_s)->click();
    QTest::qWait(60);
    QLineEdit *mail = nullptr;
    // A direction not yet stored has a negative id, so its object name begins with "direction_-";
    // those loaded from the service do not match.
    for (auto *f : editor->findChildren<QLineEdit *>())
        if (f->objectName().startsWith(u"direction_-"))
            mail = f;
    ASSERT_TRUE(mail);
    // The button is looked up again after the form has changed, since the earlier pointer may
    // belong to widgets that were replaced. The new field is still blank, and that alone blocks
    // the save.
    save = editor->findChild<QPushButton *>(u"saveContact"_s);
    EXPECT_FALSE(save->isEnabled());
    mail->setFocus();
    QTest::keyClicks(mail, u"m@firm.io"_s);
    QTest::qWait(60);
    // "direction_" has 10 characters, so mid(10) leaves the id: "direction_-1" gives "-1", and the
    // label is "directionError_-1".
    auto *error = editor->findChild<QLabel *>(u"directionError_"_s + mail->objectName().mid(10));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), u"Value is too short");
    EXPECT_FALSE(editor->findChild<QPushButton *>(u"saveContact"_s)->isEnabled());
    saveScreenshot(window->window(), u"client_editor_validation"_s);
    mail->selectAll();
    QTest::keyClicks(mail, u"maria@my-firm.test"_s);
    name->selectAll();
    QTest::keyClicks(name, u"Maria Tone-Koval"_s);
    QTest::qWait(60);
    // The label is hidden and not removed, which is why the pointer taken before can still be
    // used.
    EXPECT_TRUE(error->isHidden());
    save = editor->findChild<QPushButton *>(u"saveContact"_s);
    ASSERT_TRUE(save->isEnabled());
    saveScreenshot(window->window(), u"client_editor"_s);
    save->click();
    // The editor leaves by itself once the save has gone through, so the depth tells when the
    // service can be asked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; }, 15000));
    waitIdle();

    // The service holds the change, and the list shows it.
    SandboxHttpRequest request;
    request.method = "GET";
    request.path = u"/control/mini-crm/contact"_s;
    request.query.addQueryItem(u"id"_s, u"2"_s);
    const auto stored = nlohmann::ordered_json::parse(
        sandbox->api().control("GET", request.path)(request).body.toStdString());
    EXPECT_EQ(stored["fullName"], "Maria Tone-Koval");
    // The size is asserted first because the new direction is read at index 1, behind the phone
    // the client already had.
    ASSERT_EQ(stored["contactDirections"].size(), 2u);
    EXPECT_EQ(stored["contactDirections"][1]["value"], "maria@my-firm.test");
    EXPECT_EQ(stored["contactDirections"][1]["type"], "email");
}

TEST_F(ContactBookViewTest, TheEditorInUkrainianOnANarrowWindow)
{
    // In force before open(), so the book and the editor are both built in Ukrainian.
    MarkedLanguage uk(u"uk"_s);
    open(320);
    // This sample client already has the highest number of phones, which is what brings up the
    // limit text.
    type(field("clientsSearch"), u"Ivan Five"_s);
    auto clients = rows<ClientRow>("clientsTab", "client_");
    ASSERT_EQ(clients.size(), 1);
    QTest::mouseClick(clients.first(), Qt::LeftButton, {}, QPoint(120, 20));
    QTest::qWait(20);
    clients.first()->actions()->findChild<QAbstractButton *>(u"clientEdit"_s)->click();
    QTest::qWait(30);
    auto *editor = qobject_cast<ClientEditorView *>(nav->topPage());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::holds_alternative<ContactPageClientActionLoadedState>(
                editor->bloc().state());
        },
        15000));
    QTest::qWait(40);
    // Five phones: the limit sentence instead of the add button.
    EXPECT_TRUE(editor->findChild<QLabel *>(u"limit_phone"_s));
    EXPECT_FALSE(editor->findChild<QPushButton *>(u"add_phone"_s));
    // The client's phone numbers and name come from the data and stay as they are in any language.
    const QList<QRegularExpression> outside{QRegularExpression(u".*\\d{3,}.*"_s),
                                            QRegularExpression(u"[A-Z][a-z]+( [A-Z][a-z.]+)*"_s)};
    EXPECT_EQ(untranslatedTexts(window->window(), outside), QStringList());
    saveScreenshot(window->window(), u"client_editor_uk_320"_s);
}

TEST_F(ContactBookViewTest, TheClientPickerAddsTheNumberToTheChosenClientAndLeavesWithTheEditor)
{
    open();
    // The callback's clients are collected and not just flagged, so a second call would show as a
    // second entry.
    QList<Client> saved;
    const QString number = u"380931112233"_s;
    openAddToExistingSheet(view, deps(), number, [&](const Client &c) { saved << c; });
    QTest::qWait(30);
    auto *picker = nav->topPage()->findChild<ContactBookView *>(u"clientPicker"_s);
    ASSERT_TRUE(picker);
    // From here on the helpers search the picker inside the sheet and no longer the book below it.
    view = picker;
    waitIdle();
    EXPECT_EQ(nav->topPage()->findChild<QLabel *>(u"sheetTitle"_s)->text(), u"Select contact");
    // The clients alone, without a tab bar.
    EXPECT_EQ(picker->tabTitles(), QStringList{u"Clients"_s});
    for (auto *tab : picker->findChildren<TabPill *>())
        EXPECT_FALSE(tab->isVisible());
    // The other tabs are not built at all, whereas the tab pills above are merely hidden.
    EXPECT_FALSE(picker->findChild<QWidget *>(u"employeesTab"_s));
    type(field("clientsSearch"), u"Maria Tone"_s);
    auto clients = rows<ClientRow>("clientsTab", "client_");
    ASSERT_EQ(clients.size(), 1);
    // A press on the row neither expands it nor opens the card.
    QTest::mouseClick(clients.first(), Qt::LeftButton, {}, QPoint(120, 20));
    clients.first()->entry()->findChild<QAbstractButton *>(u"avatar"_s)->click();
    QTest::qWait(30);
    EXPECT_FALSE(clients.first()->isExpanded());
    // Two pages: the book and the sheet. A card opened by the avatar would have made three.
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_FALSE(clients.first()->findChild<QWidget *>(u"tileCallButton"_s));
    auto *add = clients.first()->findChild<QAbstractButton *>(u"tileAddButton"_s);
    ASSERT_TRUE(add);
    EXPECT_EQ(add->toolTip(), u"Add to existing");
    saveScreenshot(window->window(), u"client_picker"_s);

    add->click();
    ClientEditorView *editor = loadedEditor();
    ASSERT_TRUE(editor);
    // The client's phone, then the new one holding the number.
    const QList<QLineEdit *> fields = directionFields(editor);
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0]->text(), u"380672223344");
    // The editor opens with the number already filled in as a further field, so the save is
    // possible without typing anything.
    EXPECT_EQ(fields[1]->text(), number);
    auto *save = editor->findChild<QPushButton *>(u"saveContact"_s);
    ASSERT_TRUE(save && save->isEnabled());
    save->click();
    // The editor and the sheet under it leave; the book stays.
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; }, 15000));
    QTest::qWait(50);
    // Read a second time after a pause, so that a page popped or pushed late would show.
    EXPECT_EQ(nav->depth(), 1);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().fullName, u"Maria Tone");
    // Client 2 is Maria Tone. The number must have been stored as a second phone beside her own
    // and not in its place.
    const auto stored = storedClient(2);
    ASSERT_EQ(stored["contactDirections"].size(), 2u);
    EXPECT_EQ(stored["contactDirections"][1]["value"], number.toStdString());
    EXPECT_EQ(stored["contactDirections"][1]["type"], "phone");
    EXPECT_EQ(stored["contactDirections"][1]["name"], "work");
}

TEST_F(ContactBookViewTest, TheCallersEntrySheetOffersANewClientOrTheNumberForAnExistingOne)
{
    open();
    // A visitor's number carries the call's visitor id into the new client; an extension not.
    TelephonyData known = *store.getTelephonyData(u"380931112233"_s);
    known.clientId = u"GA1.2.77.88"_s;
    store.setTelephonyData(u"380931112233"_s, known);
    struct Case
    {
        QString number;
        QString visitor;
    };
    // The order counts: the extension runs the whole sheet and is then closed, while the visitor's
    // number comes last and leaves its editor open for the save after the loop.
    for (const Case &c : {Case{u"12345"_s, QString()}, Case{u"380931112233"_s, u"GA1.2.77.88"_s}}) {
        SCOPED_TRACE(c.number.toStdString());
        openCallerContactEntry(view, deps(), c.number, std::nullopt);
        QTest::qWait(30);
        QWidget *sheet = nav->topPage();
        auto *title = sheet->findChild<QLabel *>(u"sheetTitle"_s);
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), u"Select action");
        auto *create = sheet->findChild<QAbstractButton *>(u"createNewContact"_s);
        auto *addTo = sheet->findChild<QAbstractButton *>(u"addToExisting"_s);
        auto *back = sheet->findChild<QAbstractButton *>(u"sheetBack"_s);
        ASSERT_TRUE(create && addTo && back);
        // The sheet starts at its first step, where there is nothing to go back to.
        EXPECT_FALSE(back->isVisible());
        if (c.visitor.isEmpty()) {
            saveScreenshot(window->window(), u"caller_entry_sheet"_s);
            // "Add to existing" shows the clients under a back arrow; the arrow returns.
            addTo->click();
            QTest::qWait(30);
            auto *picker = sheet->findChild<ContactBookView *>(u"clientPicker"_s);
            ASSERT_TRUE(picker);
            EXPECT_TRUE(back->isVisible());
            EXPECT_EQ(title->text(), u"Select contact");
            EXPECT_FALSE(create->isVisible());
            // Lends the view member to the picker so that the helpers search there, and keeps the
            // real book in a local that hides the repository member of the same name.
            ContactBookView *book = std::exchange(view, picker);
            waitIdle();
            EXPECT_FALSE(rows<ClientRow>("clientsTab", "client_").isEmpty());
            saveScreenshot(window->window(), u"caller_entry_sheet_clients"_s);
            // Restored before the arrow is pressed, because the picker is destroyed then and the
            // member would be left pointing at it.
            view = book;
            back->click();
            QTest::qWait(30);
            // A widget waiting for its deletion would still be found, so the deletes run before
            // the check.
            flushDeletes();
            EXPECT_FALSE(sheet->findChild<ContactBookView *>(u"clientPicker"_s));
            EXPECT_EQ(title->text(), u"Select action");
            EXPECT_TRUE(create->isVisible());
        }
        create->click();
        ClientEditorView *editor = loadedEditor();
        ASSERT_TRUE(editor);
        const auto &loaded = std::get<ContactPageClientActionLoadedState>(editor->bloc().state());
        // A missing visitor id and an empty one count as the same here, so the extension's case
        // expects an empty string.
        EXPECT_EQ(loaded.client.googleClientId.value_or(QString()), c.visitor);
        const QList<QLineEdit *> fields = directionFields(editor);
        ASSERT_EQ(fields.size(), 1);
        EXPECT_EQ(fields[0]->text(), c.number);
        // The number is filled in but the name is still blank, and that is enough to block the
        // save.
        EXPECT_FALSE(editor->findChild<QPushButton *>(u"saveContact"_s)->isEnabled());
        if (!c.visitor.isEmpty())
            break;
        // One pop for the editor and one for the sheet, from depth 3 back to 1, so the next case
        // starts on the book alone.
        nav->pop();
        nav->pop();
        QTest::qWait(30);
        ASSERT_EQ(nav->depth(), 1);
    }

    // Saved: the editor and the sheet leave, and the number's caller data names the client.
    ClientEditorView *editor = qobject_cast<ClientEditorView *>(nav->topPage());
    ASSERT_TRUE(editor);
    auto *name = editor->findChild<QLineEdit *>(u"fullName"_s);
    name->setFocus();
    QTest::keyClicks(name, u"Petro Newman"_s);
    QTest::qWait(60);
    auto *save = editor->findChild<QPushButton *>(u"saveContact"_s);
    ASSERT_TRUE(save->isEnabled());
    save->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; }, 15000));
    const auto data = store.getTelephonyData(u"380931112233"_s);
    EXPECT_EQ(data->name, u"Petro Newman");
    EXPECT_TRUE(data->crmContactId.has_value());
    // The save adds the name and the contact id to the caller data and has to leave the visitor id
    // set at the start alone.
    EXPECT_EQ(data->clientId, u"GA1.2.77.88");
}

TEST_F(ContactBookViewTest, AFieldsMenuDeletesItsDirection)
{
    open();
    type(field("clientsSearch"), u"Ivan Five"_s);
    auto clients = rows<ClientRow>("clientsTab", "client_");
    ASSERT_EQ(clients.size(), 1);
    QTest::mouseClick(clients.first(), Qt::LeftButton, {}, QPoint(120, 20));
    QTest::qWait(20);
    clients.first()->actions()->findChild<QAbstractButton *>(u"clientEdit"_s)->click();
    ClientEditorView *editor = loadedEditor();
    ASSERT_TRUE(editor);
    QList<QLineEdit *> fields = directionFields(editor);
    ASSERT_EQ(fields.size(), 5);
    EXPECT_TRUE(editor->findChild<QLabel *>(u"limit_phone"_s));
    // No plain delete button beside the fields: each field has a three-dot menu whose one item
    // is "Delete".
    for (auto *button : editor->findChildren<QAbstractButton *>())
        EXPECT_NE(button->text(), u"Delete");
    // Cuts off the 10 characters of "direction_"; the field and its menu button share the id that
    // remains.
    const QString id = fields[1]->objectName().mid(10);
    auto *menuButton = editor->findChild<QToolButton *>(u"directionMenu_"_s + id);
    ASSERT_TRUE(menuButton);
    ASSERT_TRUE(menuButton->menu());
    ASSERT_EQ(menuButton->menu()->actions().size(), 1);
    QAction *remove = menuButton->menu()->actions().first();
    EXPECT_EQ(remove->text(), u"Delete");
    EXPECT_FALSE(remove->icon().isNull());
    saveScreenshot(window->window(), u"client_editor_menus"_s);
    // Triggers the action directly, so no popup menu has to be opened and closed.
    remove->trigger();
    // The field goes only after the editor has handled the event, so the count is polled: five
    // fields become four.
    ASSERT_TRUE(QTest::qWaitFor([&] { return directionFields(editor).size() == 4; }, 5000));
    QTest::qWait(40);
    // findChild also finds hidden widgets, so this proves that the field is gone and not just out
    // of sight.
    EXPECT_FALSE(editor->findChild<QWidget *>(u"direction_"_s + id));
    // The drafts are what the editor holds behind its fields, so the direction must have left them
    // too.
    for (const TextFieldData &draft : editor->drafts())
        EXPECT_NE(QString::number(draft.id), id);
    // Below the limit again: the add button returns.
    EXPECT_TRUE(editor->findChild<QPushButton *>(u"add_phone"_s));
    EXPECT_FALSE(editor->findChild<QLabel *>(u"limit_phone"_s));
}

TEST_F(ContactBookViewTest, TheClientCardsRoundButtonsAndTheRemovalOfAClient)
{
    open();
    // Searches for one client and opens its card by the avatar. Gives null when the search does
    // not end in exactly one row or another page is on top, so the tests assert the result.
    auto openCard = [&](const QString &search) -> QWidget * {
        type(field("clientsSearch"), search);
        auto clients = rows<ClientRow>("clientsTab", "client_");
        if (clients.size() != 1)
            return nullptr;
        clients.first()->entry()->findChild<QAbstractButton *>(u"avatar"_s)->click();
        QTest::qWait(40);
        return nav->topRouteName() == u"ContactPageClientView" ? nav->topPage() : nullptr;
    };
    // Only e-mail: message and call answer that there is no number.
    QWidget *card = openCard(u"Sofiia Mail"_s);
    ASSERT_TRUE(card);
    // The card uses no ordinary push buttons; the round ones are found as abstract buttons.
    EXPECT_TRUE(card->findChildren<QPushButton *>().isEmpty());
    auto *call = card->findChild<QAbstractButton *>(u"clientCall"_s);
    auto *message = card->findChild<QAbstractButton *>(u"clientMessage"_s);
    auto *insight = card->findChild<QAbstractButton *>(u"clientInsight"_s);
    ASSERT_TRUE(call && message && insight);
    EXPECT_EQ(call->size(), QSize(42, 42));
    EXPECT_EQ(call->toolTip(), u"Contact has no number");
    EXPECT_EQ(message->toolTip(), u"Contact has no number");
    EXPECT_EQ(insight->toolTip(), u"No vantrel info");
    pointerEnters(call);
    EXPECT_EQ(line.callsNear, 0) << "no number, no call to ready";
    // The button stays clickable without a number and answers with an alert, and no call may come
    // of it.
    call->click();
    QTest::qWait(30);
    EXPECT_EQ(snackText(), u"Contact has no number");
    EXPECT_EQ(voip->state().calls->size(), 0u);
    nav->pop();
    QTest::qWait(30);

    card = openCard(u"Maria Tone"_s);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->findChild<QAbstractButton *>(u"clientCall"_s)->toolTip(), u"Call");
    // Pointing at the call button readies the call's media; nothing is dialled.
    pointerEnters(card->findChild<QAbstractButton *>(u"clientCall"_s));
    // The first card added nothing to the counter, so one is the total for both.
    EXPECT_EQ(line.callsNear, 1);
    EXPECT_FALSE(line.ops.join(u' ').contains(u"callTo"));
    EXPECT_EQ(card->findChild<QAbstractButton *>(u"clientMessage"_s)->toolTip(), u"Send SMS");
    // The menu stands at the end of the top bar.
    auto *menuButton = card->findChild<QAbstractButton *>(u"clientMenu"_s);
    ASSERT_TRUE(menuButton);
    EXPECT_EQ(menuButton->parentWidget()->objectName(), u"simplePageBar");
    saveScreenshot(window->window(), u"client_card_buttons"_s);
    menuButton->click();
    QTest::qWait(40);
    auto *menu = card->findChild<QMenu *>(u"clientMenuPopup"_s);
    ASSERT_TRUE(menu && menu->isVisible());
    QAction *remove = nullptr;
    // Found by its object name, so neither the order nor the wording of the menu matters.
    for (QAction *a : menu->actions())
        if (a->objectName() == u"removeContact")
            remove = a;
    ASSERT_TRUE(remove);
    // The popup is hidden first and the action triggered by hand, so no open menu lies over the
    // dialog.
    menu->hide();
    remove->trigger();
    QTest::qWait(40);
    // Looked for from the window down and not in the card.
    auto *dialog = window->window()->findChild<QWidget *>(u"deleteContactDialog"_s);
    ASSERT_TRUE(dialog && dialog->isVisible());
    saveScreenshot(window->window(), u"client_card_delete_dialog"_s);
    // "No" keeps the client and the card.
    dialog->findChild<QAbstractButton *>(u"deleteContactNo"_s)->click();
    QTest::qWait(60);
    flushDeletes();
    EXPECT_FALSE(window->window()->findChild<QWidget *>(u"deleteContactDialog"_s));
    EXPECT_EQ(nav->topRouteName(), u"ContactPageClientView");
    // The same action can be used again because "No" left the card and its menu in place.
    remove->trigger();
    QTest::qWait(40);
    dialog = window->window()->findChild<QWidget *>(u"deleteContactDialog"_s);
    ASSERT_TRUE(dialog);
    dialog->findChild<QAbstractButton *>(u"deleteContactYes"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; }, 5000));
    int status = 0;
    // The card may leave before the service has finished the removal, so the service is polled
    // until it answers 404 for client 2.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            storedClient(2, &status);
            return status == 404;
        },
        15000));
    waitIdle();
    for (auto *row : rows<ClientRow>("clientsTab", "client_"))
        EXPECT_NE(row->objectName(), u"client_2");
}

TEST_F(ContactBookViewTest, TheCardAndThePickerNarrowWideAndInUkrainian)
{
    for (const int width : {320, 600}) {
        open(width);
        type(field("clientsSearch"), u"Andriy Far"_s);
        auto clients = rows<ClientRow>("clientsTab", "client_");
        ASSERT_FALSE(clients.isEmpty());
        // The search field alone takes the row up to its limit.
        EXPECT_GE(field("clientsSearch")->width(), qMin(260, width - 40));
        // Pressed with the pointer, which then rests on the card's body, not on its bar.
        QTest::mouseClick(clients.first()->entry()->findChild<QAbstractButton *>(u"avatar"_s),
                          Qt::LeftButton);
        QTest::qWait(40);
        // Moves the pointer off the avatar's old place, half way across and 600 pixels down.
        QTest::mouseMove(nav->topPage(), QPoint(width / 2, 600));
        // The right edge of every visible button is mapped to window coordinates, so nested
        // layouts count as well. A failure names the button.
        for (auto *button : nav->topPage()->findChildren<QAbstractButton *>())
            if (button->isVisible())
                EXPECT_LE(button->mapTo(window->window(), QPoint(button->width(), 0)).x(), width)
                    << button->objectName().toStdString();
        saveScreenshot(window->window(), u"client_card_"_s + QString::number(width));
        delete std::exchange(nav, nullptr);
        flushDeletes();
    }
    MarkedLanguage uk(u"uk"_s);
    open(320);
    type(field("clientsSearch"), u"Andriy Far"_s);
    rows<ClientRow>("clientsTab", "client_").first()->entry()->findChild<QAbstractButton *>(u"avatar"_s)->click();
    QTest::qWait(40);
    // Besides numbers and names, a client's e-mail addresses and links are data and stay
    // untranslated.
    const QList<QRegularExpression> outside{QRegularExpression(u".*\\d{3,}.*"_s),
                                            QRegularExpression(u"[A-Z][a-z]+( [A-Z][a-z.]+)*"_s),
                                            QRegularExpression(u".*@.*|https?://.*"_s)};
    EXPECT_EQ(untranslatedTexts(window->window(), outside), QStringList());
    saveScreenshot(window->window(), u"client_card_uk_320"_s);
    // The card is closed first, so the sheet opens over the book and the text check sees the
    // sheet's own labels.
    nav->pop();
    QTest::qWait(30);
    openCallerContactEntry(view, deps(), u"380931112233"_s, std::nullopt);
    QTest::qWait(30);
    EXPECT_EQ(untranslatedTexts(window->window(), outside), QStringList());
    saveScreenshot(window->window(), u"caller_entry_sheet_uk_320"_s);
    nav->topPage()->findChild<QAbstractButton *>(u"addToExisting"_s)->click();
    QTest::qWait(30);
    // waitIdle() has to follow the picker's own bloc; the one of the book below has long been
    // idle.
    view = nav->topPage()->findChild<ContactBookView *>(u"clientPicker"_s);
    ASSERT_TRUE(view);
    waitIdle();
    saveScreenshot(window->window(), u"client_picker_uk_320"_s);
}
