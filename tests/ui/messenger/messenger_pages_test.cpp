/*
 * Drives the messenger and SMS chat pages through a real window, sending mouse and key events to
 * the widgets and checking labels, models, recorded replies and screenshots. A test first prepares
 * the sandbox data, a planned failure, the user or the language, then calls open() for the dialog
 * list or openSms() for a chat with a number, because the pages load as they open. From there
 * clickRow() leads from the list to a chat. The helpers share one navigator, and the page lookups
 * read its state afresh, so settle() and the assertions follow whichever page is on top.
 */
#include "../../bloc/messenger/messenger_fixture.h"
#include "../kit/kit_test_support.h"
#include "helpers/transformer_helper.h"
#include "i18n/translator.h"
#include "kit/buttons/custom_button.h"
#include "kit/buttons/hyperlink_button.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar.h"
#include "kit/notices/snack_bar_host.h"
#include "messenger/chat_view.h"
#include "messenger/messenger_chat_routes.h"
#include "messenger/messenger_chat_views.h"
#include "messenger/messenger_view.h"
#include "untranslated_texts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QPlainTextEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Adds the window, the navigator and page lookups to the messenger fixture. The lookups return
// null when a different page is showing, so the tests assert on them before use.
class MessengerPagesTest : public MessengerFixture
{
protected:
    // Takes the pages down before the base fixture, because they hold raw pointers from deps() to
    // its repositories and callbacks that capture this object.
    void TearDown() override
    {
        // The navigator holds this page, so the pointer is dropped first; otherwise blocs() would
        // go on to call a deleted view during settle().
        view = nullptr;
        // std::exchange clears the member before the destructor runs, so a lookup made while the
        // pages are being destroyed finds no navigator instead of a half-destroyed one.
        delete std::exchange(navigator, nullptr);
        flushDeletes();
        // Handling one event may post another, so a single pass may not be enough. The fixed
        // number of rounds keeps teardown from looping forever.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        settle();
        window.reset();
        // Back to English whatever language the test body chose, and before the base teardown
        // runs.
        translator->setLanguage(u"en"_s);
        MessengerFixture::TearDown();
    }
    // Built anew on each call, since pages come and go during a test. The list's bloc stays
    // included while a chat covers it; a chat's bloc counts only while its page is on top. After
    // openSms() there is no view, so only the SMS bloc is reported.
    QList<BlocBase *> blocs() const override
    {
        QList<BlocBase *> out;
        if (view)
            out << view->bloc();
        if (auto *chat = messengerChat())
            out << chat->bloc();
        if (auto *sms = smsChat())
            out << sms->bloc();
        return out;
    }
    // Left empty because TearDown() above removes the pages itself.
    void closeBlocs() override {}

    // The pointers are borrowed from the fixture, and the callbacks write to its fields instead of
    // acting, so a test can read back what a page asked for.
    MessengerDeps deps()
    {
        MessengerDeps d;
        d.users = userRepository.get();
        d.repository = repository.get();
        d.events = events.get();
        d.core.setOpenedDialogId = [this](const QString &id) { openedDialogId = id; };
        d.call = [this](QWidget *, const QString &number) { called << number; };
        return d;
    }
    // Seeding, planned failures, user changes and the language have to be in place before this
    // call. The view is stored before settle() so that blocs() can report it.
    void open(int width)
    {
        window = std::make_unique<KitWindow>(width, 710);
        navigator = new Navigator;
        // With no transition time a pushed page is in place at once, so clicks and screenshots
        // don't meet a page that is still moving.
        navigator->setTransitionDuration(0);
        view = new MessengerView(deps());
        navigator->push(view, u"/core"_s);
        window->show(navigator);
        settle();
        QTest::qWait(30);
    }
    // Opens the chat through the same route function the application code offers, on top of a
    // blank page that stands in for the list. A failed ASSERT here returns only from this helper,
    // not from the test, so callers check smsChat() again.
    void openSms(int width, const QString &number)
    {
        window = std::make_unique<KitWindow>(width, 710);
        navigator = new Navigator;
        navigator->setTransitionDuration(0);
        navigator->push(new QWidget, u"/core"_s);
        window->show(navigator);
        ASSERT_TRUE(messenger_routes::openSmsChat(deps(), navigator->topPage(), number));
        settle();
        QTest::qWait(30);
    }
    // Null before open(), and also when the view shows a different page, as it does for a user
    // without a messenger id.
    MessengerLoadedPage *listPage() const
    {
        return view ? qobject_cast<MessengerLoadedPage *>(view->page()) : nullptr;
    }
    MessengerDialogChatView *messengerChat() const
    {
        return navigator ? qobject_cast<MessengerDialogChatView *>(navigator->topPage()) : nullptr;
    }
    SMSMessengerDialogChatView *smsChat() const
    {
        return navigator ? qobject_cast<SMSMessengerDialogChatView *>(navigator->topPage())
                         : nullptr;
    }
    // Needs the list page open and a valid row. The rectangle is in viewport coordinates, so the
    // click goes to the viewport and not to the list itself. Depth 2 means the list plus the chat
    // pushed over it. As in openSms(), a failed ASSERT leaves only this helper.
    void clickRow(int row)
    {
        QListView *list = listPage()->list();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 2; }, 5000));
        settle();
        QTest::qWait(30);
    }
    // Day separator rows are left out, so first() and last() on the result are real messages. A
    // chat without messages gives an empty list, on which neither may be called.
    static QStringList texts(const ChatView *chat)
    {
        QStringList out;
        const auto *model = chat->model();
        for (int i = 0; i < model->rowCount(); ++i)
            if (!model->index(i).data(ChatMessagesModel::DayRole).toBool())
                out << model->index(i).data(ChatMessagesModel::TextRole).toString();
        return out;
    }

    // Created by open() or openSms() and released in TearDown() after the navigator is gone.
    std::unique_ptr<KitWindow> window;
    // A raw pointer that TearDown() deletes by hand; null means no page lookup can succeed.
    Navigator *navigator = nullptr;
    // Belongs to the navigator after the push. Only open() sets it, so it stays null in the SMS
    // tests.
    MessengerView *view = nullptr;
    // The last id a page reported through setOpenedDialogId.
    QString openedDialogId;
    QStringList called;
};

// Fixes the order of the seeded dialogs, on which the clickRow(2) calls in other tests depend: row
// 0 is the SMS number, row 1 a client without a full name, row 2 Olena Koval.
TEST_F(MessengerPagesTest, ListShowsTheQueueAndTheDialogs)
{
    sandbox->messenger().seedDemo();
    open(600);
    ASSERT_NE(listPage(), nullptr);
    EXPECT_EQ(listPage()->countLabel()->text(), u"New requests: 1");
    EXPECT_TRUE(listPage()->takeButton()->isEnabled());
    const auto *model = listPage()->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(0).data().toString(),
              TransformerHelper::prettyDirectionTransformer(u"380501112233"_s));
    // The check above compares with the transformer's own output, so it would also pass if the
    // transformer returned the number unchanged. This one rules that out.
    EXPECT_NE(model->index(0).data().toString(), u"380501112233");
    EXPECT_EQ(model->index(0).data(MessengerDialogListModel::IconRole).toString(), u"sms");
    EXPECT_EQ(model->index(1).data().toString(), u"max.p") << "no fio: the messenger name";
    EXPECT_EQ(model->index(2).data().toString(), u"Olena Koval");
    EXPECT_TRUE(model->index(2).data(MessengerDialogListModel::WaitingRole).toBool());
    saveScreenshot(window->window(), u"messenger_list_600"_s);
}

// A hovered row is tinted, never painted over; the divider is a light line.
TEST_F(MessengerPagesTest, AHoveredRowKeepsItsLightBackground)
{
    sandbox->messenger().seedDemo();
    open(400);
    ASSERT_NE(listPage(), nullptr);
    // Painting straight into an image makes single pixels readable and sets the hover state
    // without moving a mouse. The open page only supplies the model row.
    MessengerDialogDelegate delegate;
    QImage image(400, MessengerDialogDelegate::rowHeight, QImage::Format_ARGB32);
    const QStyle::State states[] = {QStyle::State_Enabled,
                                    QStyle::State_Enabled | QStyle::State_MouseOver};
    for (const QStyle::State state : states) {
        // Starts both states from the same white, so a colour left by the previous pass can't
        // affect the result.
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.state = state;
        delegate.paint(&painter, option, listPage()->model()->index(1));
        // Painting has to be finished before the pixels are read.
        painter.end();
        // Lightness runs from 0 to 255. The background must stay above 230 in both states, while
        // the bottom pixel line must lie between 200 and 250: light, yet distinguishable from the
        // white fill at 255.
        EXPECT_GT(image.pixelColor(390, 30).lightness(), 230) << "row background";
        EXPECT_GT(image.pixelColor(200, image.height() - 1).lightness(), 200) << "divider";
        EXPECT_LT(image.pixelColor(200, image.height() - 1).lightness(), 250) << "divider";
    }
}

// Nothing is seeded, so both the queue and the dialog list are empty.
TEST_F(MessengerPagesTest, EmptyQueueDisablesTaking)
{
    open(400);
    ASSERT_NE(listPage(), nullptr);
    EXPECT_EQ(listPage()->countLabel()->text(), u"New requests: 0");
    EXPECT_FALSE(listPage()->takeButton()->isEnabled());
    EXPECT_TRUE(listPage()->emptyPage()->isVisible());
}

TEST_F(MessengerPagesTest, InUkrainianAtTheNarrowestWidth)
{
    sandbox->messenger().seedDemo();
    // Set before the page is built, so its texts are created in the language under test.
    MarkedLanguage marked(u"uk"_s);
    // Client data is not translated, so these patterns keep the name and the handle from being
    // reported as missed texts.
    const QList<QRegularExpression> names{QRegularExpression(u".*Olena Koval.*"_s),
                                          QRegularExpression(u".*olena_k.*"_s)};
    open(320);
    ASSERT_NE(listPage(), nullptr);
    EXPECT_TRUE(listPage()->countLabel()->text().contains(u"Нові звернення"));
    EXPECT_TRUE(untranslatedTexts(window->window(), names).isEmpty())
        << untranslatedTexts(window->window(), names).join(u" | ").toStdString();
    saveScreenshot(window->window(), u"messenger_list_uk_320"_s);
    clickRow(2);
    ASSERT_NE(messengerChat(), nullptr);
    EXPECT_TRUE(untranslatedTexts(window->window(), names).isEmpty())
        << untranslatedTexts(window->window(), names).join(u" | ").toStdString();
    saveScreenshot(window->window(), u"messenger_chat_uk_320"_s);
}

TEST_F(MessengerPagesTest, ChatShowsHistoryAndSendsTheReply)
{
    sandbox->messenger().seedDemo();
    open(600);
    clickRow(2);
    MessengerDialogChatView *chat = messengerChat();
    ASSERT_NE(chat, nullptr);
    // The id recorded by the deps() callback must be that of the clicked row.
    EXPECT_EQ(openedDialogId, listPage()->model()->dialogs().at(2).id);
    EXPECT_EQ(chat->nameLabel()->text(), u"Olena Koval");
    EXPECT_EQ(chat->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(texts(chat->chat()).last(), u"Thank you, I am waiting.");
    ASSERT_TRUE(chat->chat()->historyButton()->isVisible());
    // Loading history puts older messages in front, which is why the next check looks at first()
    // while the one before looked at last().
    QTest::mouseClick(chat->chat()->historyButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(texts(chat->chat()).first(), u"Do you deliver to Lviv?");

    QTest::keyClicks(chat->chat()->input(), u"Your lamp ships today"_s);
    QTest::keyClick(chat->chat()->input(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(chat->chat()->inputText().isEmpty());
    EXPECT_EQ(replies().last(), u"Your lamp ships today");
    EXPECT_EQ(texts(chat->chat()).last(), u"Your lamp ships today");
    saveScreenshot(window->window(), u"messenger_chat_600"_s);

    // Back to the list: the open mark is cleared and the list reloads.
    chat->leave();
    flushDeletes();
    settle();
    EXPECT_EQ(openedDialogId, u"");
    EXPECT_EQ(listPage()->model()->dialogs().at(2).lastMessage, u"Your lamp ships today");
}

TEST_F(MessengerPagesTest, ARefusedSendPutsTheTextBack)
{
    sandbox->messenger().seedDemo();
    // Registered before the page opens, so that the send meets the refusal. The typed text must
    // then be back in the input and absent from the recorded replies.
    fail("sendMessage", "Dialog not found", 1);
    open(600);
    clickRow(2);
    auto *chat = messengerChat();
    ASSERT_NE(chat, nullptr);
    QTest::keyClicks(chat->chat()->input(), u"Lost words"_s);
    QTest::mouseClick(chat->chat()->sendButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(chat->chat()->inputText(), u"Lost words");
    EXPECT_FALSE(replies().contains(u"Lost words"_s));
}

TEST_F(MessengerPagesTest, MarkupFromTheClientIsShownAsText)
{
    const QString id = clientWrites(u"<b>bold</b><img src=x>"_s);
    // Moves the new dialog from the free queue to this manager, so it is in the list as row 0 when
    // the page opens; no demo data is seeded here.
    awaitSync(repository->assignFreeDialogToManager());
    open(600);
    clickRow(0);
    ASSERT_NE(messengerChat(), nullptr);
    EXPECT_EQ(texts(messengerChat()->chat()).last(), u"<b>bold</b><img src=x>");
    // A QLabel left on its default AutoText would guess the format from the content and could
    // render a name with tags as rich text.
    EXPECT_EQ(messengerChat()->nameLabel()->textFormat(), Qt::PlainText);
    // No phone yet: the strip offers to ask the client for one, and no number line shows.
    auto *request = messengerChat()->findChild<QToolButton *>(u"chatRequestPhone"_s);
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->isVisible());
    EXPECT_FALSE(messengerChat()->numberLabel()->isVisible());
    saveScreenshot(window->window(), u"messenger_chat_no_phone_600"_s);
    Q_UNUSED(id);
}

TEST_F(MessengerPagesTest, NoMessengerIdShowsHowToConnectOne)
{
    User user = seededUser(sandbox->api());
    user.nexaId.reset();
    // Must come before open(), because the view picks its page by the user it finds.
    users->setUser(user);
    open(600);
    QWidget *page = view->page();
    ASSERT_EQ(page->objectName(), u"messengerNoNexaId");
    const auto links = page->findChildren<HyperlinkButton *>();
    ASSERT_EQ(links.size(), 3);
    // Only the end of the address is compared, so the check doesn't depend on the host.
    EXPECT_TRUE(links[0]->link().endsWith(u"/project/custom_urls/messenger/telegram?project_id=4242"));
    EXPECT_TRUE(links[2]->link().endsWith(
        u"/project/custom_urls/messenger/facebookMessenger?project_id=4242"));
    // The explanation takes the width it may have, and all of its lines are shown.
    auto *text = page->findChild<QLabel *>(u"messengerNoNexaIdText"_s);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->width(), 400);
    // A wrapped label needs heightForWidth() at its actual width; any less height would cut off
    // lines.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    saveScreenshot(window->window(), u"messenger_no_nexa_600"_s);
}

TEST_F(MessengerPagesTest, NoMessengerIdPageInUkrainianAtTheNarrowestWidth)
{
    User user = seededUser(sandbox->api());
    user.nexaId.reset();
    users->setUser(user);
    MarkedLanguage marked(u"uk"_s);
    // The three links are messenger names (their tooltips the addresses), the same in every
    // language.
    const QList<QRegularExpression> names{QRegularExpression(u"Telegram|Viber|Messenger"_s),
                                          QRegularExpression(u"https://\\S+"_s)};
    open(320);
    QWidget *page = view->page();
    ASSERT_EQ(page->objectName(), u"messengerNoNexaId");
    auto *text = page->findChild<QLabel *>(u"messengerNoNexaIdText"_s);
    ASSERT_NE(text, nullptr);
    // At a window width of 320 the text may take at most 304 pixels, leaving 16 for the space at
    // the sides.
    EXPECT_LE(text->width(), 320 - 16);
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_TRUE(untranslatedTexts(window->window(), names).isEmpty())
        << untranslatedTexts(window->window(), names).join(u" | ").toStdString();
    saveScreenshot(window->window(), u"messenger_no_nexa_uk_320"_s);
}

TEST_F(MessengerPagesTest, SmsCounterAndSenderSheet)
{
    openSms(600, u"380672223344"_s);
    SMSMessengerDialogChatView *sms = smsChat();
    ASSERT_NE(sms, nullptr);
    ASSERT_EQ(sms->shownBody(), sms->chat());
    // With an empty input the counter shows the prompt. "Hello world!" has 12 characters and fits
    // one message, hence "12/1 SMS" below.
    EXPECT_EQ(sms->chat()->counterText(), u"Write message ...");
    QTest::keyClicks(sms->chat()->input(), u"Hello world!"_s);
    EXPECT_EQ(sms->chat()->counterText(), u"12/1 SMS");
    saveScreenshot(window->window(), u"sms_chat_counter_600"_s);
    // Two senders and no dialog yet: the sheet asks which one.
    QTest::mouseClick(sms->chat()->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sms->senderSheet() != nullptr; }, 3000));
    auto *list = sms->senderSheet()->findChild<QListWidget *>(u"smsSenderList"_s);
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->item(0)->text().contains(u"(didww)"));
    saveScreenshot(sms->senderSheet(), u"sms_sender_sheet"_s);
    // Dismissed: the text comes back.
    sms->senderSheet()->close();
    // The closed sheet has to be gone before the next send: the wait further down accepts any
    // sheet that isn't null, so a leftover one would satisfy it.
    QTest::qWait(20);
    flushDeletes();
    EXPECT_EQ(sms->chat()->inputText(), u"Hello world!");
    // Chosen: a new dialog from that number.
    QTest::mouseClick(sms->chat()->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sms->senderSheet() != nullptr; }, 3000));
    // Looked up again because the earlier pointer belonged to the first sheet.
    list = sms->senderSheet()->findChild<QListWidget *>(u"smsSenderList"_s);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    settle();
    EXPECT_EQ(replies().last(), u"Hello world!");
    ASSERT_EQ(sms->shownBody(), sms->chat());
    EXPECT_EQ(texts(sms->chat()).last(), u"Hello world!");
    EXPECT_TRUE(sms->closeButton()->isVisible());
}

TEST_F(MessengerPagesTest, SmsChatInUkrainianAtTheNarrowestWidth)
{
    sandbox->messenger().seedDemo();
    MarkedLanguage marked(u"uk"_s);
    // Written with a plus and spaces on purpose: it must still find the seeded dialog of
    // 380501112233, whose last message is checked below.
    openSms(320, u"+380 50 111 22 33"_s);
    SMSMessengerDialogChatView *sms = smsChat();
    ASSERT_NE(sms, nullptr);
    ASSERT_EQ(sms->shownBody(), sms->chat());
    EXPECT_EQ(texts(sms->chat()).last(), u"Great, I will pick it up tomorrow.");
    sms->chat()->setInputText(u"Дякуємо!"_s);
    // "Дякуємо!" is 8 characters, counted as characters and not as UTF-8 bytes.
    EXPECT_EQ(sms->chat()->counterText(), u"8/1 SMS");
    // The counter is figures and the unit "SMS", the same in every language.
    const QList<QRegularExpression> counter{QRegularExpression(u"\\d+/\\d+ SMS"_s)};
    EXPECT_TRUE(untranslatedTexts(window->window(), counter).isEmpty())
        << untranslatedTexts(window->window(), counter).join(u" | ").toStdString();
    saveScreenshot(window->window(), u"sms_chat_uk_320"_s);
}

// A long press on the number copies its digits; a short one (selecting text) copies nothing.
TEST_F(MessengerPagesTest, ALongPressOnTheNumberCopiesIt)
{
    openSms(400, u"+380 67 222 33 44"_s);
    SMSMessengerDialogChatView *sms = smsChat();
    ASSERT_NE(sms, nullptr);
    // A known value makes it visible whether the short press wrote to the clipboard.
    QGuiApplication::clipboard()->setText(u"before"_s);
    QLabel *number = sms->numberLabel();
    QTest::mousePress(number, Qt::LeftButton, {}, number->rect().center());
    // This hold has to stay shorter than longPressMs for the press to count as short.
    QTest::qWait(100);
    QTest::mouseRelease(number, Qt::LeftButton, {}, number->rect().center());
    // Waits past the long-press time after the release, so a timer that the release failed to stop
    // would fire here and change the clipboard.
    QTest::qWait(ChatPageFrame::longPressMs + 100);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"before");
    QTest::mousePress(number, Qt::LeftButton, {}, number->rect().center());
    QTest::qWait(ChatPageFrame::longPressMs + 100);
    QTest::mouseRelease(number, Qt::LeftButton, {}, number->rect().center());
    // The copy holds digits only: the plus and the spaces of "+380 67 222 33 44" are dropped.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"380672223344");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->host()->currentSnackBar() != nullptr; }, 2000));
    EXPECT_EQ(window->host()->currentSnackBar()->content().message, u"Number copied to clipboard");
}

TEST_F(MessengerPagesTest, SenderSheetInUkrainianAtTheNarrowestWidth)
{
    MarkedLanguage marked(u"uk"_s);
    openSms(320, u"380672223344"_s);
    SMSMessengerDialogChatView *sms = smsChat();
    ASSERT_NE(sms, nullptr);
    ASSERT_EQ(sms->shownBody(), sms->chat());
    sms->chat()->setInputText(u"Доброго дня"_s);
    QTest::mouseClick(sms->chat()->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sms->senderSheet() != nullptr; }, 3000));
    QWidget *sheet = sms->senderSheet();
    QTest::qWait(30);
    EXPECT_LE(sheet->width(), 320);
    auto *title = sheet->findChild<QLabel *>(u"smsSenderTitle"_s);
    ASSERT_NE(title, nullptr);
    // The hint is the width the whole title asks for; if it exceeds the real width, part of the
    // text doesn't fit.
    EXPECT_LE(title->sizeHint().width(), title->width()) << "the title is cut";
    // The rows are numbers, sender names and integration names, the same in every language.
    const QList<QRegularExpression> rows{QRegularExpression(u"[^\\n]+\\n\\(\\w+\\)"_s)};
    EXPECT_TRUE(untranslatedTexts(sheet, rows).isEmpty())
        << untranslatedTexts(sheet, rows).join(u" | ").toStdString();
    saveScreenshot(sheet, u"sms_sender_sheet_uk_320"_s);
    // The page goes with its sheet open (the fixture closes it).
}

TEST_F(MessengerPagesTest, SmsServiceErrorShowsItsTextWithTheSupportLink)
{
    fail("initiateNewSmsDialogByManager", "Too many messages for this number", 1);
    // Replaces the sender data with one number and one enabled integration. With a single sender
    // there is nothing to choose, so the send goes ahead without the sheet seen in the tests
    // above.
    control(u"/numbers"_s, Json{{"list", Json::array({Json{{"n_alias", "380441234567"},
                                                           {"integration", "didww"}}})}});
    control(u"/integrations"_s, Json{{"list", Json::array({Json{{"integrationName", "didww"},
                                                                {"isEnabled", true},
                                                                {"botName", ""}}})}});
    openSms(600, u"380672223344"_s);
    SMSMessengerDialogChatView *sms = smsChat();
    ASSERT_NE(sms, nullptr);
    QTest::keyClicks(sms->chat()->input(), u"Hi"_s);
    QTest::mouseClick(sms->chat()->sendButton(), Qt::LeftButton);
    settle();
    QTest::qWait(50);
    SnackBar *bar = window->host()->currentSnackBar();
    ASSERT_NE(bar, nullptr);
    // The service's own wording is replaced by the application's text. The message ends in a space
    // because the link text "support" follows it directly.
    EXPECT_EQ(bar->content().message,
              u"The limit for sending SMS messages from this number has been reached. Please contact ");
    EXPECT_EQ(bar->content().linkText, u"support");
    EXPECT_EQ(sms->chat()->inputText(), u"Hi") << "the refused text is kept";
}

} // namespace
