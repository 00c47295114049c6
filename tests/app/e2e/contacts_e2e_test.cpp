// The contact book on the real application's window: a client found, opened in the editor,
// renamed and saved into the service's mini-CRM; a number of the call history made a new client
// or added to a client picked in the book; a client removed from its card; a call handed to an
// employee picked in the call screen's transfer picker.
#include "app_e2e_fixture.h"

#include "call/call_view.h"
#include "call_session.h"

#include "call_history/call_history_view.h"
#include "call_history_repository/call_history_repository.h"
#include "contact_book/client_editor_view.h"
#include "contact_book/contact_book_bloc.h"
#include "contact_book/contact_book_repository.h"
#include "contact_book/contact_book_view.h"
#include "contact_book/contact_entries.h"
#include "contact_book/contact_book_widgets.h"
#include "core/core_navigation_menu.h"
#include "power_dialer/power_dialer_view.h"
#include "seeded_user.h"
#include "user_repository/user_repository.h"

#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScrollArea>

namespace {

// The client the test looks for, as the sandbox seeds it.
const QString kClient = QStringLiteral("Maria Tone");
constexpr qint64 kClientId = 2;
// The client's new name, and the name of a client made from the call history.
const QString kRenamed = QStringLiteral("Maria Tone-Koval");
const QString kNewClient = QStringLiteral("Petro Newman");

// Where the contact book and the client editor put their controls in a 400 x 710 window, and
// how they look, taken from the same views over this sandbox in this process.
struct ContactsMap
{
    QPoint bookTab, search, row, edit, save;
    // The list of clients (without the bars above it, which the account's options change).
    QRect listArea;
    QImage unsearched, list, editor;
    // The call history's way to a new client.
    QPoint historyTab, historyRow, createContact, newSave;
    QImage newEditor;
    // The editor's name field, renamed and with a new client's name.
    FieldLook renamed, newName;
    // The way to remove the found client: its avatar opens the card, whose menu offers the
    // removal, confirmed by the question's "Yes".
    QPoint avatar, cardMenu, removeYes;
    QImage card, removeQuestion;
    // The call history's way to add its number to an existing client: the entry's action, the
    // picker's search, the found client's add button and the editor's save.
    QPoint addToExisting, pickerSearch, pickerAdd, addSave;
};

class ContactsEndToEnd : public AppEndToEnd
{
protected:
    // With removal, the way from the found client's card to its removal instead of the editor.
    void mapContacts(ContactsMap &map, bool removal = false)
    {
        User user;
        auto registry = signedInRegistry(user);
        UserRepository &users = *registry->get<UserRepository>();
        ContactBookRepository &book = *registry->get<ContactBookRepository>();
        CoreNotificationsView::fadeInMs = 0;
        CoreState start = signedInCoreState();
        FakeCore core(start);
        FakeVoIP voip{VoIPState{}};
        StageWindow stage;
        QWidget &window = stage.window;
        Navigator *navigator = stage.navigator;
        auto *page = new CorePage(core, voip, {});
        // The account may use the power dialer: its panel takes its height above the tab.
        auto *panel = new QWidget;
        panel->setFixedHeight(PowerDialerView::barHeight);
        page->setPowerDialerPanel(panel);
        QPointer<ContactBookView> view;
        page->setTabBuilder(CoreNavigationMenu::contactBook, [&](QWidget *) -> QWidget * {
            CallContext context;
            context.mainPage = page;
            view = new ContactBookView(users, book, context, ContactBookMode::fullContactBook);
            return view;
        });
        navigator->push(page, QStringLiteral("/core"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
        auto centre = [&window](QWidget *w) { return w->mapTo(&window, w->rect().center()); };
        map.bookTab = centre(page->navigationBar()->tab(CoreNavigationMenu::contactBook));
        CoreState shown = core.state();
        shown.navigationIndex = CoreNavigationMenu::contactBook;
        core.push(shown);
        auto settled = [&] {
            return view && view->bloc().runningHandlers() == 0 && view->bloc().loaded();
        };
        ASSERT_TRUE(waitFor(settled, 20000))
            << "view " << bool(view) << " state "
            << (view ? int(view->bloc().state().index()) : -1) << " "
            << (view && std::holds_alternative<ContactBookErrorState>(view->bloc().state())
                    ? std::get<ContactBookErrorState>(view->bloc().state()).message.toStdString()
                    : std::string());
        QTest::qWait(100);
        auto *search = view->findChild<QLineEdit *>(QStringLiteral("clientsSearch"));
        ASSERT_TRUE(search);
        map.search = centre(search);
        auto *area = view->findChild<QWidget *>(QStringLiteral("clientsTab"))->findChild<QScrollArea *>();
        map.listArea = QRect(area->mapTo(&window, QPoint()), area->size());
        map.unsearched = window.grab().toImage().copy(map.listArea);
        search->setFocus();
        QTest::keyClicks(search, kClient);
        ASSERT_TRUE(waitFor([&] {
            return settled() && view->bloc().loaded()->contactBook.clientsData.clients.size() == 1;
        }, 20000));
        QTest::qWait(100);
        const auto rows = area->widget()->findChildren<ClientRow *>();
        ASSERT_EQ(rows.size(), 1);
        ASSERT_EQ(rows.first()->entry()->title(), kClient);
        map.row = rows.first()->mapTo(&window, QPoint(120, 20));
        map.list = window.grab().toImage().copy(map.listArea);
        if (removal) {
            auto *avatar = rows.first()->entry()->findChild<QAbstractButton *>(QStringLiteral("avatar"));
            ASSERT_TRUE(avatar);
            map.avatar = centre(avatar);
            avatar->click();
            ASSERT_TRUE(waitFor([&] { return navigator->topRouteName() == u"ContactPageClientView"; }, 5000));
            QTest::qWait(100);
            QWidget *card = navigator->topPage();
            auto *menuButton = card->findChild<QAbstractButton *>(QStringLiteral("clientMenu"));
            ASSERT_TRUE(menuButton);
            map.cardMenu = centre(menuButton);
            map.card = window.grab().toImage();
            auto *menu = card->findChild<QMenu *>(QStringLiteral("clientMenuPopup"));
            ASSERT_TRUE(menu);
            // The application is driven with the keyboard there: the second entry.
            ASSERT_GE(menu->actions().size(), 2);
            ASSERT_EQ(menu->actions()[1]->objectName(), u"removeContact");
            menu->actions()[1]->trigger();
            QTest::qWait(100);
            auto *yes = window.findChild<QWidget *>(QStringLiteral("deleteContactYes"));
            ASSERT_TRUE(yes && yes->isVisible());
            map.removeYes = centre(yes);
            map.removeQuestion = window.grab().toImage();
            displayMetrics->setWindow(nullptr);
            delete navigator;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTest::qWait(200);
            return;
        }
        QTest::mouseClick(rows.first(), Qt::LeftButton, {}, QPoint(120, 20));
        QTest::qWait(100);
        auto *edit = rows.first()->actions()->findChild<QAbstractButton *>(QStringLiteral("clientEdit"));
        ASSERT_TRUE(edit);
        map.edit = centre(edit);
        edit->click();
        ClientEditorView *editor = nullptr;
        ASSERT_TRUE(waitFor([&] {
            editor = qobject_cast<ClientEditorView *>(navigator->topPage());
            return editor && editor->bloc().runningHandlers() == 0
                   && std::holds_alternative<ContactPageClientActionLoadedState>(editor->bloc().state());
        }, 20000));
        QTest::qWait(100);
        map.save = centre(editor->findChild<QPushButton *>(QStringLiteral("saveContact")));
        map.editor = window.grab().toImage();
        map.renamed = lookOf(window, editor->findChild<QLineEdit *>(QStringLiteral("fullName")), kRenamed);
        displayMetrics->setWindow(nullptr);
        delete navigator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(200);
    }

    // The call history's entry of the recorded call (+380 99 123 4567), its "Create new contact"
    // action and the editor it opens, the way the main page wires them; with addToExisting, its
    // "Add to existing" action, the client picker and the editor adding the number instead.
    void mapHistory(ContactsMap &map, bool addToExisting = false)
    {
        User user;
        auto registry = signedInRegistry(user);
        registry->settings()->setDefaultSettings();
        UserRepository &users = *registry->get<UserRepository>();
        CallHistoryRepository &calls = *registry->get<CallHistoryRepository>();
        ContactBookRepository &book = *registry->get<ContactBookRepository>();
        CoreState start = signedInCoreState();
        FakeCore core(start);
        FakeVoIP voip{VoIPState{}};
        StageWindow stage;
        QWidget &window = stage.window;
        Navigator *navigator = stage.navigator;
        auto *page = new CorePage(core, voip, {});
        auto *panel = new QWidget;
        panel->setFixedHeight(PowerDialerView::barHeight);
        page->setPowerDialerPanel(panel);
        CallHistoryHooks hooks;
        hooks.openContact = [&](QWidget *from, const QString &entry, const QString &name,
                                std::optional<qint64>, std::function<void()>) {
            ClientEditorArgs args;
            args.templateClient = Client::newClientFromTemplate(
                ClientContact::makeNew(ClientContactType::phone, entry), name, QString(), 4242);
            args.isDisabledSaveBtn = true;
            Navigator::of(from)->push(new ClientEditorView(book, args));
        };
        hooks.openAddToExisting = [&](QWidget *from, const QString &entry, std::function<void()>) {
            ContactEntryDeps deps;
            deps.users = &users;
            deps.book = &book;
            deps.call.mainPage = page;
            openAddToExistingSheet(from, deps, entry);
        };
        QPointer<QWidget> history;
        page->setTabBuilder(CoreNavigationMenu::callHistory, [&](QWidget *) -> QWidget * {
            history = new CallHistoryView(calls, users, nullptr, hooks);
            return history;
        });
        navigator->push(page, QStringLiteral("/core"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
        auto centre = [&window](QWidget *w) { return w->mapTo(&window, w->rect().center()); };
        map.historyTab = centre(page->navigationBar()->tab(CoreNavigationMenu::callHistory));
        CoreState shown = core.state();
        shown.navigationIndex = CoreNavigationMenu::callHistory;
        core.push(shown);
        QWidget *row = nullptr;
        ASSERT_TRUE(waitFor([&] {
            row = nullptr;
            if (history)
                for (auto *label : history->findChildren<QLabel *>())
                    if (label->isVisible() && label->text() == u"+380 99 123 4567")
                        for (QWidget *w = label; w && !row; w = w->parentWidget())
                            if (w->objectName() == u"callHistoryRow")
                                row = w;
            return row != nullptr;
        }, 20000)) << "history " << bool(history) << " " << [&] {
            QStringList texts;
            if (history)
                for (auto *label : history->findChildren<QLabel *>())
                    texts << label->text();
            return texts.join(u" | ").toStdString();
        }();
        QTest::qWait(200);
        map.historyRow = row->mapTo(&window, QPoint(row->width() / 2, 20));
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, 20));
        QTest::qWait(200);
        if (addToExisting) {
            QWidget *add = row->findChild<QWidget *>(QStringLiteral("menuAddToExisting"));
            ASSERT_TRUE(add);
            map.addToExisting = centre(add);
            QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
            QTest::qWait(200);
            auto *picker = navigator->topPage()->findChild<ContactBookView *>(QStringLiteral("clientPicker"));
            ASSERT_TRUE(picker);
            ASSERT_TRUE(waitFor([&] {
                return picker->bloc().runningHandlers() == 0 && picker->bloc().loaded();
            }, 20000));
            QTest::qWait(100);
            auto *search = picker->findChild<QLineEdit *>(QStringLiteral("clientsSearch"));
            ASSERT_TRUE(search);
            map.pickerSearch = centre(search);
            search->setFocus();
            QTest::keyClicks(search, kClient);
            ASSERT_TRUE(waitFor([&] {
                const auto *loaded = picker->bloc().loaded();
                return picker->bloc().runningHandlers() == 0 && loaded
                       && loaded->contactBook.clientsData.clients.size() == 1;
            }, 20000));
            QTest::qWait(200);
            QWidget *button = nullptr;
            for (auto *b : picker->findChildren<QWidget *>(QStringLiteral("tileAddButton")))
                if (b->isVisible())
                    button = b;
            ASSERT_TRUE(button);
            map.pickerAdd = centre(button);
            QTest::mouseClick(button, Qt::LeftButton);
            ClientEditorView *editor = nullptr;
            ASSERT_TRUE(waitFor([&] {
                editor = qobject_cast<ClientEditorView *>(navigator->topPage());
                return editor && editor->bloc().runningHandlers() == 0
                       && std::holds_alternative<ContactPageClientActionLoadedState>(editor->bloc().state());
            }, 20000));
            QTest::qWait(100);
            map.addSave = centre(editor->findChild<QPushButton *>(QStringLiteral("saveContact")));
            displayMetrics->setWindow(nullptr);
            delete navigator;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTest::qWait(200);
            return;
        }
        QWidget *create = row->findChild<QWidget *>(QStringLiteral("menuCreateContact"));
        ASSERT_TRUE(create);
        map.createContact = centre(create);
        QTest::mouseClick(create, Qt::LeftButton, {}, create->rect().center());
        ClientEditorView *editor = nullptr;
        ASSERT_TRUE(waitFor([&] {
            editor = qobject_cast<ClientEditorView *>(navigator->topPage());
            return editor && editor->bloc().runningHandlers() == 0
                   && std::holds_alternative<ContactPageClientActionLoadedState>(editor->bloc().state());
        }, 20000));
        QTest::qWait(100);
        EXPECT_EQ(editor->findChild<QLineEdit *>(QStringLiteral("fullName"))->text(), QString());
        map.newSave = centre(editor->findChild<QPushButton *>(QStringLiteral("saveContact")));
        map.newEditor = window.grab().toImage();
        map.newName = lookOf(window, editor->findChild<QLineEdit *>(QStringLiteral("fullName")), kNewClient);
        displayMetrics->setWindow(nullptr);
        delete navigator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(200);
    }

    // The sandbox learns of a call of the signed-in line.
    void recordCall(const QString &number)
    {
        SandboxHttpRequest request;
        request.method = "POST";
        request.path = QStringLiteral("/control/calls/record");
        request.body = QByteArray::fromStdString(
            nlohmann::ordered_json{{"sip", "alpha_101"},
                                   {"number", number.toStdString()},
                                   {"direction", "out"},
                                   {"disposition", "ANSWERED"},
                                   {"billsec", 7}}
                .dump());
        ASSERT_EQ(sandbox->api().control("POST", request.path)(request).status, 200);
    }

    // The stored client as the service shows it (and the status of that answer).
    nlohmann::ordered_json storedClient(qint64 id, int *status = nullptr) const
    {
        SandboxHttpRequest request;
        request.method = "GET";
        request.path = QStringLiteral("/control/mini-crm/contact");
        request.query.addQueryItem(QStringLiteral("id"), QString::number(id));
        const auto response = sandbox->api().control("GET", request.path)(request);
        if (status)
            *status = response.status;
        return nlohmann::ordered_json::parse(response.body.toStdString(), nullptr, false);
    }

    // How many times the mini-CRM was asked for clients with this search text.
    int clientSearches(const QString &search) const
    {
        int n = 0;
        for (const auto &r : sandbox->api().requests())
            n += r.method == "GET" && r.path == u"/mini-crm/api/contacts"
                 && r.query.queryItemValue(QStringLiteral("search"), QUrl::FullyDecoded) == search;
        return n;
    }

    // The client's name typed into the search field at `at` until the mini-CRM is asked for it.
    void typeSearch(const QString &window, QPoint at)
    {
        ASSERT_TRUE(typeInto(window, at, kClient, [&] { return clientSearches(kClient) >= 1; }))
            << appLog().toStdString();
    }

    // The main page's contact book, searched for the client until the window shows it found.
    void searchClient(const QString &window, const ContactsMap &contacts)
    {
        x.click(window, contacts.bookTab);
        ASSERT_TRUE(waitFor([&] {
            for (const auto &r : sandbox->api().requests())
                if (r.method == "GET" && r.path == u"/mini-crm/api/contacts")
                    return true;
            return false;
        }, 30000)) << appLog().toStdString();
        ASSERT_NO_FATAL_FAILURE(typeSearch(window, contacts.search));
        ASSERT_TRUE(waitForPicture(window, [&](const QImage &shot) {
            return shareLike(shot.copy(contacts.listArea), contacts.unsearched, contacts.list) > 0.8;
        }, QStringLiteral("contacts_found"), 30000));
    }
};

TEST_F(ContactsEndToEnd, AClientFoundInTheBookIsRenamedInTheEditorAndTheServiceKeepsTheName)
{
    ASSERT_NO_FATAL_FAILURE(preconditions());
    PageMap map;
    ASSERT_NO_FATAL_FAILURE(mapAll(map));
    ContactsMap contacts;
    ASSERT_NO_FATAL_FAILURE(mapContacts(contacts));
    sandbox->api().clearRequests();
    ASSERT_EQ(storedClient(kClientId)["fullName"], kClient.toStdString());

    QString window;
    const int before = registers();
    ASSERT_NO_FATAL_FAILURE(signIn(map, window));
    ASSERT_TRUE(waitFor([&] { return registers() > before; }, 30000)) << appLog().toStdString();
    ASSERT_TRUE(waitForPage(window, map.mainPage, QStringLiteral("contacts_main_page"), true));

    x.click(window, contacts.bookTab);
    ASSERT_TRUE(waitFor([&] {
        for (const auto &r : sandbox->api().requests())
            if (r.method == "GET" && r.path == u"/mini-crm/api/contacts")
                return true;
        return false;
    }, 30000)) << appLog().toStdString();
    // A search, after the typing delay, with the whole name.
    ASSERT_NO_FATAL_FAILURE(typeSearch(window, contacts.search));
    x.grab(window).save(shotPath(QStringLiteral("e2e_contacts_typed")));
    ASSERT_TRUE(waitForPicture(window, [&](const QImage &shot) {
        // Where the whole list and the found client differ, the window shows the found one.
        return shareLike(shot.copy(contacts.listArea), contacts.unsearched, contacts.list) > 0.8;
    }, QStringLiteral("contacts_found"), 20000));

    x.click(window, contacts.row);
    QTest::qWait(600);
    x.click(window, contacts.edit);
    ASSERT_TRUE(waitFor([&] {
        for (const auto &r : sandbox->api().requests())
            if (r.method == "GET" && r.path == u"/mini-crm/api/contacts/" + QString::number(kClientId))
                return true;
        return false;
    }, 20000)) << appLog().toStdString();
    ASSERT_TRUE(waitForPage(window, contacts.editor, QStringLiteral("contacts_editor")));

    // The name: the whole text replaced from the keyboard.
    ASSERT_TRUE(typeInto(window, contacts.renamed, kRenamed));
    x.grab(window).save(shotPath(QStringLiteral("e2e_contacts_renamed")));
    x.click(window, contacts.save);

    ASSERT_TRUE(waitFor([&] {
        for (const auto &r : sandbox->api().requests())
            if (r.method == "PUT" && r.path == u"/mini-crm/api/contacts/" + QString::number(kClientId))
                return true;
        return false;
    }, 20000)) << appLog().toStdString();
    const qsizetype saveAt = sandbox->api().requests().size();
    const auto stored = storedClient(kClientId);
    EXPECT_EQ(stored["fullName"], kRenamed.toStdString());
    // The directions the client had stay as they were.
    EXPECT_EQ(stored["contactDirections"].size(), 1u);
    // The editor leaves, and the book loads its clients again to show the new name.
    EXPECT_TRUE(waitForPicture(window, [&](const QImage &shot) {
        return pictureSimilarity(shot, contacts.editor) < kSamePage;
    }, QStringLiteral("contacts_saved"), 20000));
    EXPECT_TRUE(waitFor([&] {
        const auto requests = sandbox->api().requests();
        for (qsizetype i = saveAt; i < requests.size(); ++i)
            if (requests[i].method == "GET" && requests[i].path == u"/mini-crm/api/contacts")
                return true;
        return false;
    }, 20000));
    QTest::qWait(1500);
    x.grab(window).save(shotPath(QStringLiteral("e2e_contacts_reloaded")));
}

TEST_F(ContactsEndToEnd, ANumberOfTheCallHistoryBecomesANewClientThroughTheEditor)
{
    ASSERT_NO_FATAL_FAILURE(preconditions());
    const QString number = QStringLiteral("380991234567");
    ASSERT_NO_FATAL_FAILURE(recordCall(number));
    PageMap map;
    ASSERT_NO_FATAL_FAILURE(mapAll(map));
    ContactsMap contacts;
    ASSERT_NO_FATAL_FAILURE(mapHistory(contacts));
    sandbox->api().clearRequests();

    QString window;
    const int before = registers();
    ASSERT_NO_FATAL_FAILURE(signIn(map, window));
    ASSERT_TRUE(waitFor([&] { return registers() > before; }, 30000)) << appLog().toStdString();
    ASSERT_TRUE(waitForPage(window, map.mainPage, QStringLiteral("history_main_page"), true));

    x.click(window, contacts.historyTab);
    ASSERT_TRUE(waitFor([&] {
        for (const auto &r : sandbox->api().requests())
            if (r.path == u"/calls/list")
                return true;
        return false;
    }, 30000)) << appLog().toStdString();
    // On a loaded machine a click can land while the tab or the row's actions are still coming
    // in: the steps are taken again until the editor shows (a row clicked twice closes, so a
    // lost step costs one more round).
    bool editorOpen = false;
    for (int attempt = 0; attempt < 4 && !editorOpen; ++attempt) {
        QTest::qWait(1500);
        x.click(window, contacts.historyRow);
        QTest::qWait(600);
        x.click(window, contacts.createContact);
        editorOpen = waitFor([&] {
            return pictureSimilarity(x.grab(window), contacts.newEditor) >= kSamePage;
        }, 10000);
        if (!editorOpen)
            x.click(window, contacts.historyTab);
    }
    ASSERT_TRUE(waitForPage(window, contacts.newEditor, QStringLiteral("history_new_client")));

    // A name of two valid letters or more enables the save.
    ASSERT_TRUE(typeInto(window, contacts.newName, kNewClient));
    x.grab(window).save(shotPath(QStringLiteral("e2e_history_new_client_named")));
    x.click(window, contacts.newSave);
    ASSERT_TRUE(waitFor([&] {
        for (const auto &r : sandbox->api().requests())
            if (r.method == "POST" && r.path == u"/mini-crm/api/contacts")
                return true;
        return false;
    }, 20000)) << appLog().toStdString();
    nlohmann::ordered_json body;
    for (const auto &r : sandbox->api().requests())
        if (r.method == "POST" && r.path == u"/mini-crm/api/contacts")
            body = nlohmann::ordered_json::parse(r.body.toStdString());
    EXPECT_EQ(body["fullName"], kNewClient.toStdString());
    ASSERT_EQ(body["contactDirections"].size(), 1u);
    EXPECT_EQ(body["contactDirections"][0]["value"], number.toStdString());
    EXPECT_EQ(body["contactDirections"][0]["type"], "phone");
    EXPECT_EQ(body["contactDirections"][0]["name"], "work");
    EXPECT_EQ(body["projectId"], 4242);
    // The editor leaves over the history.
    EXPECT_TRUE(waitForPicture(window, [&](const QImage &shot) {
        return pictureSimilarity(shot, contacts.newEditor) < kSamePage;
    }, QStringLiteral("history_new_client_saved"), 20000));
}

TEST_F(ContactsEndToEnd, ANumberOfTheCallHistoryIsAddedToAClientPickedInTheBook)
{
    ASSERT_NO_FATAL_FAILURE(preconditions());
    const QString number = QStringLiteral("380991234567");
    ASSERT_NO_FATAL_FAILURE(recordCall(number));
    PageMap map;
    ASSERT_NO_FATAL_FAILURE(mapAll(map));
    ContactsMap contacts;
    ASSERT_NO_FATAL_FAILURE(mapHistory(contacts, true));
    sandbox->api().clearRequests();
    ASSERT_EQ(storedClient(kClientId)["contactDirections"].size(), 1u);

    QString window;
    const int before = registers();
    ASSERT_NO_FATAL_FAILURE(signIn(map, window));
    ASSERT_TRUE(waitFor([&] { return registers() > before; }, 30000)) << appLog().toStdString();
    ASSERT_TRUE(waitForPage(window, map.mainPage, QStringLiteral("add_main_page"), true));

    // The sign-in itself lists the calls and the clients: only a list of clients asked for
    // after the key proves the picker open. On a loaded machine a click can land while the tab
    // or the row's actions are still coming in, so the steps are taken again until it opens.
    const auto clientLists = [&] {
        int n = 0;
        for (const auto &r : sandbox->api().requests())
            n += r.method == "GET" && r.path == u"/mini-crm/api/contacts";
        return n;
    };
    int listsBefore = clientLists();
    for (int settle = 0; settle < 10; ++settle) { // the sign-in's own lists come in first
        QTest::qWait(500);
        const int n = std::exchange(listsBefore, clientLists());
        if (n == listsBefore)
            break;
    }
    bool pickerOpen = false;
    for (int attempt = 0; attempt < 4 && !pickerOpen; ++attempt) {
        x.click(window, contacts.historyTab);
        QTest::qWait(1500);
        x.click(window, contacts.historyRow);
        QTest::qWait(600);
        x.click(window, contacts.addToExisting);
        pickerOpen = waitFor([&] { return clientLists() > listsBefore; }, 10000);
    }
    ASSERT_TRUE(pickerOpen) << appLog().toStdString();
    QTest::qWait(1000);
    x.grab(window).save(shotPath(QStringLiteral("e2e_add_picker")));
    // The sheet may still be sliding in when its field is clicked.
    ASSERT_NO_FATAL_FAILURE(typeSearch(window, contacts.pickerSearch));
    QTest::qWait(1500);
    x.grab(window).save(shotPath(QStringLiteral("e2e_add_picker_found")));
    x.click(window, contacts.pickerAdd);
    ASSERT_TRUE(waitFor([&] {
        for (const auto &r : sandbox->api().requests())
            if (r.method == "GET" && r.path == u"/mini-crm/api/contacts/" + QString::number(kClientId))
                return true;
        return false;
    }, 20000)) << appLog().toStdString();
    QTest::qWait(1500);
    x.grab(window).save(shotPath(QStringLiteral("e2e_add_editor")));
    x.click(window, contacts.addSave);
    ASSERT_TRUE(waitFor([&] {
        for (const auto &r : sandbox->api().requests())
            if (r.method == "PUT" && r.path == u"/mini-crm/api/contacts/" + QString::number(kClientId))
                return true;
        return false;
    }, 20000)) << appLog().toStdString();
    const auto stored = storedClient(kClientId);
    EXPECT_EQ(stored["fullName"], kClient.toStdString());
    ASSERT_EQ(stored["contactDirections"].size(), 2u);
    EXPECT_EQ(stored["contactDirections"][1]["value"], number.toStdString());
    EXPECT_EQ(stored["contactDirections"][1]["type"], "phone");
    // The editor and the picker leave: the main page is back.
    EXPECT_TRUE(waitForPicture(window, [&](const QImage &shot) {
        return pictureSimilarity(mainFrame(shot), mainFrame(map.mainPage)) >= kSamePage;
    }, QStringLiteral("add_saved"), 20000));
}

TEST_F(ContactsEndToEnd, AClientRemovedFromItsCardIsGoneFromTheService)
{
    ASSERT_NO_FATAL_FAILURE(preconditions());
    PageMap map;
    ASSERT_NO_FATAL_FAILURE(mapAll(map));
    ContactsMap contacts;
    ASSERT_NO_FATAL_FAILURE(mapContacts(contacts, true));
    sandbox->api().clearRequests();
    int status = 0;
    storedClient(kClientId, &status);
    ASSERT_EQ(status, 200);

    QString window;
    const int before = registers();
    ASSERT_NO_FATAL_FAILURE(signIn(map, window));
    ASSERT_TRUE(waitFor([&] { return registers() > before; }, 30000)) << appLog().toStdString();
    ASSERT_TRUE(waitForPage(window, map.mainPage, QStringLiteral("remove_main_page"), true));
    ASSERT_NO_FATAL_FAILURE(searchClient(window, contacts));

    x.click(window, contacts.avatar);
    ASSERT_TRUE(waitForPage(window, contacts.card, QStringLiteral("contacts_card")));
    x.click(window, contacts.cardMenu);
    QTest::qWait(500);
    // The menu has the keyboard: the second entry, "Remove contact".
    (void)x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down")});
    (void)x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down")});
    (void)x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitForPage(window, contacts.removeQuestion, QStringLiteral("contacts_remove_question")));
    // Nothing is removed before the answer.
    storedClient(kClientId, &status);
    EXPECT_EQ(status, 200);
    x.click(window, contacts.removeYes);

    ASSERT_TRUE(waitFor([&] {
        for (const auto &r : sandbox->api().requests())
            if (r.method == "DELETE"
                && r.path == u"/mini-crm/api/contacts/" + QString::number(kClientId))
                return true;
        return false;
    }, 20000)) << appLog().toStdString();
    storedClient(kClientId, &status);
    EXPECT_EQ(status, 404);
    // The card and the question leave: the main page with the contact book is back.
    EXPECT_TRUE(waitForPicture(window, [&](const QImage &shot) {
        return pictureSimilarity(shot, contacts.card) < kSamePage
               && pictureSimilarity(shot, contacts.removeQuestion) < kSamePage
               && pictureSimilarity(mainFrame(shot), mainFrame(map.mainPage)) >= kSamePage;
    }, QStringLiteral("contacts_removed"), 20000));
}

// The far-end phone answers on the number of one employee and only rings on another's: a call
// to the first, handed on to the second with the contact book's transfer picker, makes the
// second ring.
const QString kTalking = QStringLiteral("380672223344");   // Maria Bondarenko, staff 602
const QString kTransferTo = QStringLiteral("380501112233"); // Andriy Kovalenko, staff 601

// Where the contact book's employees, the call screen's transfer key and the transfer picker put
// their controls, from the same views over a call that talks.
struct TransferMap
{
    QPoint bookTab, employeesTab, callEmployee, transferKey, transferTo;
};

class TransferEndToEnd : public ContactsEndToEnd
{
protected:
    QByteArray registrarUsers() const override
    {
        return AppEndToEnd::registrarUsers() + ' ' + kTalking.toUtf8() + ' '
               + kTransferTo.toUtf8();
    }

    void TearDown() override
    {
        if (HasFailure() && farEnd.state() != QProcess::NotRunning)
            std::cerr << farEnd.readAllStandardError().right(3000).toStdString() << std::endl;
        if (farEnd.state() != QProcess::NotRunning) {
            farEnd.terminate();
            if (!farEnd.waitForFinished(5000))
                farEnd.kill();
            farEnd.waitForFinished(5000);
        }
        ContactsEndToEnd::TearDown();
    }

    // The far end's calls as its command port reports them.
    nlohmann::json farCalls()
    {
        QNetworkAccessManager network;
        QNetworkRequest request{QUrl(farStatus)};
        request.setTransferTimeout(10000);
        QNetworkReply *reply = network.get(request);
        EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 12000));
        const auto parsed = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
        reply->deleteLater();
        if (!parsed.is_object())
            return nlohmann::json::array();
        lines = parsed.value("lines", nlohmann::json::array());
        return parsed.value("calls", nlohmann::json::array());
    }

    void startFarEnd()
    {
        farEnd.setProgram(QStringLiteral(TPX_FAREND_PROGRAM));
        farEnd.setArguments({QStringLiteral("--registrar"), kamailio.wssUrl().toString(),
                             QStringLiteral("--ca"), KamailioFixture::caDir() + u"/ca.pem",
                             QStringLiteral("--numbers"), kTalking + u',' + kTransferTo,
                             QStringLiteral("--silent"), kTransferTo,
                             QStringLiteral("--answer-after"), QStringLiteral("1000")});
        farEnd.start();
        ASSERT_TRUE(farEnd.waitForStarted(10000));
        ASSERT_TRUE(waitFor([this] { return farEnd.canReadLine(); }, 30000))
            << farEnd.readAllStandardError().toStdString();
        const auto ready = nlohmann::json::parse(farEnd.readLine().toStdString(), nullptr, false);
        ASSERT_TRUE(ready.is_object() && ready.value("command", 0) > 0);
        farStatus = u"http://127.0.0.1:" + QString::number(ready.value("command", 0))
                    + u"/phone/status";
        ASSERT_TRUE(waitFor([this] {
            farCalls();
            int registered = 0;
            for (const auto &line : lines)
                registered += line.value("registered", false);
            return registered == 2;
        }, 30000)) << "the far end did not register";
    }

    // The same views in this process, over the call state machine on a scripted line whose call
    // to the first employee is answered.
    void mapTransfer(TransferMap &map)
    {
        User user;
        auto registry = signedInRegistry(user);
        UserRepository &users = *registry->get<UserRepository>();
        ContactBookRepository &book = *registry->get<ContactBookRepository>();
        CallSession session;
        session.users->setUser(user);
        FakeLine line;
        FakeTimers timers;
        std::unique_ptr<VoIPBloc> voip = session.createVoip(line, timers);
        CoreNotificationsView::fadeInMs = 0;
        FakeCore core(signedInCoreState());
        StageWindow stage;
        QWidget &window = stage.window;
        Navigator *navigator = stage.navigator;
        auto *page = new CorePage(core, *voip, {});
        auto *panel = new QWidget;
        panel->setFixedHeight(PowerDialerView::barHeight);
        page->setPowerDialerPanel(panel);
        CallContext context;
        context.voip = voip.get();
        context.telephony = &session.store;
        context.mainPage = page;
        const CallContext base = context;
        context.contactPicker = [&users, &book, base](QWidget *parent, bool transfer) -> QWidget * {
            return new ContactBookView(users, book, base,
                                       transfer ? ContactBookMode::transferCall
                                                : ContactBookMode::newCall,
                                       {}, parent);
        };
        QPointer<ContactBookView> view;
        page->setTabBuilder(CoreNavigationMenu::contactBook, [&](QWidget *) -> QWidget * {
            view = new ContactBookView(users, book, context, ContactBookMode::fullContactBook);
            return view;
        });
        navigator->push(page, QStringLiteral("/core"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
        auto centre = [&window](QWidget *w) { return w->mapTo(&window, w->rect().center()); };
        map.bookTab = centre(page->navigationBar()->tab(CoreNavigationMenu::contactBook));
        CoreState shown = core.state();
        shown.navigationIndex = CoreNavigationMenu::contactBook;
        core.push(shown);
        ASSERT_TRUE(waitFor([&] {
            return view && view->bloc().runningHandlers() == 0 && view->bloc().loaded();
        }, 20000));
        QTest::qWait(100);
        auto *employees = view->findChild<QAbstractButton *>(QStringLiteral("contactBookTab1"));
        ASSERT_TRUE(employees);
        map.employeesTab = centre(employees);
        employees->click();
        QTest::qWait(100);
        auto *row = view->findChild<ContactRow *>(QStringLiteral("employee_602"));
        ASSERT_TRUE(row && row->isVisible());
        map.callEmployee = centre(row->button());

        // The call: placed by the row's button, rung and answered on the scripted line.
        QTest::mouseClick(row->button(), Qt::LeftButton);
        auto settle = [&] {
            for (int i = 0; i < 30; ++i)
                QCoreApplication::processEvents();
            QTest::qWaitFor([&] { return voip->runningHandlers() == 0; }, 2000);
        };
        settle();
        auto call = line.newCall(QStringLiteral("c1"), false, kTalking);
        line.notify(call, SipCallStateKind::Initiation);
        line.notify(call, SipCallStateKind::Connecting);
        settle();
        line.notify(call, SipCallStateKind::Progress, 0, SipOriginator::Remote, 180);
        settle();
        line.notify(call, SipCallStateKind::Accepted);
        line.notify(call, SipCallStateKind::Confirmed);
        settle();
        // A second of the call's ticker: the screen shows the call as it now is.
        timers.advance(1000, settle);
        settle();
        ASSERT_TRUE(waitFor([&] { return qobject_cast<CallView *>(navigator->topPage()); }, 5000));
        ASSERT_TRUE(voip->state().activeCall);
        ASSERT_EQ(voip->state().activeCall->extendedStatus, ExtendedCallStatuses::progress);
        QTest::qWait(300);
        QWidget *key = nullptr;
        for (auto *w : navigator->topPage()->findChildren<QWidget *>(QStringLiteral("transferAction")))
            if (w->isVisible())
                key = w;
        ASSERT_TRUE(key) << [&] {
            QStringList names;
            for (auto *w : navigator->topPage()->findChildren<QAbstractButton *>())
                names << w->objectName() + u'=' + QString::number(w->isVisible());
            return names.join(u' ').toStdString() + " status "
                   + std::to_string(int(voip->state().activeCall->extendedStatus)) + " notSpy "
                   + std::to_string(voip->state().activeCall->isNotSpy());
        }();
        map.transferKey = centre(key);
        QTest::mouseClick(key, Qt::LeftButton);
        QTest::qWait(200);
        auto *picker = navigator->topPage()->findChild<ContactBookView *>();
        ASSERT_TRUE(picker);
        ASSERT_TRUE(waitFor([&] {
            return picker->bloc().runningHandlers() == 0 && picker->bloc().loaded();
        }, 20000));
        QTest::qWait(200);
        auto *target = picker->findChild<ContactRow *>(QStringLiteral("employee_601"));
        ASSERT_TRUE(target && target->isVisible());
        ASSERT_EQ(target->button()->objectName(), u"tileTransferButton");
        ASSERT_TRUE(target->button()->isEnabled());
        map.transferTo = centre(target->button());
        displayMetrics->setWindow(nullptr);
        delete navigator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        awaitSync(voip->close(), 5000);
        QTest::qWait(200);
    }

    QProcess farEnd;
    QString farStatus;
    nlohmann::json lines;
};

TEST_F(TransferEndToEnd, ACallIsTransferredToAnEmployeePickedInTheContactBookAndTheirPhoneRings)
{
    ASSERT_NO_FATAL_FAILURE(preconditions());
    PageMap map;
    ASSERT_NO_FATAL_FAILURE(mapAll(map));
    TransferMap transfer;
    ASSERT_NO_FATAL_FAILURE(mapTransfer(transfer));
    ASSERT_NO_FATAL_FAILURE(startFarEnd());
    sandbox->api().clearRequests();

    QString window;
    const int before = registers();
    ASSERT_NO_FATAL_FAILURE(signIn(map, window));
    ASSERT_TRUE(waitFor([&] { return registers() > before; }, 30000)) << appLog().toStdString();
    ASSERT_TRUE(waitForPage(window, map.mainPage, QStringLiteral("transfer_main_page"), true));

    // The contact book, then its employees' tab. Either may still be coming in and take no click
    // (the sign-in itself asks for the staff, so no request tells the book apart): the steps are
    // taken again until the window shows the employees' tab chosen (filled in the accent green).
    const auto tabChosen = [&](QPoint at) {
        const QImage shot = x.grab(window);
        int green = 0, all = 0;
        for (int dx = -24; dx <= 24; dx += 4)
            for (int dy = -6; dy <= 6; dy += 3) {
                const QColor c = shot.pixelColor(at + QPoint(dx, dy));
                ++all;
                if (c.green() > c.red() + 40 && c.green() > c.blue() + 40)
                    ++green;
            }
        return green * 2 > all;
    };
    bool employeesShown = false;
    for (int attempt = 0; attempt < 3 && !employeesShown; ++attempt) {
        x.click(window, transfer.bookTab);
        ASSERT_TRUE(waitFor([&] { return received("getProjectStaffList") >= 1; }, 30000))
            << appLog().toStdString();
        QTest::qWait(1500);
        employeesShown = clickUntil(window, transfer.employeesTab,
                                    [&] { return tabChosen(transfer.employeesTab); }, 2);
    }
    ASSERT_TRUE(employeesShown);
    QTest::qWait(800);
    x.grab(window).save(shotPath(QStringLiteral("e2e_transfer_employees")));
    x.click(window, transfer.callEmployee);
    ASSERT_TRUE(waitFor([&] {
        return kamailio.log().contains(u"REQ INVITE sip:" + kTalking + u'@');
    }, 30000)) << appLog().toStdString();
    // The far end answers on the first employee's number.
    ASSERT_TRUE(waitFor([&] {
        for (const auto &c : farCalls())
            if (c.value("line", std::string()) == kTalking.toStdString()
                && c.value("state", std::string()) == "CONFIRMED")
                return true;
        return false;
    }, 30000)) << farCalls().dump();
    QTest::qWait(1500);
    x.grab(window).save(shotPath(QStringLiteral("e2e_transfer_call_screen")));
    x.click(window, transfer.transferKey);
    QTest::qWait(1500);
    x.grab(window).save(shotPath(QStringLiteral("e2e_transfer_picker")));
    x.click(window, transfer.transferTo);

    // The application refers the far end to the second employee, whose phone then rings.
    ASSERT_TRUE(waitFor([&] { return kamailio.log().contains(u"REQ REFER"); }, 30000))
        << appLog().toStdString();
    EXPECT_TRUE(waitFor([&] {
        for (const auto &c : farCalls())
            if (c.value("line", std::string()) == kTransferTo.toStdString()
                && c.value("incoming", false))
                return true;
        return false;
    }, 30000)) << farCalls().dump();
    x.grab(window).save(shotPath(QStringLiteral("e2e_transfer_done")));
}

} // namespace
