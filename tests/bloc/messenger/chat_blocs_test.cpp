/*
 * Tests the chat state holders for messenger and SMS dialogs against the sandbox service. SetUp
 * seeds demo dialogs and remembers two of them; a test then opens one through openChat() or
 * openSms(), adds events, lets settle() run the handlers out and reads the state through loaded()
 * or smsLoaded(). Message lists run newest first, so first() is the latest text and last() the
 * oldest. Errors and transfers are simulated through the sandbox's control calls. Each holder must
 * be closed before the repositories it was built on go away.
 */
#include "messenger/messenger_dialog_chat_bloc.h"
#include "messenger/sms_messenger_dialog_chat_bloc.h"
#include "messenger_fixture.h"

namespace {

class MessengerChatBlocTest : public MessengerFixture
{
protected:
    void SetUp() override
    {
        MessengerFixture::SetUp();
        sandbox->messenger().seedDemo();
        // This lookup is itself a getOpenedDialogsByManager request, so any test that counts that
        // method starts from one. The order matters as well: the SMS dialog comes first and
        // Olena's comes last.
        const auto dialogs = awaitSync(repository->getOpenedDialogsByManager());
        olena = dialogs.last();
        sms = dialogs.first();
    }
    // Most tests make one of the two holders, so one entry is usually null; settle() skips null
    // entries.
    QList<BlocBase *> blocs() const override { return {chat.get(), smsChat.get()}; }
    void closeBlocs() override
    {
        // close() is awaited before reset() so that the holder finishes closing while the event
        // loop still runs. The null check covers the holder that a test did not open, and
        // isClosed() avoids closing twice.
        if (chat && !chat->isClosed())
            awaitSync(chat->close(), 5000);
        if (smsChat && !smsChat->isClosed())
            awaitSync(smsChat->close(), 5000);
        chat.reset();
        smsChat.reset();
    }
    void openChat(const MessengerDialog &dialog)
    {
        chat = createBloc<MessengerDialogChatBloc>(dialog.id, dialog.phone, *userRepository,
                                                   *repository, *events);
        chat->add(MessengerDialogChatLoadEvent{false, true});
        settle();
    }
    void openSms(const QString &number)
    {
        smsChat = createBloc<SMSMessengerDialogChatBloc>(number, *userRepository, *repository,
                                                         *events);
        QObject::connect(smsChat.get(), &BlocBase::changed,
                         [this] { smsSeen << smsChat->state(); });
        smsChat->add(SMSMessengerDialogChatLoadEvent{number, std::nullopt});
        settle();
    }
    const MessengerDialogChatLoadedState *loaded() const
    {
        // Gives null when the chat is in another state, such as an error or the update state. The
        // pointer looks into the holder's current state, so call this again after every settle()
        // instead of keeping the result.
        return std::get_if<MessengerDialogChatLoadedState>(&chat->state());
    }
    const SMSMessengerDialogChatLoadedState *smsLoaded() const
    {
        return std::get_if<SMSMessengerDialogChatLoadedState>(&smsChat->state());
    }

    MessengerDialog olena;
    MessengerDialog sms;
    std::unique_ptr<MessengerDialogChatBloc> chat;
    std::unique_ptr<SMSMessengerDialogChatBloc> smsChat;
    QList<SMSMessengerDialogChatState> smsSeen;
};

TEST_F(MessengerChatBlocTest, ChatLoadsSendsAndPagesThroughHistory)
{
    openChat(olena);
    ASSERT_NE(loaded(), nullptr);
    EXPECT_EQ(loaded()->clientUser->firstName, u"Olena Koval");
    auto messages = loaded()->getDashChatList();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages.first().text, u"Thank you, I am waiting.");
    EXPECT_EQ(messages.first().user, loaded()->clientUser);

    // The sent text must arrive in two places: in the sandbox's record of replies, and at the
    // front of the reloaded list with the manager as its author.
    chat->add(MessengerDialogChatSendMessageEvent{QStringLiteral("Your lamp ships today")});
    settle();
    EXPECT_EQ(replies().last(), u"Your lamp ships today");
    messages = loaded()->getDashChatList();
    EXPECT_EQ(messages.first().text, u"Your lamp ships today");
    EXPECT_EQ(messages.first().user, loaded()->managerUser);

    // The earlier closed dialog comes above; then the cursor runs out.
    const ChatUserPtr client = loaded()->clientUser;
    // The cursor is taken from the current state. The first page adds one earlier dialog to the
    // history, whose question becomes the oldest message, at the end of the list.
    chat->add(MessengerDialogChatLoadHistoryEvent{loaded()->dialog.clientId,
                                                  loaded()->previousDialogId});
    settle();
    ASSERT_EQ(loaded()->history.size(), 1);
    EXPECT_EQ(loaded()->getDashChatList().last().text, u"Do you deliver to Lviv?");
    // The cursor is read again because the previous page replaced the state. This second request
    // leaves it empty, which marks the end of the history.
    chat->add(MessengerDialogChatLoadHistoryEvent{loaded()->dialog.clientId,
                                                  loaded()->previousDialogId});
    settle();
    EXPECT_TRUE(loaded()->previousDialogId.isEmpty());
    EXPECT_EQ(loaded()->clientUser, client) << "reloads keep the authors and the history";
}

TEST_F(MessengerChatBlocTest, AMessageOfItsDialogReloadsOthersDoNot)
{
    openChat(olena);
    connectChannels();
    // Taken after the chat has loaded, so the requests made by opening it do not count. A reload
    // caused by the foreign message would raise the number.
    const int before = requestsOf("getOpennedDialog");
    const QString other = QString::fromStdString(
        sandbox->messenger().openedOf(QStringLiteral("mgr-77"))[1]["id"].get<std::string>());
    clientWrites(QStringLiteral("Other dialog"), other);
    settle();
    // settle() waits for running handlers, but a frame still on its way has started none. The
    // pause gives it time to arrive, since there is no condition to wait for when nothing should
    // happen.
    QTest::qWait(200);
    settle();
    EXPECT_EQ(requestsOf("getOpennedDialog"), before);
    clientWrites(QStringLiteral("Hello again"), olena.id);
    // The reload passes through other states, so loaded() can be null while polling and is tested
    // before it is used.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return loaded() && loaded()->getDashChatList().first().text == u"Hello again"; },
        10000));
    settle();
}

TEST_F(MessengerChatBlocTest, RefusedCloseShowsTheErrorAndComesBack)
{
    openChat(olena);
    // One refusal is queued, as the count defaults to 1. The first close therefore fails and the
    // second, with the same event, goes through.
    fail("closeDialog", "Dialog is locked");
    chat->add(MessengerDialogChatCloseDialogEvent{});
    settle();
    EXPECT_NE(loaded(), nullptr) << "the dialog reloads after the failure";
    chat->add(MessengerDialogChatCloseDialogEvent{});
    settle();
    EXPECT_TRUE(std::holds_alternative<MessengerDialogChatUpdateState>(chat->state()));
}

TEST_F(MessengerChatBlocTest, TransferToAnUnknownManagerKeepsTheDialog)
{
    openChat(olena);
    QList<MessengerDialogChatState> seen;
    // The error is followed by a loaded state before settle() returns, so the final state alone
    // would not show it. Recording each change lets the test find it afterwards.
    QObject::connect(chat.get(), &BlocBase::changed, [&] { seen << chat->state(); });
    chat->add(MessengerDialogChatTransferDialogEvent{olena.id, QStringLiteral("nobody"),
                                                     QStringLiteral("Please help")});
    settle();
    const auto error = std::find_if(seen.cbegin(), seen.cend(), [](const auto &s) {
        return std::holds_alternative<MessengerDialogChatErrorState>(s);
    });
    ASSERT_NE(error, seen.cend());
    EXPECT_EQ(std::get<MessengerDialogChatErrorState>(*error).message, u"Manager not found");
    EXPECT_NE(loaded(), nullptr);
}

TEST_F(MessengerChatBlocTest, SmsFindsTheDialogByTheCleanedNumber)
{
    // With the plus, spaces, brackets and dashes removed this is 380501112233, the number the send
    // below uses.
    openSms(QStringLiteral("+380 (50) 111-22-33"));
    ASSERT_NE(smsLoaded(), nullptr);
    ASSERT_TRUE(smsLoaded()->dialog.has_value());
    EXPECT_EQ(smsLoaded()->dialog->id, sms.id);
    EXPECT_EQ(smsChat->dialogId(), sms.id);
    // The sandbox's project has didww numbers and the turbosms bot as senders.
    ASSERT_EQ(smsLoaded()->numbers.size(), 2);
    EXPECT_EQ(smsLoaded()->numbers.last().integration, u"turbosms");
    EXPECT_EQ(smsLoaded()->getDashChatList().first().text, u"Great, I will pick it up tomorrow.");

    smsChat->add(SMSMessengerDialogChatSendMessageEvent{QStringLiteral("380501112233"),
                                                        QStringLiteral("See you"), sms.id});
    settle();
    ASSERT_NE(smsLoaded(), nullptr);
    EXPECT_EQ(smsLoaded()->getDashChatList().first().text, u"See you");
}

TEST_F(MessengerChatBlocTest, SmsNewConversationStartsAndOpensByTheReturnedId)
{
    openSms(QStringLiteral("380672223344"));
    ASSERT_NE(smsLoaded(), nullptr);
    EXPECT_FALSE(smsLoaded()->dialog.has_value());
    EXPECT_EQ(smsLoaded()->clientUser->id, u"id");
    EXPECT_FALSE(smsChat->dialogId().has_value());
    smsChat->add(SMSMessengerInitiateDialogEvent{QStringLiteral("380441234567"),
                                                 QStringLiteral("380672223344"),
                                                 QStringLiteral("Hello from the shop"),
                                                 QStringLiteral("didww")});
    settle();
    ASSERT_NE(smsLoaded(), nullptr);
    // No load event is added after the start, so the holder itself must have fetched the new
    // dialog. Its phone is the second argument of the event.
    ASSERT_TRUE(smsLoaded()->dialog.has_value());
    EXPECT_EQ(smsLoaded()->dialog->phone, u"380672223344");
    EXPECT_EQ(smsLoaded()->getDashChatList().first().text, u"Hello from the shop");
    EXPECT_EQ(replies().last(), u"Hello from the shop");
}

TEST_F(MessengerChatBlocTest, SmsServiceErrorsMapToUserTexts)
{
    // The refusal is tied to this one method, so opening the chat still works and the failure
    // appears when the conversation is started.
    fail("initiateNewSmsDialogByManager", "Project does not have enough money", 2);
    openSms(QStringLiteral("380672223344"));
    const SMSMessengerInitiateDialogEvent start{QStringLiteral("380441234567"),
                                                QStringLiteral("380672223344"),
                                                QStringLiteral("Hi"), QStringLiteral("didww")};
    smsChat->add(start);
    settle();
    const auto *error = std::get_if<SMSMessengerDialogChatErrorState>(&smsChat->state());
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->error->withSupportLink);
    // The state must carry the mapper's entry for the service's text, not the raw text. The map
    // key has to match that text exactly.
    EXPECT_EQ(error->error,
              ErrorMapper::errorMap().value(QStringLiteral("Project does not have enough money")));
}

TEST_F(MessengerChatBlocTest, SmsWithoutAnIntegrationStopsThere)
{
    // The list is emptied before the chat opens, because the holder looks at the integrations
    // while loading.
    control(QStringLiteral("/integrations"), Json{{"list", Json::array()}});
    openSms(QStringLiteral("380672223344"));
    EXPECT_EQ(smsChat->state(), SMSMessengerDialogChatState(SMSMessengerIsEnabledState{false}));
    // SetUp made that one request. A second would mean the holder went on to search for a dialog
    // although SMS is not enabled.
    EXPECT_EQ(requestsOf("getOpenedDialogsByManager"), 1) << "only the fixture's own request";
}

} // namespace
