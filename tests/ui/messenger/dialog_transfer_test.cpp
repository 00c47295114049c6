/*
 * Checks dialog transfers, contact entries and chat titles by driving the chats like a user and
 * comparing the result with the sandbox's store. A test usually seeds the sandbox, opens a chat
 * from the list or by phone number, triggers an entry of its actions menu and works on the sheet
 * or editor that follows. The fixture holds one window, one navigator and at most one list view at
 * a time. A test that loops over cases therefore has to call closeWindow before it opens the next
 * chat, or the old pointers are overwritten.
 */
#include "../../bloc/messenger/messenger_fixture.h"
#include "../kit/kit_test_support.h"
#include "api_data_providers/mini_crm_api_data_provider.h"
#include "api_data_providers/staff_data_providers.h"
#include "contact_book/client_editor_view.h"
#include "contact_book/contact_book_bloc.h"
#include "contact_book/contact_book_repository.h"
#include "contact_book/contact_book_view.h"
#include "contact_book/contact_book_widgets.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/overlays/modal_overlay.h"
#include "messenger/chat_contact_views.h"
#include "messenger/chat_page.h"
#include "messenger/chat_view.h"
#include "messenger/dialog_transfer_sheet.h"
#include "messenger/messenger_chat_routes.h"
#include "messenger/messenger_chat_views.h"
#include "messenger/messenger_view.h"
#include "printers.h"
#include "sandbox_api.h"
#include "untranslated_texts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// The chats with the contact book's staff picker, client editor and mini-CRM lookup, as the main
// page wires them, over the real sandbox.
class DialogTransferTest : public MessengerFixture
{
protected:
    // The base set-up runs first because a stored user must already exist: it is read back, given
    // a token and written again before the contact book is built on the same repository.
    void SetUp() override
    {
        MessengerFixture::SetUp();
        User user = *users->getUser();
        user.apiToken = u"test-crm-token"_s;
        users->setUser(user);
        book = std::make_unique<ContactBookRepository>(
            users, std::make_unique<EmployeesAPIDataProvider>(std::make_unique<ApiClient>()),
            std::make_unique<DepartmentsDataProvider>(std::make_unique<ApiClient>()),
            std::make_unique<MiniCrmAPIDataProvider>(std::make_unique<ApiClient>()));
        // These are static defaults shared by the whole process, so TearDown has to set them back
        // to 1000. At zero a test can look at a sheet right after opening or closing it, without
        // waiting for an animation.
        ModalOverlay::defaultOpenMs = 0;
        ModalOverlay::defaultCloseMs = 0;
        // The named keys read as their English text only through the table.
        translator->setLanguage(u"en"_s);
    }
    // The window of one case goes, with its chat view and navigator, before the next is made.
    void closeWindow()
    {
        // Cleared before events are processed, because blocs() follows this pointer and must not
        // reach a view that is being deleted. For the same reason std::exchange empties navigator
        // before the delete starts.
        view = nullptr;
        delete std::exchange(navigator, nullptr);
        flushDeletes();
        // An event handled in one pass can post another, so a single pass would not be enough to
        // finish the work the deletion has queued.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        settle();
        // The window goes after the navigator it showed. A Qt parent deletes its children, so with
        // the order reversed the navigator could already be gone when its own delete runs.
        window.reset();
        flushDeletes();
    }
    // The window closes first because its views were given the repositories and the book, which
    // are released afterwards. After a test that has already called closeWindow the second call
    // finds null pointers, which delete and reset accept.
    void TearDown() override
    {
        closeWindow();
        translator->setLanguage(u"en"_s);
        ModalOverlay::defaultOpenMs = 1000;
        ModalOverlay::defaultCloseMs = 1000;
        MessengerFixture::TearDown();
        book.reset();
    }
    // Collected afresh on each call, since pages and pickers come and go during a test. Of the
    // navigator's pages just the top one is examined, so a chat lying under an open client editor
    // is not listed.
    QList<BlocBase *> blocs() const override
    {
        QList<BlocBase *> out;
        if (view)
            out << view->bloc();
        if (navigator) {
            if (auto *chat = qobject_cast<MessengerDialogChatView *>(navigator->topPage()))
                out << chat->bloc();
            if (auto *sms = qobject_cast<SMSMessengerDialogChatView *>(navigator->topPage()))
                out << sms->bloc();
        }
        if (window)
            for (auto *picker : window->window()->findChildren<ContactBookView *>())
                out << &picker->bloc();
        return out;
    }
    // Does nothing because the listed blocs are borrowed from their views, and those views are
    // deleted by closeWindow.
    void closeBlocs() override {}

    // Builds the dependencies anew for each view. The call callback records the number and starts
    // nothing.
    MessengerDeps deps()
    {
        MessengerDeps d;
        d.users = userRepository.get();
        d.repository = repository.get();
        d.events = events.get();
        d.call = [this](QWidget *, const QString &number) { called << number; };
        messenger_contacts::addContactViews(d, *userRepository, *book, CallContext{},
                                            CrmViewDeps{});
        // Assigned after addContactViews, so this recorder stands whatever that call may have put
        // here. It joins the client id and the number with a bar, which lets a test check the
        // number alone by the end of the text.
        d.openVisitorInsight = [this](QWidget *, const QString &clientId, const QString &number) {
            insight << clientId + u'|' + number;
        };
        return d;
    }
    // The list is the first page pushed, so a depth of 1 means the list and 2 means a chat above
    // it. The tests read the depth to tell whether a chat has stayed or left.
    void openList(int width)
    {
        window = std::make_unique<KitWindow>(width, 710);
        navigator = new Navigator;
        navigator->setTransitionDuration(0);
        view = new MessengerView(deps());
        navigator->push(view, u"/core"_s);
        window->show(navigator);
        settle();
    }
    // Opens the list's row with the client's name in its chat.
    MessengerDialogChatView *openChat(int width, const QString &name)
    {
        openList(width);
        // The page has this type once the dialogs are loaded. In another state the function
        // returns null, as it does when no row has the name or no chat opens in time, so callers
        // must check the result before using it.
        auto *page = qobject_cast<MessengerLoadedPage *>(view->page());
        if (!page)
            return nullptr;
        // The row's display text must equal the name exactly, and the first match is taken.
        for (int row = 0; row < page->model()->rowCount(); ++row) {
            if (page->model()->index(row).data().toString() != name)
                continue;
            // Item views receive mouse events on their viewport, and visualRect is given in the
            // viewport's coordinates. The row number found in the page's model is used again on
            // the list's model, so both must keep the same order.
            QListView *list = page->list();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(list->model()->index(row, 0)).center());
            if (!QTest::qWaitFor([&] { return navigator->depth() == 2; }, 5000))
                return nullptr;
            settle();
            return qobject_cast<MessengerDialogChatView *>(navigator->topPage());
        }
        return nullptr;
    }
    // An empty page takes the list's place at depth 1, so an SMS chat also sits at depth 2 and
    // leaves to 1. No list view is made here, and view stays null.
    SMSMessengerDialogChatView *openSms(int width, const QString &number)
    {
        window = std::make_unique<KitWindow>(width, 710);
        navigator = new Navigator;
        navigator->setTransitionDuration(0);
        navigator->push(new QWidget, u"/core"_s);
        window->show(navigator);
        if (!messenger_routes::openSmsChat(deps(), navigator->topPage(), number))
            return nullptr;
        settle();
        return qobject_cast<SMSMessengerDialogChatView *>(navigator->topPage());
    }
    // The entries of the chat's actions menu as it is built now: name -> enabled.
    template<typename Chat>
    QList<std::pair<QString, bool>> entries(Chat *chat)
    {
        // The menu is refilled without being popped up, so the answer follows the chat's state at
        // this moment. An enabled action named chatAction_edit becomes the pair edit and true. The
        // menu's order is kept, so comparing the lists checks the order and catches surplus
        // entries too.
        QMenu *menu = chat->actionsButton()->menu();
        chat->fillActions(menu);
        QList<std::pair<QString, bool>> out;
        for (QAction *a : menu->actions())
            out.append({a->objectName().remove(u"chatAction_"_s), a->isEnabled()});
        return out;
    }
    // A failed assertion leaves this function but not the test that called it. Callers therefore
    // go on to assert that the expected sheet or page is there.
    template<typename Chat>
    void choose(Chat *chat, const QString &entry)
    {
        QMenu *menu = chat->actionsButton()->menu();
        chat->fillActions(menu);
        QAction *action = menu->findChild<QAction *>(u"chatAction_"_s + entry);
        ASSERT_NE(action, nullptr) << entry.toStdString();
        action->trigger();
        settle();
    }
    // The hand-over buttons of the picker's employees by name, once its list has loaded.
    QMap<QString, QAbstractButton *> handOverButtons(DialogTransferSheet *sheet)
    {
        QMap<QString, QAbstractButton *> out;
        auto *picker = qobject_cast<ContactBookView *>(sheet->picker());
        if (!picker)
            return out;
        // Both conditions are needed: a loaded state can still be showing while a handler is
        // fetching the next one, for example after the filter has changed. A timeout is recorded
        // as a failure, but the rows found so far are still returned.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return picker->bloc().runningHandlers() == 0
                       && std::holds_alternative<ContactBookLoadedState>(picker->bloc().state());
            },
            10000));
        // Gives the view time in the event loop to turn the loaded state into visible rows, as
        // hidden ones are skipped below.
        QTest::qWait(30);
        // A name without an entry has no visible row. A row whose button is of another kind, or
        // which has none, is entered with a null pointer, so callers test the value and not just
        // the key. Of two rows with the same title the later one wins.
        for (ContactRow *row : picker->findChildren<ContactRow *>())
            if (row->isVisible())
                out.insert(row->title(), qobject_cast<QAbstractButton *>(row->button()));
        return out;
    }
    // Returns an empty text once the message has been sent from its dialog, and otherwise says
    // which step had nothing to click. Empty does not mean that the service agreed: a refused
    // transfer returns it as well, so the caller must check the store or the chat afterwards.
    QString transferText(DialogTransferSheet *sheet, const QString &to, const QString &text)
    {
        QAbstractButton *button = handOverButtons(sheet).value(to);
        if (!button)
            return u"no row for "_s + to;
        QTest::mouseClick(button, Qt::LeftButton);
        AccompanyingMessageDialog *dialog = sheet->messageDialog();
        if (!dialog)
            return u"no message dialog"_s;
        QTest::keyClicks(dialog->field(), text);
        QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
        settle();
        return {};
    }
    // Fetches the sandbox's store again on each call, so the checks see what the service holds and
    // not what the chat believes. An unknown id gives an empty value, which equals no manager id.
    Json storedDialog(const QString &id)
    {
        const Json store = control(QString());
        for (const Json &d : store["dialogs"])
            if (d["id"] == id.toStdString())
                return d;
        return {};
    }

    std::unique_ptr<ContactBookRepository> book;
    std::unique_ptr<KitWindow> window;
    // Plain pointers with different fates: closeWindow deletes the navigator, while the view is
    // merely cleared because it goes with the navigator.
    Navigator *navigator = nullptr;
    MessengerView *view = nullptr;
    QStringList called;
    QStringList insight;
};

TEST_F(DialogTransferTest, TheMessengerDialogGoesToTheChosenManagerWithItsMessage)
{
    sandbox->messenger().seedDemo();
    MessengerDialogChatView *chat = openChat(600, u"Olena Koval"_s);
    ASSERT_NE(chat, nullptr);
    // Copied out while the chat is alive, because the store is searched by this id after the chat
    // has gone.
    const QString dialogId = chat->bloc()->dialogId;
    // Pins down the starting owner. Later on, mgr-77 then proves that nothing was sent, and
    // mgr-602 that the dialog really changed hands.
    ASSERT_EQ(storedDialog(dialogId)["managerId"], "mgr-77");
    choose(chat, u"transfer_dialog"_s);
    DialogTransferSheet *sheet = chat->transferSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"dialogTransferTitle"_s)->text(), u"Transfer dialog");
    auto *picker = qobject_cast<ContactBookView *>(sheet->picker());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->tabTitles(), QStringList{u"Employees"_s}) << "employees only";

    // Online employees first; the own row and an employee without a messenger id cannot receive.
    QMap<QString, QAbstractButton *> buttons = handOverButtons(sheet);
    // A name that was not found would give a null pointer to the isEnabled calls below, so the
    // test stops here and prints the names it did find.
    for (const QString &name :
         {u"Maria Bondarenko"_s, u"Olena Test (It's you)"_s, u"Petro Shevchuk"_s})
        ASSERT_TRUE(buttons.value(name)) << buttons.keys().join(u", ").toStdString();
    EXPECT_TRUE(buttons[u"Maria Bondarenko"_s]->isEnabled());
    EXPECT_FALSE(buttons[u"Olena Test (It's you)"_s]->isEnabled()) << "the user's own row";
    EXPECT_FALSE(buttons[u"Petro Shevchuk"_s]->isEnabled()) << "no messenger id";
    EXPECT_FALSE(buttons.contains(u"Iryna Melnyk"_s)) << "offline, hidden by the online filter";
    // Offline employees with a messenger id may receive it once the filter is off.
    auto *online = picker->findChild<QCheckBox *>(u"onlineFilter"_s);
    ASSERT_NE(online, nullptr);
    online->click();
    EXPECT_FALSE(online->isChecked());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return handOverButtons(sheet).contains(u"Iryna Melnyk"_s); }, 5000));
    // The filter may have rebuilt the rows, so the earlier button pointers are dropped and the map
    // is taken again.
    buttons = handOverButtons(sheet);
    EXPECT_TRUE(buttons[u"Iryna Melnyk"_s]->isEnabled());

    // "Send" waits for a character; "Cancel" returns to the sheet.
    QTest::mouseClick(buttons[u"Maria Bondarenko"_s], Qt::LeftButton);
    AccompanyingMessageDialog *dialog = sheet->messageDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->textLabel()->text().contains(u"Maria Bondarenko"))
        << dialog->textLabel()->text().toStdString();
    EXPECT_EQ(dialog->field()->placeholderText(), u"Enter the text");
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
    QTest::keyClicks(dialog->field(), u"x"_s);
    EXPECT_TRUE(dialog->sendButton()->isEnabled());
    QTest::keyClick(dialog->field(), Qt::Key_Backspace);
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // A widget released with deleteLater lives until the event loop handles it, so pending
    // deletions are run before the sheet is asked for its dialog.
    flushDeletes();
    EXPECT_EQ(sheet->messageDialog(), nullptr);
    EXPECT_FALSE(sheet->isClosing()) << "the sheet stays for another choice";
    EXPECT_EQ(storedDialog(dialogId)["managerId"], "mgr-77") << "nothing sent yet";

    // "Send" hands the dialog over with the message, closes both, and the chat leaves.
    QPointer<MessengerDialogChatView> page(chat);
    EXPECT_EQ(transferText(sheet, u"Maria Bondarenko"_s, u"She ordered the lamp, order 1042"_s),
              u"");
    // The chat leaves after the service has answered, so the depth is polled for up to five
    // seconds and not read once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 1; }, 5000));
    settle();
    flushDeletes();
    EXPECT_TRUE(ModalOverlay::openOverlays(window->window()).isEmpty());
    const Json stored = storedDialog(dialogId);
    EXPECT_EQ(stored["managerId"], "mgr-602");
    ASSERT_FALSE(stored["messages"].empty());
    EXPECT_EQ(stored["messages"].back()["text"], "She ordered the lamp, order 1042");
    EXPECT_TRUE(stored["messages"].back()["system"].get<bool>());
    // One request in all: the cancelled message sent none, and the click on the send button did
    // not send two.
    EXPECT_EQ(requestsOf("transferDialog"), 1);
    // The list no longer holds the dialog.
    auto *list = qobject_cast<MessengerLoadedPage *>(view->page());
    ASSERT_NE(list, nullptr);
    for (const MessengerDialog &d : list->model()->dialogs())
        EXPECT_NE(d.id, dialogId);
}

TEST_F(DialogTransferTest, ARefusedTransferKeepsTheChat)
{
    sandbox->messenger().seedDemo();
    // The last argument limits the refusal to one request. The retry test below relies on this:
    // its first transfer is refused and its second goes through.
    fail("transferDialog", "Manager not found", 1);
    MessengerDialogChatView *chat = openChat(600, u"Olena Koval"_s);
    ASSERT_NE(chat, nullptr);
    const QString dialogId = chat->bloc()->dialogId;
    choose(chat, u"transfer_dialog"_s);
    ASSERT_NE(chat->transferSheet(), nullptr);
    EXPECT_EQ(transferText(chat->transferSheet(), u"Maria Bondarenko"_s, u"Take it"_s), u"");
    settle();
    EXPECT_EQ(navigator->depth(), 2) << "the chat stays";
    EXPECT_EQ(storedDialog(dialogId)["managerId"], "mgr-77");
    // The automatic reload brings the chat back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->shownBody() == chat->chat(); }, 5000));
}

// A refused transfer keeps the typed message: the next sheet offers it again, to any employee,
// and the retry carries it to the service. Both chats that hand dialogs over.
struct RetryCase
{
    const char *name;
    // True opens the chat by phone number through openSms, false by a click on its row through
    // openChat.
    bool sms;
    const char *to;
    // The id the store must hold after the retry. It has to belong to the employee of the same
    // case: mgr-602 for Maria Bondarenko, mgr-601 for Andriy Kovalenko.
    const char *managerId;
};

TEST_F(DialogTransferTest, ARefusedTransferKeepsTheMessageForTheRetry)
{
    const RetryCase cases[] = {
        {"messenger chat", false, "Maria Bondarenko", "mgr-602"},
        {"SMS chat", true, "Andriy Kovalenko", "mgr-601"},
    };
    const QString typed = u"She ordered the lamp, order 1042"_s;
    for (const RetryCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded again for each case, so that the second does not start from the dialog which the
        // first has handed over and added a message to.
        sandbox->messenger().seedDemo();
        fail("transferDialog", "Manager not found", 1);
        // The request count runs on through both cases, so each one subtracts the number it
        // started with. The refused attempt and the retry then make 2, whatever came before.
        const int asked = requestsOf("transferDialog");
        QWidget *page = nullptr;
        QString dialogId;
        // Hides which of the two chat classes is open, so the steps below are written once. It
        // runs twice per case, for the refused attempt and for the retry, and it may be called
        // just while the chat exists, because it holds a plain pointer to it.
        std::function<DialogTransferSheet *()> openSheet;
        if (c.sms) {
            SMSMessengerDialogChatView *sms = openSms(600, u"+380 50 111 22 33"_s);
            ASSERT_NE(sms, nullptr);
            const auto *l = std::get_if<SMSMessengerDialogChatLoadedState>(&sms->bloc()->state());
            // An SMS chat can be loaded without a dialog, as happens for a number that has none,
            // so both are checked before the id is read.
            ASSERT_TRUE(l && l->dialog);
            dialogId = l->dialog->id;
            page = sms;
            openSheet = [this, sms] {
                choose(sms, u"transfer_dialog"_s);
                return sms->transferSheet();
            };
        } else {
            MessengerDialogChatView *chat = openChat(600, u"Olena Koval"_s);
            ASSERT_NE(chat, nullptr);
            dialogId = chat->bloc()->dialogId;
            page = chat;
            openSheet = [this, chat] {
                choose(chat, u"transfer_dialog"_s);
                return chat->transferSheet();
            };
        }
        // The owner is noted before the attempt, so the check after the refusal does not depend on
        // which manager the demo gives this dialog.
        const Json before = storedDialog(dialogId);
        auto *frame = qobject_cast<ChatPageFrame *>(page);
        ASSERT_NE(frame, nullptr);

        DialogTransferSheet *sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(transferText(sheet, QString::fromUtf8(c.to), typed), u"");
        // Refused: the chat stays and comes back after its reload.
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->shownBody() == frame->chat(); }, 5000));
        EXPECT_EQ(navigator->depth(), 2);
        EXPECT_EQ(storedDialog(dialogId)["managerId"], before["managerId"]);

        // The next sheet's message starts with the refused text, whichever employee is chosen;
        // "Cancel" and another choice keep it too.
        sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        QMap<QString, QAbstractButton *> buttons = handOverButtons(sheet);
        ASSERT_TRUE(buttons.value(u"Maria Bondarenko"_s) && buttons.value(QString::fromUtf8(c.to)))
            << buttons.keys().join(u", ").toStdString();
        // Maria is chosen first in both cases. In the SMS case the retry goes to Andriy, so the
        // kept text is shown to belong to the dialog and not to the employee it was first written
        // for.
        QTest::mouseClick(buttons[u"Maria Bondarenko"_s], Qt::LeftButton);
        AccompanyingMessageDialog *dialog = sheet->messageDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->field()->toPlainText(), typed);
        EXPECT_TRUE(dialog->sendButton()->isEnabled());
        // Keys go in at the cursor, so the text expected below also requires the cursor to stand
        // at the end of the restored message. The addition is made before cancelling to show that
        // the latest edit is kept, not just the refused text.
        QTest::keyClicks(dialog->field(), u" (paid)"_s);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        flushDeletes();
        // The buttons are collected again after the dialog has closed, so the click does not
        // depend on rows from before it opened.
        buttons = handOverButtons(sheet);
        QTest::mouseClick(buttons[QString::fromUtf8(c.to)], Qt::LeftButton);
        dialog = sheet->messageDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->field()->toPlainText(), typed + u" (paid)");

        // The retry hands the dialog over with the kept text, and the chat leaves.
        QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
        settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 1; }, 5000));
        EXPECT_EQ(requestsOf("transferDialog") - asked, 2);
        const Json stored = storedDialog(dialogId);
        EXPECT_EQ(stored["managerId"], c.managerId);
        ASSERT_FALSE(stored["messages"].empty());
        EXPECT_EQ(QString::fromStdString(stored["messages"].back()["text"].get<std::string>()),
                  typed + u" (paid)");

        // The next case makes its own window and navigator, so those of this case must be gone
        // first.
        closeWindow();
    }
}

// The menu offers what the dialog's phone and the mini-CRM allow, and its contact entries open
// the real client editor with the dialog's number.
TEST_F(DialogTransferTest, ContactEntriesFollowTheMiniCrmClientOfTheNumber)
{
    sandbox->messenger().seedDemo();
    MessengerDialogChatView *chat = openChat(600, u"Olena Koval"_s);
    ASSERT_NE(chat, nullptr);
    // Olena's number is not in the mini-CRM: create or add.
    using Entries = QList<std::pair<QString, bool>>;
    // With no client found, both ways of adding the number are offered and editing is absent.
    EXPECT_EQ(entries(chat), (Entries{{u"call"_s, true},
                                      {u"add_contact"_s, true},
                                      {u"add_to_contact"_s, true},
                                      {u"vantrel_info"_s, true},
                                      {u"transfer_dialog"_s, true}}));
    choose(chat, u"add_contact"_s);
    auto *editor = qobject_cast<ClientEditorView *>(navigator->topPage());
    ASSERT_NE(editor, nullptr);
    // The page can appear before its drafts are filled, and first() must not be called on an empty
    // list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->drafts().isEmpty(); }, 5000));
    EXPECT_EQ(*editor->drafts().first().text, u"380671234567");
    auto *name = editor->findChild<QLineEdit *>(u"fullName"_s);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), u"Olena Koval");
}

// The number added to a client of the picker: the editor saves it into that client, and the chat
// knows its client by that name from then on.
TEST_F(DialogTransferTest, AddingTheNumberToAnExistingClientMakesItTheChatsClient)
{
    sandbox->messenger().seedDemo();
    MessengerDialogChatView *chat = openChat(600, u"Olena Koval"_s);
    ASSERT_NE(chat, nullptr);
    choose(chat, u"add_to_contact"_s);
    settle();
    QWidget *sheet = navigator->topPage()->findChild<QWidget *>(u"addToExistingSheet"_s);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"sheetTitle"_s)->text(), u"Select contact");
    auto *picker = sheet->findChild<ContactBookView *>(u"clientPicker"_s);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->tabTitles(), QStringList{u"Clients"_s});
    // The same wait as in handOverButtons: no handler running and a loaded state, then a short
    // pause for the rows to appear.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return picker->bloc().runningHandlers() == 0
                   && std::holds_alternative<ContactBookLoadedState>(picker->bloc().state());
        },
        10000));
    QTest::qWait(30);
    saveScreenshot(window->window(), u"client_picker_sheet_600"_s);
    // This row is the client whose name the editor must show later, Maria Tone. Another row would
    // fail at that wait.
    auto *row = picker->findChild<QWidget *>(u"client_2"_s);
    ASSERT_NE(row, nullptr);
    auto *add = row->findChild<QAbstractButton *>(u"tileAddButton"_s);
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    settle();
    auto *editor = qobject_cast<ClientEditorView *>(navigator->topPage());
    ASSERT_NE(editor, nullptr);
    // Waits for the client's name and not just for the editor, because drafts read before the
    // client's data arrives could lack the stored number.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *name = editor->findChild<QLineEdit *>(u"fullName"_s);
            return name && name->text() == u"Maria Tone";
        },
        5000));
    // The client's own number must still be there beside the chat's. If the new number replaced
    // it, saving would lose a number the client already had.
    QStringList phones;
    for (const TextFieldData &draft : editor->drafts())
        phones << *draft.text;
    EXPECT_TRUE(phones.contains(u"380672223344"_s)) << phones.join(u", ").toStdString();
    EXPECT_TRUE(phones.contains(u"380671234567"_s)) << phones.join(u", ").toStdString();
    auto *save = editor->findChild<QAbstractButton *>(u"saveContact"_s);
    ASSERT_NE(save, nullptr);
    // A click on a disabled button does nothing, so the test waits until saving is allowed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return save->isEnabled(); }, 3000));
    QTest::mouseClick(save, Qt::LeftButton);
    // Compares with the pointer held since the start: the same chat must come back into view, not
    // a new one for the same dialog. The checks below go on using that pointer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->topPage() == chat; }, 5000));
    settle();
    // The chat looked its client up again: the mini-CRM's name, and editing instead of creating.
    EXPECT_EQ(chat->nameLabel()->text(), u"Maria Tone");
    using Entries = QList<std::pair<QString, bool>>;
    // One editing entry takes the place of the two for adding, so the five entries become four.
    EXPECT_EQ(entries(chat), (Entries{{u"call"_s, true},
                                      {u"edit"_s, true},
                                      {u"vantrel_info"_s, true},
                                      {u"transfer_dialog"_s, true}}));
}

TEST_F(DialogTransferTest, TheSmsChatEditsTheKnownClientAndTransfersItsDialog)
{
    sandbox->messenger().seedDemo();
    // The demo's SMS dialog is with a number the mini-CRM knows ("Andriy Far End").
    SMSMessengerDialogChatView *sms = openSms(600, u"+380 50 111 22 33"_s);
    ASSERT_NE(sms, nullptr);
    // The entries depend on the loaded client and dialog, so the chat's own body must be showing
    // before they are read.
    ASSERT_EQ(sms->shownBody(), sms->chat());
    using Entries = QList<std::pair<QString, bool>>;
    EXPECT_EQ(entries(sms), (Entries{{u"call"_s, true},
                                     {u"edit"_s, true},
                                     {u"vantrel_info"_s, true},
                                     {u"transfer_dialog"_s, true}}));
    choose(sms, u"vantrel_info"_s);
    // The number was opened as +380 50 111 22 33 and must reach the callback as digits alone. The
    // client id stands before the bar and is not checked.
    ASSERT_EQ(insight.size(), 1);
    EXPECT_TRUE(insight.first().endsWith(u"|380501112233")) << insight.first().toStdString();
    const auto *loaded = std::get_if<SMSMessengerDialogChatLoadedState>(&sms->bloc()->state());
    ASSERT_NE(loaded, nullptr);
    // Copied because loaded points into the bloc's present state, which the transfer may replace.
    const QString dialogId = loaded->dialog->id;
    choose(sms, u"transfer_dialog"_s);
    ASSERT_NE(sms->transferSheet(), nullptr);
    EXPECT_EQ(transferText(sms->transferSheet(), u"Andriy Kovalenko"_s, u"Ready for pickup"_s),
              u"");
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 1; }, 5000));
    const Json stored = storedDialog(dialogId);
    EXPECT_EQ(stored["managerId"], "mgr-601");
    EXPECT_EQ(stored["messages"].back()["text"], "Ready for pickup");
}

TEST_F(DialogTransferTest, AnSmsNumberWithoutADialogOffersNoTransfer)
{
    // The demo is not seeded, so this number has no dialog, while the mini-CRM still knows its
    // client. That separates the two sources: editing is offered, but the entries that need a
    // dialog are disabled.
    SMSMessengerDialogChatView *sms = openSms(600, u"380672223344"_s);
    ASSERT_NE(sms, nullptr);
    ASSERT_EQ(sms->shownBody(), sms->chat());
    using Entries = QList<std::pair<QString, bool>>;
    EXPECT_EQ(entries(sms), (Entries{{u"call"_s, true},
                                     {u"edit"_s, true},
                                     {u"vantrel_info"_s, false},
                                     {u"transfer_dialog"_s, false}}));
    // The call to entries has just filled this menu, so the action can be found without filling it
    // again. The disabled entry stays visible, and its text says that there is nothing to open.
    QMenu *menu = sms->actionsButton()->menu();
    EXPECT_EQ(menu->findChild<QAction *>(u"chatAction_vantrel_info"_s)->text(), u"No vantrel info");
    // The known client opens in the editor.
    choose(sms, u"edit"_s);
    auto *editor = qobject_cast<ClientEditorView *>(navigator->topPage());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *name = editor->findChild<QLineEdit *>(u"fullName"_s);
            return name && name->text() == u"Maria Tone";
        },
        5000));
}

// The transfer sheet goes with its chat, say when the dialog was closed meanwhile.
TEST_F(DialogTransferTest, TheSheetClosesWithItsChat)
{
    sandbox->messenger().seedDemo();
    MessengerDialogChatView *chat = openChat(600, u"Olena Koval"_s);
    ASSERT_NE(chat, nullptr);
    choose(chat, u"transfer_dialog"_s);
    // The sheet is deleted during the test, so it is held by a pointer that turns null with it.
    QPointer<DialogTransferSheet> sheet = chat->transferSheet();
    ASSERT_NE(sheet, nullptr);
    // Called on the chat itself while the sheet is still open above it, with no choice made in the
    // sheet.
    chat->leave();
    // Deletions are run twice because the events handled in between can queue further ones.
    flushDeletes();
    settle();
    flushDeletes();
    // Asks the window and not the chat, so a sheet that outlived its chat would still be found.
    EXPECT_TRUE(ModalOverlay::openOverlays(window->window()).isEmpty());
}

// The client picker in Ukrainian at the narrowest width.
TEST_F(DialogTransferTest, ClientPickerInUkrainianAtTheNarrowestWidth)
{
    sandbox->messenger().seedDemo();
    // Set before the chat opens, so that the list, the menu and the sheet are built in this
    // language.
    MarkedLanguage marked(u"uk"_s);
    MessengerDialogChatView *chat = openChat(320, u"Olena Koval"_s);
    ASSERT_NE(chat, nullptr);
    choose(chat, u"add_to_contact"_s);
    settle();
    QWidget *sheet = navigator->topPage()->findChild<QWidget *>(u"addToExistingSheet"_s);
    ASSERT_NE(sheet, nullptr);
    auto *picker = sheet->findChild<ContactBookView *>(u"clientPicker"_s);
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return picker->bloc().runningHandlers() == 0
                   && std::holds_alternative<ContactBookLoadedState>(picker->bloc().state());
        },
        10000));
    QTest::qWait(30);
    EXPECT_LE(sheet->width(), 320);
    // Client names (cut to the list's length) and their e-mail addresses are the service's texts.
    const QList<QRegularExpression> outside{
        QRegularExpression(u"[A-Z][a-z]+( [A-Za-z0-9]*)*( ?\\.\\.\\.)?"_s),
        QRegularExpression(u"\\S+@\\S+"_s)};
    // The first pattern excuses a name such as Maria Tone, also when it is cut to Maria T..., and
    // the second an e-mail address. Whatever else is returned is printed with the failure.
    EXPECT_TRUE(untranslatedTexts(sheet, outside).isEmpty())
        << untranslatedTexts(sheet, outside).join(u" | ").toStdString();
    saveScreenshot(window->window(), u"client_picker_sheet_uk_320"_s);
}

// A chat's title is the mini-CRM client's name cut to the kit's name length for the window's
// width (0.08 characters a pixel), in the messenger chat and in the SMS chat, and cut again when
// the window is resized; the whole name is the tooltip and what is shown is never clipped.
TEST_F(DialogTransferTest, AChatsTitleIsCutToTheKitsNameLength)
{
    sandbox->messenger().seedDemo();
    // The client of the demo's SMS number, renamed to a name longer than any cut.
    const QString name = u"Oleksandra-Valentyna Kostiantynivna Bilozerska-Hrytsenko"_s;
    // The request is handed straight to the sandbox's handler for this method and path. Its status
    // is asserted so that the new name is in place before a chat looks the client up.
    SandboxHttpRequest rename;
    rename.method = "POST";
    rename.path = u"/control/mini-crm/contact"_s;
    rename.query.addQueryItem(u"id"_s, u"1"_s);
    rename.body = QByteArray::fromStdString(Json{{"fullName", name.toStdString()}}.dump());
    ASSERT_EQ(sandbox->api().control("POST", rename.path)(rename).status, 200);
    // A messenger dialog from that number, under the messenger's short name.
    sandbox->messenger().replaceDialogs(
        -1, Json::array({Json{{"id", "long-1"}, {"userName", "oleksandra_b"}, {"fio", "Oleksandra"},
                              {"integrationName", "telegram"}, {"phone", "380501112233"},
                              {"lastMessage", "Hello"}}}));
    MarkedLanguage marked(u"uk"_s);
    // Looked up on each call, since the label may be replaced when the chat is rebuilt. Null means
    // that there is no title yet, which the wait before the first check allows for.
    const auto title = [](ChatPageFrame *chat) {
        for (auto *label : chat->findChildren<QLabel *>(u"chatName"_s))
            return label;
        return static_cast<QLabel *>(nullptr);
    };
    // At 320 pixels the cut is int(25.6), so 25 characters: Oleksandra-Valentyna Kost... At 600 it
    // is 48: Oleksandra-Valentyna Kostiantynivna Bilozerska-H... The whole name has 56, so it is
    // cut at both widths.
    const auto expectCut = [&](ChatPageFrame *chat, int width) {
        QLabel *label = title(chat);
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(label->isVisible());
        // The kit's cut; where even that is too wide beside the bar's buttons, less of it, still
        // ending in an ellipsis, and never clipped.
        const QString cut = name.left(int(width * 0.08)) + u"...";
        const QString shown = label->text();
        // A title shortened further must still be a beginning of the kit's cut. With
        // Oleksandra-Valent… the last character, the ellipsis, is chopped off, and the cut has to
        // start with Oleksandra-Valent.
        if (shown != cut) {
            EXPECT_TRUE(shown.endsWith(u"…")) << shown.toStdString();
            EXPECT_TRUE(cut.startsWith(shown.chopped(1))) << shown.toStdString();
        }
        // The sixteen include the ellipsis, so a title shortened to fit keeps at least fifteen
        // characters of the name.
        EXPECT_GE(shown.size(), 16) << shown.toStdString();
        // The size hint is the room the whole text needs. If it were wider than the label, the end
        // of the text would be clipped.
        EXPECT_LE(label->sizeHint().width(), label->width()) << width;
        EXPECT_TRUE(label->toolTip().contains(name)) << label->toolTip().toStdString();
    };
    struct Case
    {
        const char *kind;
        // Returns the common base, because the two helpers return different chat classes.
        std::function<ChatPageFrame *()> open;
    };
    // The list shows the messenger's own short name, so the row is searched for as Oleksandra
    // although the chat's title becomes the long one. Both chats reach the renamed client through
    // the number 380501112233.
    const Case cases[] = {
        {"messenger", [&]() -> ChatPageFrame * { return openChat(320, u"Oleksandra"_s); }},
        {"sms", [&]() -> ChatPageFrame * { return openSms(320, u"+380 50 111 22 33"_s); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        ChatPageFrame *chat = c.open();
        ASSERT_NE(chat, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return title(chat) && title(chat)->isVisible(); }, 5000));
        expectCut(chat, 320);
        saveScreenshot(window->window(), u"chat_long_title_"_s + QString::fromLatin1(c.kind)
                                             + u"_uk_320"_s);
        // The chat stays open while the window grows, so a title that was cut just once, on
        // opening, would fail the next check.
        window->resize(600, 710);
        settle();
        expectCut(chat, 600);
        // Stricter than expectCut, which also accepts a shorter title: at this width there is room
        // beside the buttons, so the full 48 characters are required.
        EXPECT_EQ(title(chat)->text(), name.left(48) + u"...");
        saveScreenshot(window->window(), u"chat_long_title_"_s + QString::fromLatin1(c.kind)
                                             + u"_uk_600"_s);
        closeWindow();
    }
}

// The mini-CRM's search also returns clients whose numbers merely contain the typed one: such a
// client is someone else, and the chat offers to create its contact.
TEST_F(DialogTransferTest, AClientWhoseNumberOnlyContainsTheChatsIsNotItsClient)
{
    // "Maria Tone" has 380672223344; the search for its first eleven digits finds her too.
    SMSMessengerDialogChatView *sms = openSms(600, u"38067222334"_s);
    ASSERT_NE(sms, nullptr);
    ASSERT_EQ(sms->shownBody(), sms->chat());
    const auto *loaded = std::get_if<SMSMessengerDialogChatLoadedState>(&sms->bloc()->state());
    ASSERT_NE(loaded, nullptr);
    // Read from the bloc's state, so a match by part of the number is caught where the client is
    // chosen and not just in the menu.
    EXPECT_FALSE(loaded->clientMiniCrm.has_value());
    using Entries = QList<std::pair<QString, bool>>;
    // Two separate causes show here: without a client the adding entries replace editing, and
    // without a dialog the last two entries are disabled.
    EXPECT_EQ(entries(sms), (Entries{{u"call"_s, true},
                                     {u"add_contact"_s, true},
                                     {u"add_to_contact"_s, true},
                                     {u"vantrel_info"_s, false},
                                     {u"transfer_dialog"_s, false}}));
    // A new contact holds the number, and waits for a name before it can be saved.
    choose(sms, u"add_contact"_s);
    auto *editor = qobject_cast<ClientEditorView *>(navigator->topPage());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->drafts().isEmpty(); }, 5000));
    EXPECT_EQ(*editor->drafts().first().text, u"38067222334");
    auto *save = editor->findChild<QAbstractButton *>(u"saveContact"_s);
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());
}

// The sheet and its message at the narrowest and a wide window, in English and Ukrainian.
TEST_F(DialogTransferTest, SheetScreenshots)
{
    struct Case
    {
        int width;
        QString language;
    };
    const QList<Case> cases{{320, u"uk"_s}, {600, u"uk"_s}, {320, u"en"_s}, {600, u"en"_s}};
    // Employee names, their extension numbers and the dialog's client are the service's texts.
    const QList<QRegularExpression> names{QRegularExpression(u"[A-Z][a-z]+ [A-Z][a-z]+"_s)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language.toStdString() + " " + std::to_string(c.width));
        sandbox->messenger().seedDemo();
        // Made for the language other than English, as the search for untranslated texts makes
        // sense there alone. It ends with its loop pass, after closeWindow has taken down the
        // widgets built under it.
        std::optional<MarkedLanguage> marked;
        if (c.language != u"en")
            marked.emplace(c.language);
        MessengerDialogChatView *chat = openChat(c.width, u"Olena Koval"_s);
        ASSERT_NE(chat, nullptr);
        choose(chat, u"transfer_dialog"_s);
        DialogTransferSheet *sheet = chat->transferSheet();
        ASSERT_NE(sheet, nullptr);
        QMap<QString, QAbstractButton *> buttons = handOverButtons(sheet);
        // Stops the test before the click below, where indexing a name that is not in the map
        // would give a null button.
        ASSERT_TRUE(buttons.contains(u"Maria Bondarenko"_s));
        EXPECT_LE(sheet->width(), c.width);
        auto *title = sheet->findChild<QLabel *>(u"dialogTransferTitle"_s);
        EXPECT_LE(title->sizeHint().width(), title->width() + 32) << "the title is cut";
        if (marked) {
            EXPECT_TRUE(untranslatedTexts(sheet, names).isEmpty())
                << untranslatedTexts(sheet, names).join(u" | ").toStdString();
        }
        const QString suffix = c.language + u'_' + QString::number(c.width);
        saveScreenshot(window->window(), u"dialog_transfer_sheet_"_s + suffix);
        QTest::mouseClick(buttons[u"Maria Bondarenko"_s], Qt::LeftButton);
        AccompanyingMessageDialog *dialog = sheet->messageDialog();
        ASSERT_NE(dialog, nullptr);
        // Lets the dialog's layout finish, as the sizes compared next are not final before that.
        QTest::qWait(30);
        EXPECT_LE(dialog->width(), c.width);
        // heightForWidth gives the height the wrapped text needs at the label's actual width. A
        // lower label would hide its last lines.
        EXPECT_GE(dialog->textLabel()->height(),
                  dialog->textLabel()->heightForWidth(dialog->textLabel()->width()))
            << "the explanation is cut";
        if (marked) {
            // The explanation has the employee's name inside a sentence, so this pattern also
            // accepts text around the name, unlike the one used for the sheet.
            const QList<QRegularExpression> text{QRegularExpression(u".*Maria Bondarenko.*"_s)};
            EXPECT_TRUE(untranslatedTexts(dialog, text).isEmpty())
                << untranslatedTexts(dialog, text).join(u" | ").toStdString();
        }
        saveScreenshot(window->window(), u"dialog_transfer_message_"_s + suffix);
        // The message dialog is still open when the sheet is closed. The window follows, so the
        // next width and language start with fresh widgets.
        sheet->close();
        closeWindow();
    }
}

} // namespace
