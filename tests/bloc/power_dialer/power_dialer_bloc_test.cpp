/*
 * Tests the power dialer, which takes rows from the service one at a time and calls them. A test
 * sets the queue, starts the dialer, plays the call's progress through the simulated line and
 * moves time on with advance(), then checks the state, the row requests and the dialled numbers.
 * An answered call leads to a countdown, a failed one to a fixed short delay, before the next row.
 * The later tests cover the call limit, where a fetched row must not be lost, and the frames that
 * change access or numbers.
 */
#include "power_dialer_fixture.h"

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

TEST_F(PowerDialerTest, StartTakesTheNextRowFromTheServiceAndDialsIt)
{
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(dialer->isPowerDialerStarted());
    QList<PowerDialerState> seen;
    // Connected before start() so that the loading state is caught; it is replaced by the loaded
    // state before the checks run.
    QObject::connect(dialer.get(), &BlocBase::changed, [&] { seen << dialer->state(); });

    start();

    ASSERT_EQ(rowRequests().size(), 1);
    const SandboxHttpRequest request = rowRequests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, u"/power-dialer/campaign-rows/staffs/555");
    EXPECT_EQ(request.header("x-project-id"), "4242");
    EXPECT_EQ(request.header("auth-key"), "test-kong-4242");
    // At least two changes are needed, loading and then loaded. The check also keeps first() from
    // being called on an empty list.
    ASSERT_GE(seen.size(), 2);
    EXPECT_TRUE(std::holds_alternative<PowerDialerLoadingState>(seen.first()));
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(loaded()->isStarted);
    EXPECT_FALSE(loaded()->isPaused);
    ASSERT_TRUE(loaded()->powerDialerData);
    // The seeded row's number, cleaned.
    EXPECT_EQ(loaded()->powerDialerData->phoneNumber, u"380501112233");
    EXPECT_EQ(loaded()->powerDialerData->id, 7001);
    EXPECT_EQ(dialled(), QStringList{u"380501112233"_s});
    EXPECT_EQ(line.callsNear, 1) << "the call's media is readied while the row is fetched";
    EXPECT_EQ(voip->state().extendedType, ExtendedCallTypes::powerDialer);
    EXPECT_EQ(store.getTelephonyData(u"380501112233"_s)->name, u"Ivan Koval");
    EXPECT_TRUE(dialer->isPowerDialerStarted());
}

TEST_F(PowerDialerTest, AnsweredCallCountsDownAndThenDialsTheNextRow)
{
    start();
    auto call = ringOut(u"c1"_s, u"380501112233"_s);
    answerAndEnd(call);
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(loaded()->isTimer);
    // The pause between calls is 3 seconds here, and the state carries the seconds that are left.
    EXPECT_EQ(loaded()->timeToCall, 3);
    EXPECT_TRUE(dialer->isCountdownRunning());

    advance(1000);
    EXPECT_EQ(loaded()->timeToCall, 2);
    advance(1000);
    EXPECT_EQ(loaded()->timeToCall, 1);
    // This brings the total to 1000 + 1000 + 999 = 2999 ms, one short of the pause. The following
    // millisecond completes 3000 and fetches the second row.
    advance(999);
    EXPECT_EQ(rowRequests().size(), 1) << "the next row only once the pause is over";
    advance(1);
    ASSERT_EQ(rowRequests().size(), 2);
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(loaded()->isTimer);
    EXPECT_EQ(loaded()->timeToCall, 0);
    EXPECT_EQ(dialled(), (QStringList{u"380501112233"_s, u"380509999999"_s}));
    EXPECT_FALSE(dialer->isCountdownRunning());
}

TEST_F(PowerDialerTest, FailedCallIsFollowedByTheNextRowAfterOneAndAHalfSeconds)
{
    // Two rows are queued so that the failed one is not the last; after a last row there would be
    // nothing to move on to.
    setQueue(Json::array({Json{{"id", 1}, {"phone_number", "380509999999"}, {"fio", ""}},
                          Json{{"id", 2}, {"phone_number", "380505550000"}, {"fio", ""}}}));
    start();
    auto busy = ringOut(u"c2"_s, u"380509999999"_s);
    // 486 is the SIP status for a busy line. The remote side ends the call before any answer, so
    // the countdown does not apply.
    line.notify(busy, SipCallStateKind::Failed, 486, SipOriginator::Remote);
    settle();
    const int before = int(rowRequests().size());
    // 1499 ms must change nothing and one more must fetch the row, which pins the delay to exactly
    // 1500 ms.
    advance(1499);
    EXPECT_EQ(rowRequests().size(), before);
    advance(1);
    EXPECT_EQ(rowRequests().size(), before + 1);
    EXPECT_EQ(dialled().last(), u"380505550000");
    EXPECT_FALSE(dialer->isCountdownRunning()) << "no countdown after a failed call";
}

TEST_F(PowerDialerTest, RingLimitEndsAnUnansweredRowAndMovesOn)
{
    setQueue(Json::array({Json{{"id", 1}, {"phone_number", "380505550000"}, {"fio", ""}},
                          Json{{"id", 2}, {"phone_number", "380672223344"}, {"fio", ""}}}));
    start();
    auto silent = ringOut(u"c1"_s, u"380505550000"_s);
    // At 4 seconds the call must still ring. The next 2 seconds bring it to 6, past the limit of
    // 5.
    advance(4000);
    EXPECT_FALSE(silent->ops.join(u' ').contains(u"terminate"))
        << silent->ops.join(u", ").toStdString();
    advance(2000);
    // Either operation counts, as both end the call. The joined text finds "terminate" anywhere in
    // an entry, while "hangup" must be an entry of its own.
    ASSERT_TRUE(silent->ops.join(u' ').contains(u"terminate") || silent->ops.contains(u"hangup"))
        << "the ring limit of 5 s ends the call: " << silent->ops.join(u", ").toStdString();
    // The user agent reports the cancelled call as failed: the next row 1.5 s later.
    line.notify(silent, SipCallStateKind::Failed, 487, SipOriginator::Local);
    settle();
    advance(1500);
    EXPECT_EQ(dialled(), (QStringList{u"380505550000"_s, u"380672223344"_s}));
}

TEST_F(PowerDialerTest, LastRowEndsTheSessionWithoutACountdown)
{
    // With a single row in the queue the service's answer marks it as the last number, which the
    // dialer has to remember until the call ends.
    setQueue(Json::array({Json{{"id", 9}, {"phone_number", "380501112233"}, {"fio", ""}}}));
    start();
    ASSERT_TRUE(loaded() && loaded()->powerDialerData);
    EXPECT_TRUE(loaded()->powerDialerData->isLastNumber);
    // An answered call would normally start the countdown. After the last row the dialer stops
    // instead, and the flag for available numbers is cleared both in the state and in the stored
    // user.
    answerAndEnd(ringOut(u"c1"_s, u"380501112233"_s));
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(dialer->isCountdownRunning());
    EXPECT_FALSE(loaded()->isStarted);
    EXPECT_FALSE(loaded()->campaignsHasNumbersForPowerDialer);
    EXPECT_FALSE(users->getUser()->campaignsHasNumbersForPowerDialer);
    EXPECT_EQ(rowRequests().size(), 1);
}

TEST_F(PowerDialerTest, PauseDuringTheCountdownKeepsTheSecondsAndStartResumesAtOnce)
{
    start();
    answerAndEnd(ringOut(u"c1"_s, u"380501112233"_s));
    // One second of the three passes, so 2 are left when the pause comes. The state keeps that 2
    // although the timer is off.
    advance(1000);
    dialer->add(PowerDialerSetPauseEvent{true});
    settle();
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(loaded()->isPaused);
    EXPECT_FALSE(loaded()->isTimer);
    EXPECT_EQ(loaded()->timeToCall, 2);
    EXPECT_FALSE(dialer->isPowerDialerStarted());
    advance(5000);
    EXPECT_EQ(rowRequests().size(), 1) << "a paused countdown does not go on";
    // Starting again does not wait for the remaining 2 seconds: the second row is requested at
    // once. The 2 stays in the state, as no countdown runs to change it.
    start();
    EXPECT_EQ(rowRequests().size(), 2);
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(loaded()->isPaused);
    EXPECT_EQ(loaded()->timeToCall, 2);
}

TEST_F(PowerDialerTest, NoRowLeftGivesTheErrorStateAndStartLeavesIt)
{
    // An empty queue gives no row to call. The dialer goes to the error state and logs the failed
    // fetch, and a later start must be able to leave that state once rows exist again.
    setQueue(Json::array());
    start();
    EXPECT_TRUE(std::holds_alternative<PowerDialerErrorState>(dialer->state()));
    EXPECT_FALSE(dialer->isPowerDialerStarted());
    EXPECT_TRUE(logs.messages().contains(u"PowerDialerAPIDataProvider:getPowerDialerData"_s));
    setQueue(Json::array({Json{{"id", 3}, {"phone_number", "380672223344"}, {"fio", ""}}}));
    start();
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(loaded()->isStarted);
}

TEST_F(PowerDialerTest, PauseBetweenCallsThatIsNotAWholeNumberIsAnError)
{
    // The setting is text, so it can hold a value that is not a whole number. The error is checked
    // after an answered call, the point where the countdown would begin.
    settings.powerDialerSettings.timeoutBetweenCalls = QStringLiteral("1.5");
    settingsStore->setSettings(settings);
    start();
    answerAndEnd(ringOut(u"c1"_s, u"380501112233"_s));
    EXPECT_TRUE(std::holds_alternative<PowerDialerErrorState>(dialer->state()));
    EXPECT_FALSE(dialer->isCountdownRunning());
}

// ---- a row handed out is always called ----

TEST_F(PowerDialerTest, AtTheCallLimitNoRowIsTakenAndTheDialerPauses)
{
    // Fills all five call slots with incoming calls, in0 to in4. The dialer must check the limit
    // before it asks for a row, since a row already handed out would otherwise go uncalled.
    for (int i = 0; i < 5; ++i) {
        auto call = line.newCall(u"in" + QString::number(i), true, u"38050000000" + QString::number(i));
        line.notify(call, SipCallStateKind::Initiation);
        settle();
    }
    ASSERT_EQ(voip->state().calls->size(), 5);
    start();
    EXPECT_TRUE(rowRequests().isEmpty()) << "no row is taken that could not be called";
    EXPECT_TRUE(dialled().isEmpty());
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(loaded()->isPaused);
}

TEST_F(PowerDialerTest, RowWithoutANumberCountsAsAFailedCall)
{
    // The first row has a null number, so it is taken but nothing can be dialled. It gets the same
    // 1500 ms delay as a failed call before the second row is fetched.
    setQueue(Json::array({Json{{"id", 1}, {"phone_number", nullptr}, {"fio", "No Number"}},
                          Json{{"id", 2}, {"phone_number", "380672223344"}, {"fio", ""}}}));
    start();
    EXPECT_TRUE(dialled().isEmpty());
    advance(1499);
    EXPECT_EQ(rowRequests().size(), 1);
    advance(1);
    EXPECT_EQ(rowRequests().size(), 2);
    EXPECT_EQ(dialled(), QStringList{u"380672223344"_s});
}

TEST_F(PowerDialerTest, RowFetchedWhileTheLimitWasReachedIsCalledByTheNextStart)
{
    // Four calls leave one slot free, so the dialer passes its limit check and asks for a row.
    for (int i = 0; i < 4; ++i) {
        auto call = line.newCall(u"in" + QString::number(i), true, u"38050000000" + QString::number(i));
        line.notify(call, SipCallStateKind::Initiation);
    }
    settle();
    // The service holds the row while the fifth call arrives.
    stallRows(true);
    // The event is added directly, without waiting for it to finish, because the test has to act
    // while the row request is held open.
    dialer->add(PowerDialerStartEvent{voip.get()});
    // The fifth call may arrive only after the request is out. Earlier, it would fill the last
    // slot and the dialer would pause without asking for a row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowRequests().size() == 1; }, 10000));
    auto fifth = line.newCall(u"in4"_s, true, u"380500000004"_s);
    line.notify(fifth, SipCallStateKind::Initiation);
    // The limit has to be visible in the call state before the row is released, or the dialer
    // could still dial it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return voip->state().disableOutgoingCall(); }, 10000));
    stallRows(false);
    settle();
    ASSERT_EQ(rowRequests().size(), 1);
    EXPECT_TRUE(dialled().isEmpty());
    // The row was handed out but could not be called, so the dialer keeps it and pauses.
    ASSERT_TRUE(dialer->pendingRow());
    EXPECT_EQ(dialer->pendingRow()->id, 7001);
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(loaded()->isPaused);

    // Ending the fifth call frees a slot. The next start uses the kept row 7001 and clears it, so
    // the request count stays at 1.
    line.notify(fifth, SipCallStateKind::Ended, 0, SipOriginator::Remote);
    settle();
    start();
    EXPECT_EQ(rowRequests().size(), 1) << "the kept row is called, no new one taken";
    EXPECT_EQ(dialled(), QStringList{u"380501112233"_s});
    EXPECT_FALSE(dialer->pendingRow());
}

// ---- the service's frames on the event channel ----

struct FrameRow
{
    // Also used as the suffix of the test's name, so it may hold only letters, digits and
    // underscores and must be unique.
    const char *name;
    const char *event;
    bool ownLogin;
    bool access; // before the frame
    bool numbers;
    bool startBefore; // the dialer runs when the frame arrives
    bool expectAccess; // after it, in the state and in the stored user
    bool expectNumbers;
    bool expectStarted;
};
// GoogleTest finds this overload by argument type and prints the row's name instead of its raw
// bytes.
void PrintTo(const FrameRow &row, std::ostream *os)
{
    *os << row.name;
}
class PowerDialerFrames : public PowerDialerTest, public ::testing::WithParamInterface<FrameRow>
{};

TEST_P(PowerDialerFrames, ActOnlyForTheSignedInSipLogin)
{
    const FrameRow &row = GetParam();
    User user = *users->getUser();
    user.hasAccessToPowerDialer = row.access;
    user.campaignsHasNumbersForPowerDialer = row.numbers;
    // The user is stored before the load event, because the loaded state takes its two flags from
    // there.
    users->setUser(user);
    dialer->add(PowerDialerLoadEvent{});
    settle();
    if (row.startBefore)
        start();
    // Taken after the optional start and before the frame, so that any difference later comes from
    // the frame.
    const PowerDialerState before = dialer->state();

    awaitSync(events->connect(), 5000);
    // The channel must be open before the push, which returns the number of listeners reached and
    // is expected to give 1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sandbox->events().openCount(u"4242"_s) == 1; }, 10000));
    // The signed-in user has the login alpha_101. The other one shares the account's channel, so
    // its frames arrive here too and must be ignored.
    const QString sip = row.ownLogin ? u"alpha_101"_s : u"alpha_102"_s;
    const Json frame = {{"eventid", row.event}, {"sipname", sip.toStdString()}};
    ASSERT_EQ(sandbox->events().push(u"4242"_s, QString::fromStdString(frame.dump())), 1);
    (void)QTest::qWaitFor([&] { return !(dialer->state() == before); }, 1500);
    // The wait before this may time out, and its result is dropped: frames for another login are
    // expected to change nothing, so those rows use up the full 1.5 seconds.
    settle();

    ASSERT_TRUE(loaded());
    EXPECT_EQ(loaded()->hasAccessToPowerDialer, row.expectAccess);
    EXPECT_EQ(loaded()->campaignsHasNumbersForPowerDialer, row.expectNumbers);
    EXPECT_EQ(loaded()->isStarted, row.expectStarted);
    EXPECT_EQ(users->getUser()->hasAccessToPowerDialer, row.expectAccess);
    EXPECT_EQ(users->getUser()->campaignsHasNumbersForPowerDialer, row.expectNumbers);
    if (!row.ownLogin) {
        // Compares the whole state, which also covers fields not checked one by one above.
        EXPECT_EQ(dialer->state(), before);
    }
}

// After the event name the values follow the order of the fields in FrameRow. In
// NewNumbersGiveAnIdleDialer the login is the user's own, access is true, numbers false and the
// dialer runs; afterwards access and numbers are true and it is no longer started. Removal
// differs: it takes access away but leaves isStarted true.
INSTANTIATE_TEST_SUITE_P(
    Sipname, PowerDialerFrames,
    ::testing::Values(
        FrameRow{"RemovedTakesAccessAway", "staffWasRemovedFromPowerDialer", true, true, true,
                 true, false, true, true},
        FrameRow{"RemovedForAnotherLoginChangesNothing", "staffWasRemovedFromPowerDialer", false,
                 true, true, true, true, true, true},
        FrameRow{"AddedGivesAnIdleDialer", "staffWasAddedToPowerDialer", true, false, true, false,
                 true, true, false},
        FrameRow{"AddedForAnotherLoginChangesNothing", "staffWasAddedToPowerDialer", false, false,
                 true, false, false, true, false},
        FrameRow{"NewNumbersGiveAnIdleDialer", "powerDialerHasNewNumbers", true, true, false,
                 true, true, true, false},
        FrameRow{"NewNumbersForAnotherLoginChangeNothing", "powerDialerHasNewNumbers", false,
                 true, false, true, true, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PowerDialerTest, SandboxControlPushesTheFramesForTheSignedInLogin)
{
    awaitSync(events->connect(), 5000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sandbox->events().openCount(u"4242"_s) == 1; }, 10000));
    SandboxHttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/control/power-dialer/frame");
    request.body = R"({"event": "staffWasRemovedFromPowerDialer", "sipname": "alpha_101", "account": 4242})";
    // Looks up the sandbox's handler for this path and calls it directly. The 200 only confirms
    // that the request was accepted; the frame itself travels over the channel, hence the wait
    // that follows.
    const SandboxHttpResponse answer = sandbox->api().control("POST", request.path)(request);
    EXPECT_EQ(answer.status, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded() && !loaded()->hasAccessToPowerDialer; }, 5000));
    EXPECT_FALSE(users->getUser()->hasAccessToPowerDialer);
}
