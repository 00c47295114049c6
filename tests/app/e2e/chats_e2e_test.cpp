// A client's message reaching the manager of the real application, and the manager's reply
// reaching the messaging service, seen on the application's window.
#include "app_e2e_fixture.h"

#include "api_data_providers/kmo_api_data_provider.h"
#include "api_data_providers/messenger_api_data_provider.h"
#include "api_data_providers/staff_data_providers.h"
#include "contact_book/contact_book_bloc.h"
#include "contact_book/contact_book_repository.h"
#include "contact_book/contact_book_view.h"
#include "contact_book/contact_book_widgets.h"
#include "core/core_navigation_bar.h"
#include "core/core_navigation_menu.h"
#include "events_repository/events_repository.h"
#include "kit/buttons/custom_button.h"
#include "kit/painting/app_colors.h"
#include "kit/overlays/modal_overlay.h"
#include "messenger/chat_contact_views.h"
#include "messenger/chat_view.h"
#include "messenger/dialog_transfer_sheet.h"
#include "messenger/messenger_chat_views.h"
#include "messenger/messenger_view.h"
#include "messenger_api_repository/messenger_api_repository.h"
#include "power_dialer/power_dialer_view.h"
#include "sandbox_events.h"
#include "sandbox_messenger.h"
#include "seeded_user.h"
#include "store_data_providers/user_data_provider.h"
#include "user_repository/user_repository.h"

#include <QMenu>
#include <QPlainTextEdit>

namespace {

using Json = nlohmann::ordered_json;

// Where the messenger tab, its list and the chat put their controls in a 400 x 710 window.
// The manager's reply, and the note that goes with a dialog handed to a colleague.
const QString kReply = QStringLiteral("Yes, it ships today");
const QString kNote = QStringLiteral("He wants a call from sales today");

struct ChatsMap
{
    QRect messengerTab;
    QPoint takeDialog, send, back;
    // The transfer: the actions button, Maria Bondarenko's hand-over button in the sheet, and
    // the accompanying message's "Send".
    QPoint actions, handOver, messageSend;
    // The chat's input with the reply, and the transfer's message field with the note.
    FieldLook reply, note;
};

class ChatsEndToEnd : public AppEndToEnd
{
protected:
    void TearDown() override
    {
        AppEndToEnd::TearDown();
        if (events)
            awaitSync(events->destroy(), 5000);
    }

    Json control(const QString &action, const Json &body = Json::object())
    {
        SandboxHttpRequest request;
        request.method = action.isEmpty() ? "GET" : "POST";
        request.path = QStringLiteral("/control/messenger") + action;
        request.body = QByteArray::fromStdString(body.dump());
        const auto response = sandbox->messenger().handle(request);
        return Json::parse(response.body.toStdString(), nullptr, false);
    }

    // The messenger tab, a dialog taken from the queue and its chat, through the real views in
    // this process (over repositories of their own on the same sandbox).
    void mapChats(ChatsMap &map)
    {
        auto storage = std::make_shared<MemoryLocalStorage>();
        auto users = std::make_shared<UserDataProvider>(storage);
        // The user as the sign-in stores it: with the account's API token for the staff list.
        User user = seededUser(sandbox->api());
        user.apiToken = QStringLiteral("test-crm-token");
        users->setUser(user);
        userRepository = std::make_unique<UserRepository>(
            users, std::make_unique<KMOAPIDataProvider>(std::make_unique<ApiClient>()));
        events = std::make_unique<EventsRepository>(users);
        repository = std::make_unique<MessengerAPIRepository>(
            users, std::make_unique<MessengerAPIDataProvider>(std::make_unique<ApiClient>()));
        book = std::make_unique<ContactBookRepository>(
            users, std::make_unique<EmployeesAPIDataProvider>(std::make_unique<ApiClient>()),
            std::make_unique<DepartmentsDataProvider>(std::make_unique<ApiClient>()),
            std::make_unique<MiniCrmAPIDataProvider>(std::make_unique<ApiClient>()));
        ASSERT_FALSE(
            control(QStringLiteral("/client"), Json{{"text", "A question to map the pages with"}})
                .value("dialogId", std::string())
                .empty());

        CoreState start = signedInCoreState();
        FakeCore core(start);
        FakeVoIP voip{VoIPState{}};
        StageWindow stage;
        QWidget &window = stage.window;
        Navigator *navigator = stage.navigator;
        auto *page = new CorePage(core, voip, {});
        MessengerDeps deps;
        deps.users = userRepository.get();
        deps.repository = repository.get();
        deps.events = events.get();
        messenger_contacts::addContactViews(deps, *userRepository, *book, CallContext{},
                                            CrmViewDeps{});
        deps.openVisitorInsight = [](QWidget *, const QString &, const QString &) {};
        page->setTabBuilder(CoreNavigationMenu::messengers,
                            [deps](QWidget *) { return new MessengerView(deps); });
        // The seeded account may use the power dialer: its bar sits over the tabs' content.
        auto *powerDialer = new QWidget;
        powerDialer->setFixedHeight(PowerDialerView::barHeight);
        page->setPowerDialerPanel(powerDialer);
        navigator->push(page, QStringLiteral("/core"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
        QTest::qWait(100);
        auto centre = [&window](QWidget *w) { return w->mapTo(&window, w->rect().center()); };
        QWidget *tab = page->navigationBar()->tab(CoreNavigationMenu::messengers);
        map.messengerTab = QRect(tab->mapTo(&window, QPoint()), tab->size());

        CoreState onTab = core.state();
        onTab.navigationIndex = CoreNavigationMenu::messengers;
        core.push(onTab);
        MessengerLoadedPage *list = nullptr;
        ASSERT_TRUE(waitFor(
            [&] {
                list = page->findChild<MessengerLoadedPage *>();
                return list && list->takeButton()->isEnabled();
            },
            10000));
        QTest::qWait(50);
        map.takeDialog = centre(list->takeButton());
        QTest::mouseClick(list->takeButton(), Qt::LeftButton);
        MessengerDialogChatView *chat = nullptr;
        ASSERT_TRUE(waitFor(
            [&] {
                chat = qobject_cast<MessengerDialogChatView *>(navigator->topPage());
                return chat && chat->shownBody() == chat->chat();
            },
            10000));
        QTest::qWait(50);
        map.reply = lookOf(window, chat->chat()->input(), kReply);
        map.send = centre(chat->chat()->sendButton());
        map.back = centre(chat->findChild<QToolButton *>(QStringLiteral("chatBack")));
        (void)window.grab().save(shotPath(QStringLiteral("e2e_chats_mapped_chat")));

        // A dialog without a phone offers the visitor insight and the transfer, in this order:
        // the real run picks the second entry with the keys.
        map.actions = centre(chat->actionsButton());
        QMenu *menu = chat->actionsButton()->menu();
        chat->fillActions(menu);
        QStringList entries;
        for (QAction *a : menu->actions())
            entries << a->objectName();
        ASSERT_EQ(entries, (QStringList{QStringLiteral("chatAction_vantrel_info"),
                                        QStringLiteral("chatAction_transfer_dialog")}));
        const int openMs = std::exchange(ModalOverlay::defaultOpenMs, 0);
        menu->actions().last()->trigger();
        DialogTransferSheet *sheet = chat->transferSheet();
        ModalOverlay::defaultOpenMs = openMs;
        ASSERT_NE(sheet, nullptr);
        auto *picker = qobject_cast<ContactBookView *>(sheet->picker());
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(waitFor(
            [&] {
                return picker->bloc().runningHandlers() == 0
                       && std::holds_alternative<ContactBookLoadedState>(picker->bloc().state());
            },
            10000));
        QTest::qWait(100);
        QWidget *handOver = nullptr;
        for (ContactRow *row : picker->findChildren<ContactRow *>())
            if (row->isVisible() && row->title() == u"Maria Bondarenko")
                handOver = row->button();
        ASSERT_NE(handOver, nullptr);
        map.handOver = centre(handOver);
        (void)window.grab().save(shotPath(QStringLiteral("e2e_chats_mapped_transfer")));
        QTest::mouseClick(qobject_cast<QAbstractButton *>(handOver), Qt::LeftButton);
        ASSERT_NE(sheet->messageDialog(), nullptr);
        QTest::qWait(50);
        map.note = lookOf(window, sheet->messageDialog()->field(), kNote);
        map.messageSend = centre(sheet->messageDialog()->sendButton());
        sheet->close();

        displayMetrics->setWindow(nullptr);
        delete navigator;
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        QTest::qWait(200); // the state holders' closes finish
        control(QStringLiteral("/reset"));
        sandbox->api().clearRequests();
    }

    int badgePixels(const QImage &shot, const ChatsMap &map) const
    {
        return countColour(shot, CoreNavigationTab::badgeColor, map.messengerTab, 12);
    }

    std::unique_ptr<UserRepository> userRepository;
    std::unique_ptr<EventsRepository> events;
    std::unique_ptr<MessengerAPIRepository> repository;
    std::unique_ptr<ContactBookRepository> book;
};

TEST_F(ChatsEndToEnd, AClientsMessageRaisesTheBadgeAndTheManagersReplyReachesTheService)
{
    ASSERT_NO_FATAL_FAILURE(preconditions());
    PageMap map;
    ASSERT_NO_FATAL_FAILURE(mapAll(map));
    ChatsMap chats;
    ASSERT_NO_FATAL_FAILURE(mapChats(chats));
    QString window;
    ASSERT_NO_FATAL_FAILURE(signIn(map, window));
    ASSERT_TRUE(waitForPage(window, map.mainPage, QStringLiteral("chats_main_page"), true));
    // The messenger events reach the application once its account channel is open.
    ASSERT_TRUE(waitFor([&] { return sandbox->events().openCount(QStringLiteral("4242")) >= 1; }))
        << appLog().toStdString();
    EXPECT_EQ(badgePixels(x.grab(window), chats), 0) << "no badge before the client writes";

    // A client writes: a new dialog waits in the queue and the messenger tab's badge shows it.
    const QString dialogId = QString::fromStdString(
        control(
            QStringLiteral("/client"),
            Json{{"text", "Hello, do you have the blue lamp in stock?"}, {"userName", "olena_k"}})
            .value("dialogId", std::string()));
    ASSERT_FALSE(dialogId.isEmpty());
    ASSERT_TRUE(waitForPicture(
        window, [&](const QImage &shot) { return badgePixels(shot, chats) > 20; },
        QStringLiteral("chats_badge")));

    // The manager opens the messenger tab and takes the dialog: its chat opens with the message.
    x.click(window, chats.messengerTab.center());
    ASSERT_TRUE(waitFor([&] {
        return received("getDialogsWithOutManager") >= 1
               && received("getOpenedDialogsByManager") >= 1;
    })) << appLog().toStdString();
    (void)x.grab(window).save(shotPath(QStringLiteral("e2e_chats_list")));
    ASSERT_TRUE(clickUntil(window, chats.takeDialog, [&] { return received("getOpennedDialog") >= 1; }))
        << appLog().toStdString();
    EXPECT_EQ(
        QString::fromStdString(control(QString())["dialogs"][0]["managerId"].get<std::string>()),
        u"mgr-77")
        << "the dialog is the manager's now";
    // The chat has come in (its send button in full colour) with the client's bubble (light
    // grey).
    ASSERT_TRUE(waitForPicture(
        window,
        [&](const QImage &shot) {
            return countColour(shot, AppColors::green,
                               QRect(chats.send - QPoint(20, 20), QSize(40, 40)), 8)
                       > 400
                   && countColour(shot, 0xFFF1F1F1, QRect(0, 60, 400, 500), 2) > 400;
        },
        QStringLiteral("chats_chat_opened")));

    // The reply, typed and sent with Enter.
    const QString &reply = kReply;
    ASSERT_TRUE(typeInto(window, chats.reply, reply));
    (void)x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitFor([&] { return received("sendMessage") >= 1; }, 20000))
        << appLog().toStdString();
    const auto request = Json::parse(
        sandbox->api().requestsFor(QStringLiteral("sendMessage")).first().body.toStdString());
    EXPECT_EQ(request["method"], "sendMessage");
    EXPECT_EQ(request["params"]["dialogId"], dialogId.toStdString());
    EXPECT_EQ(request["params"]["managerId"], "mgr-77");
    EXPECT_EQ(request["params"]["msg"], reply.toStdString());
    const Json store = control(QString());
    ASSERT_EQ(store["replies"].size(), 1u);
    EXPECT_EQ(store["replies"][0]["text"], reply.toStdString());
    EXPECT_EQ(store["replies"][0]["dialogId"], dialogId.toStdString());
    // The chat shows the reply in the manager's (green) bubble.
    EXPECT_TRUE(waitForPicture(
        window,
        [&](const QImage &shot) {
            return countColour(shot, 0xFFDCF3DD, QRect(0, 60, 400, 500), 2) > 400;
        },
        QStringLiteral("chats_replied"), 20000));

    // Back on the list (the selected tab's icon in full colour again): the dialog is answered,
    // so the badge goes.
    x.click(window, chats.back);
    EXPECT_TRUE(waitForPicture(
        window,
        [&](const QImage &shot) {
            return countColour(shot, AppColors::green, chats.messengerTab, 8) > 30
                   && badgePixels(shot, chats) == 0;
        },
        QStringLiteral("chats_answered"), 20000));
}

// The manager hands a taken dialog to a colleague with a note: the service receives the transfer
// with the note, and the dialog is the colleague's.
TEST_F(ChatsEndToEnd, ADialogHandedToAColleagueReachesTheServiceWithItsMessage)
{
    ASSERT_NO_FATAL_FAILURE(preconditions());
    PageMap map;
    ASSERT_NO_FATAL_FAILURE(mapAll(map));
    ChatsMap chats;
    ASSERT_NO_FATAL_FAILURE(mapChats(chats));
    QString window;
    ASSERT_NO_FATAL_FAILURE(signIn(map, window));
    ASSERT_TRUE(waitForPage(window, map.mainPage, QStringLiteral("transfer_main_page"), true));
    ASSERT_TRUE(waitFor([&] { return sandbox->events().openCount(QStringLiteral("4242")) >= 1; }))
        << appLog().toStdString();
    const QString dialogId = QString::fromStdString(
        control(QStringLiteral("/client"),
                Json{{"text", "Can someone from sales call me back?"}, {"userName", "taras_v"}})
            .value("dialogId", std::string()));
    ASSERT_FALSE(dialogId.isEmpty());

    // The manager takes the dialog from the queue.
    x.click(window, chats.messengerTab.center());
    ASSERT_TRUE(waitFor([&] { return received("getDialogsWithOutManager") >= 1; }))
        << appLog().toStdString();
    ASSERT_TRUE(clickUntil(window, chats.takeDialog, [&] { return received("getOpennedDialog") >= 1; }))
        << appLog().toStdString();
    ASSERT_TRUE(waitForPicture(
        window,
        [&](const QImage &shot) {
            return countColour(shot, AppColors::green,
                               QRect(chats.send - QPoint(20, 20), QSize(40, 40)), 8)
                   > 400;
        },
        QStringLiteral("transfer_chat_opened")));

    // The actions menu, its second entry ("Transfer dialog"): the sheet lists the staff.
    x.click(window, chats.actions);
    QTest::qWait(500);
    for (const char *key : {"Down", "Down", "Return"}) {
        (void)x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)});
        QTest::qWait(150);
    }
    ASSERT_TRUE(waitFor([&] { return received("getProjectStaffList") >= 1; }, 20000))
        << appLog().toStdString();
    QTest::qWait(1800); // the sheet slides up and its list is drawn
    (void)x.grab(window).save(shotPath(QStringLiteral("e2e_chats_transfer_sheet")));

    // Maria Bondarenko, with a note.
    x.click(window, chats.handOver);
    const QString &note = kNote;
    ASSERT_TRUE(typeInto(window, chats.note, note));
    (void)x.grab(window).save(shotPath(QStringLiteral("e2e_chats_transfer_message")));
    const int listed = received("getOpenedDialogsByManager");
    x.click(window, chats.messageSend);
    ASSERT_TRUE(waitFor([&] { return received("transferDialog") >= 1; }, 20000))
        << appLog().toStdString();
    const auto request = Json::parse(
        sandbox->api().requestsFor(QStringLiteral("transferDialog")).first().body.toStdString());
    EXPECT_EQ(request["params"]["dialogId"], dialogId.toStdString());
    EXPECT_EQ(request["params"]["fromManagerId"], "mgr-77");
    EXPECT_EQ(request["params"]["toManagerId"], "mgr-602");
    EXPECT_EQ(request["params"]["message"], note.toStdString());
    EXPECT_TRUE(request["params"]["projectId"].is_number_integer());
    const Json store = control(QString());
    Json stored;
    for (const Json &d : store["dialogs"])
        if (d["id"] == dialogId.toStdString())
            stored = d;
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored["managerId"], "mgr-602");
    EXPECT_EQ(stored["messages"].back()["text"], note.toStdString());
    // The chat leaves and the list loads again.
    EXPECT_TRUE(waitFor([&] { return received("getOpenedDialogsByManager") > listed; }, 20000));
}

} // namespace
