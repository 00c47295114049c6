#include "call_history_fixture.h"

using namespace Qt::StringLiterals;

TEST_F(CallHistoryFixture, LoadShowsTheSeededHistoryWithTheUser)
{
    createHistory();
    EXPECT_TRUE(std::holds_alternative<CallHistoryLoadingState>(bloc->state()));
    load();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(loaded()->callHistory.myCalls.size(), 8);
    EXPECT_EQ(loaded()->callHistory.missedCalls.size(), 3);
    EXPECT_EQ(loaded()->user.tpxSip, u"alpha_101");
    EXPECT_TRUE(std::holds_alternative<CallHistoryLoadedState>(seen.last()));
}

TEST_F(CallHistoryFixture, AnEndedCallReloadsAndTheStaleCacheIsReplacedInPlace)
{
    createHistory();
    load();
    ASSERT_TRUE(loaded());
    ASSERT_EQ(listRequests(), 1);

    // A call ends while the cached history is fresh: the page reloads from the cache at once.
    seen.clear();
    callAndEnd(u"c1"_s);
    ASSERT_TRUE(loaded());
    ASSERT_GE(seen.size(), 2);
    EXPECT_TRUE(std::holds_alternative<CallHistoryLoadingState>(seen[0]));
    EXPECT_EQ(listRequests(), 1) << "a fresh cache answers without a request";

    // A later call ends with the cache stale: the cached history at once, then the fresh one in
    // place, without another loading state.
    recordCall("380672223344", "ANSWERED");
    now = now.addSecs(6);
    seen.clear();
    callAndEnd(u"c2"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded() && loaded()->callHistory.myCalls.size() == 9; },
                                15000));
    settle();
    int loadings = 0;
    for (const CallHistoryState &s : seen)
        loadings += std::holds_alternative<CallHistoryLoadingState>(s);
    EXPECT_EQ(loadings, 1);
    EXPECT_EQ(loaded()->callHistory.myCalls.first().dst, u"380672223344");
    EXPECT_EQ(loaded()->callHistory.myCalls.first().disposition, u"ANSWERED");
    EXPECT_EQ(loaded()->callHistory.myCalls.first().billsec, 7);
}

TEST_F(CallHistoryFixture, TheFirstCallStateOnlySetsTheBase)
{
    // A call ended before the tab opened: the first state after opening brings an endedCallId
    // that differs from nothing seen before.
    callAndEnd(u"c0"_s);
    createHistory();
    load();
    const qsizetype requests = listRequests();
    seen.clear();
    voip->add(TickCallVoipEvent{});
    voip->add(CloseCallViewVoIPEvent{true});
    settle();
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(listRequests(), requests);
}

TEST_F(CallHistoryFixture, DeferredUpdateAfterTheTabWasLeftAddsNothing)
{
    createHistory();
    load();
    // A second load while the cache is fresh leaves its callback for the next refresh.
    load();
    ASSERT_EQ(listRequests(), 1);
    // The tab is left: its state holder closes.
    awaitSync(bloc->close(), 5000);
    recordCall("380509999999", "BUSY");
    // Another reader, later, starts the refresh that reaches the stacked callbacks.
    now = now.addSecs(6);
    QList<CallHistory> later;
    (void)awaitSync(repository->getCachedCallHistoryList([&](const CallHistory &h) { later << h; }),
                    15000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !later.isEmpty(); }, 15000));
    settle();
    EXPECT_EQ(later.first().myCalls.size(), 9);
    EXPECT_FALSE(logs.messages().contains(u"CallHistoryBloc:add after close: event dropped"_s));
    EXPECT_FALSE(logs.messages().contains(u"CallHistoryBloc:_onCallHistoryDeferredUpdateEvent"_s));
    EXPECT_TRUE(std::holds_alternative<CallHistoryLoadedState>(bloc->state()));
}

TEST_F(CallHistoryFixture, WithoutAStoredUserTheLoadFails)
{
    awaitSync(users->clear(), 5000);
    createHistory();
    load();
    ASSERT_TRUE(std::holds_alternative<CallHistoryErrorState>(bloc->state()));
}

TEST_F(CallHistoryFixture, AServiceFailureShowsItsMessageAndTheNextLoadRecovers)
{
    SandboxApi::Fault fault;
    fault.kind = SandboxApi::Fault::Kind::Body;
    fault.path = u"/calls/list"_s;
    fault.body = R"({"error":{"message":"Employee not found"}})";
    sandbox->api().addFault(fault);
    createHistory();
    load();
    ASSERT_TRUE(std::holds_alternative<CallHistoryErrorState>(bloc->state()));
    EXPECT_EQ(std::get<CallHistoryErrorState>(bloc->state()).message, u"Employee not found");
    // A deferred update finds the error state and changes nothing.
    bloc->add(CallHistoryDeferredUpdateEvent{CallHistory{}});
    settle();
    EXPECT_TRUE(std::holds_alternative<CallHistoryErrorState>(bloc->state()));
    load();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(loaded()->callHistory.myCalls.size(), 8);
}
