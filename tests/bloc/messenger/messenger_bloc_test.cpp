/*
 * Tests the state holder behind the messenger's dialog list against the sandbox service. Each test
 * prepares the user, the demo data or a planned failure, calls create(), adds events and calls
 * settle() before checking. Changes are collected in seen, because some states are replaced before
 * settle() returns, and two callbacks record what the holder tells the main one. Tests that rely
 * on pushed frames must open the channels before the client writes.
 */
#include "messenger/messenger_bloc.h"
#include "messenger_fixture.h"

namespace {

class MessengerBlocTest : public MessengerFixture
{
protected:
    // Kept out of SetUp so that a test can first change the stored user, seed dialogs or queue
    // failures. Recording starts after construction, so seen leaves out the initial state.
    void create()
    {
        MessengerCoreLink link;
        link.setOpenedDialogId = [this](const QString &id) { openedDialogId = id; };
        link.recountDialogs = [this] { ++recounts; };
        bloc = createBloc<MessengerBloc>(*userRepository, *repository, *events, link);
        QObject::connect(bloc.get(), &BlocBase::changed, [this] { seen << bloc->state(); });
    }
    QList<BlocBase *> blocs() const override { return {bloc.get()}; }
    void closeBlocs() override
    {
        // The base TearDown calls this before it destroys the event channels, so the holder is
        // closed while they still exist. A test that never called create() has a null pointer
        // here.
        if (bloc && !bloc->isClosed())
            awaitSync(bloc->close(), 5000);
        bloc.reset();
    }
    const MessengerLoadedState *loaded() const
    {
        return std::get_if<MessengerLoadedState>(&bloc->state());
    }
    // The index is the position of an alternative in the MessengerState variant. Position 0 is the
    // progress view, so countOf(0) tells how often it was shown.
    int countOf(std::size_t index) const
    {
        return int(std::count_if(seen.cbegin(), seen.cend(),
                                 [index](const MessengerState &s) { return s.index() == index; }));
    }

    std::unique_ptr<MessengerBloc> bloc;
    QList<MessengerState> seen;
    // Differs from both "d7" and the empty string, so a callback with an empty id can be told from
    // no callback at all.
    QString openedDialogId = QStringLiteral("unset");
    int recounts = 0;
};

TEST_F(MessengerBlocTest, WithoutMessengerIdNothingIsAsked)
{
    User user = seededUser(sandbox->api());
    user.nexaId.reset();
    // The changed user must be stored before the load, which decides from it whether to ask the
    // service. The sum of both counters below is 0 only if neither the queue nor the list was
    // requested.
    users->setUser(user);
    create();
    bloc->add(MessengerLoadEvent{});
    settle();
    const auto *state = std::get_if<MessengerNoNexaIdState>(&bloc->state());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->projectId, 4242);
    EXPECT_EQ(requestsOf("getDialogsWithOutManager") + requestsOf("getOpenedDialogsByManager"), 0);
}

TEST_F(MessengerBlocTest, LoadShowsTheListAndAReloadKeepsItOnScreen)
{
    sandbox->messenger().seedDemo();
    create();
    bloc->add(MessengerLoadEvent{});
    settle();
    ASSERT_NE(loaded(), nullptr);
    EXPECT_EQ(loaded()->dialogsWithoutManager, 1);
    ASSERT_EQ(loaded()->dialogs.size(), 3);
    EXPECT_EQ(loaded()->dialogs.last().fio, u"Olena Koval");
    EXPECT_EQ(recounts, 1);
    EXPECT_EQ(countOf(0), 1);

    // Changes the last message on the service without opening the channels, so the new text can
    // reach the list only through the explicit reload.
    clientWrites(QStringLiteral("Still here?"), loaded()->dialogs.last().id);
    bloc->add(MessengerLoadEvent{});
    settle();
    EXPECT_EQ(countOf(0), 1) << "a reload of a shown list shows no progress view";
    EXPECT_EQ(loaded()->dialogs.last().lastMessage, u"Still here?");
    EXPECT_EQ(recounts, 2);
}

TEST_F(MessengerBlocTest, TakingADialogAsksToOpenItThenReloads)
{
    // Without demo data this is the only dialog, so the queue goes from 1 to 0 and the manager's
    // list from 0 to 1. The returned id identifies the dialog that must be opened.
    const QString waiting = clientWrites(QStringLiteral("Hello?"));
    create();
    bloc->add(MessengerLoadEvent{});
    settle();
    ASSERT_EQ(loaded()->dialogsWithoutManager, 1);
    bloc->add(MessengerGetFreeDialogEvent{});
    settle();
    // The request to open the dialog is a passing state that the reload replaces, so it is looked
    // up in seen.
    const auto open = std::find_if(seen.cbegin(), seen.cend(), [](const MessengerState &s) {
        return std::holds_alternative<MessengerRequestOpenDialogState>(s);
    });
    ASSERT_NE(open, seen.cend());
    EXPECT_EQ(std::get<MessengerRequestOpenDialogState>(*open).dialog.id, waiting);
    ASSERT_NE(loaded(), nullptr);
    EXPECT_EQ(loaded()->dialogsWithoutManager, 0);
    ASSERT_EQ(loaded()->dialogs.size(), 1);

    // Nothing left: the take fails with the service's text.
    bloc->add(MessengerGetFreeDialogEvent{});
    settle();
    const auto *error = std::get_if<MessengerErrorState>(&bloc->state());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, u"No free dialogs");
}

TEST_F(MessengerBlocTest, FramesRefreshTheCountOrTheWholeList)
{
    sandbox->messenger().seedDemo();
    create();
    // The channels must be open before the client writes, or the frames would have no listener.
    connectChannels();
    bloc->add(MessengerLoadEvent{});
    settle();
    ASSERT_EQ(loaded()->dialogsWithoutManager, 1);
    const int listRequests = requestsOf("getOpenedDialogsByManager");

    // A new client in the queue: only the count moves.
    clientWrites(QStringLiteral("Anyone?"));
    // The frame arrives outside any running handler, so settle() alone could return too early. The
    // queue grows from the seeded 1 to 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded() && loaded()->dialogsWithoutManager == 2; },
                                10000));
    settle();
    EXPECT_EQ(requestsOf("getOpenedDialogsByManager"), listRequests);

    // A message in an open dialog: the list reloads with it.
    const QString olena = loaded()->dialogs.last().id;
    clientWrites(QStringLiteral("Any news?"), olena);
    // The list may be in the middle of a reload while this polls, so loaded() is checked for null
    // first.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return loaded() && loaded()->dialogs.last().lastMessage == u"Any news?"; }, 10000));
    settle();
}

TEST_F(MessengerBlocTest, CountRefreshOutsideTheListDoesNothing)
{
    create();
    // The holder is still in its initial loading state with no list to update, so the event must
    // end without a request.
    bloc->add(MessengerUpdateDialogsWithoutManagerEvent{});
    settle();
    EXPECT_TRUE(std::holds_alternative<MessengerLoadingState>(bloc->state()));
    EXPECT_EQ(requestsOf("getDialogsWithOutManager"), 0);
}

TEST_F(MessengerBlocTest, OpenAndCloseTellTheMainStateHolder)
{
    create();
    bloc->add(MessengerOpenDialogChatEvent{QStringLiteral("d7")});
    settle();
    EXPECT_EQ(openedDialogId, u"d7");
    bloc->add(MessengerCloseDialogChatEvent{});
    settle();
    EXPECT_EQ(openedDialogId, u"");
}

TEST_F(MessengerBlocTest, FailedLoadsShowOneErrorThenRecover)
{
    // Two refusals match the first two loads, and the third load succeeds. Each of the three
    // starts from a state without a list, so the progress view appears three times.
    fail("getOpenedDialogsByManager", "Messenger is not available", 2);
    create();
    bloc->add(MessengerLoadEvent{});
    settle();
    bloc->add(MessengerLoadEvent{});
    settle();
    ASSERT_TRUE(std::holds_alternative<MessengerErrorState>(bloc->state()));
    EXPECT_EQ(std::get<MessengerErrorState>(bloc->state()).message, u"Messenger is not available");
    bloc->add(MessengerLoadEvent{});
    settle();
    EXPECT_NE(loaded(), nullptr);
    EXPECT_EQ(countOf(0), 3) << "a load from the error page shows the progress view";
}

} // namespace
