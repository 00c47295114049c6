// The main state holder against the sandbox: construction, the online and offline sequences,
// the frames of the event channels, the messenger badge, the checks and timers, the window, and
// nothing after close.
#include "api_data_providers/mini_crm_caller_data_provider.h"
#include "api_data_providers/vantrel_info_api_data_provider.h"
#include "core_bloc_fixture.h"
#include "printers.h"
#include "crm/mini_crm_caller_repository.h"
#include "crm/vantrel_info_repository.h"
#include "i18n/translator.h"
#include "sandbox_crm.h"

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Builds the text of a chat frame with one message. A direction of 1 marks a message from the
// client and 0 one from the manager, which decides whether a notice is due.
Json chatFrame(const char *dialogId, const char *client, int direction)
{
    Json message{{"id", 1},
                 {"text", "hello"},
                 {"system", false},
                 {"timestamp",
                  {{"date", "2026-03-02 10:00:00.000000"}, {"timezone_type", 3}, {"timezone", "UTC"}}},
                 {"direction", direction}};
    return Json{{"dialog_id", dialogId}, {"client", client}, {"messages", Json::array({message})}};
}

} // namespace

TEST_F(CoreBlocTest, FreshStateComesFromTheStoredUserAndSettings)
{
    settings.applicationSettings.lang = u"uk"_qs;
    settings.notificationsAndSoundsSettings.audioInput = FakeAudioDevices::mic(u"mic2"_qs);
    settingsStore->setSettings(settings);
    create();

    // create() does not run the event loop, so these checks see the state exactly as the
    // constructor left it, before the first probe or device load could change it.
    const CoreState &s = bloc->state();
    EXPECT_EQ(s.navigationIndex, 2);
    EXPECT_EQ(s.pageTitle, i18n("Dialer"));
    EXPECT_EQ(s.appStatus, AppStatus::online);
    EXPECT_EQ(s.profileName, u"manager1"_qs);
    EXPECT_EQ(s.newVersionSeverity, NewVersionSeverity::none);
    EXPECT_TRUE(s.navigationMenuNotifyValues.isEmpty());
    // An assumption until the first probe answers; the same flag is false after the settle below.
    EXPECT_TRUE(s.isInternetAvailable);
    EXPECT_EQ(s.lang, u"uk"_qs);
    EXPECT_EQ(s.lastCheckVersionTime, clock.now());
    EXPECT_EQ(s.selectedAudioInput, FakeAudioDevices::mic(u"mic2"_qs));
    EXPECT_EQ(s.screenSize, QSizeF(0, 0));

    EXPECT_TRUE(desktop.preventClose);
    EXPECT_EQ(desktop.reportingUser, (QStringList{u"4242"_qs, u"manager1"_qs, u"alpha_101"_qs}));
    EXPECT_EQ(bloc->projectStatusDeadline(), clock.now().addSecs(86400));
    EXPECT_TRUE(bloc->isVersionTimerArmed());
    EXPECT_EQ(desktop.sleepOwner, bloc.get());
    // The filter keeps just these two messages, and the comparison also fixes their order and that
    // each is logged once.
    EXPECT_EQ(logs.matching({u"CoreBloc:constructor"_qs, u"CoreBloc:addListeners"_qs}),
              (QStringList{u"CoreBloc:constructor"_qs, u"CoreBloc:addListeners"_qs}));

    // Offline at the first probe: the channels stay shut and nothing is asked.
    settle(300);
    // No test code has set desktop.online here, so the probe finds the fake desktop offline.
    EXPECT_FALSE(bloc->state().isInternetAvailable);
    EXPECT_EQ(requests("getDialogsWithOutManager"), 0);
    EXPECT_EQ(openChannels(), 0);
}

TEST_F(CoreBlocTest, OnlineOfflineAndOnlineAgain)
{
    comeOnline();
    EXPECT_TRUE(bloc->state().isInternetAvailable);
    // These requests go out at different points of the online sequence, so the test waits for the
    // whole set and not for one as a sign of the rest.
    ASSERT_TRUE(waitFor([&] {
        return requests("getOpenedDialogsByManager") == 1
               && requests("checkProjectStatusAndIsKmoEnabled") == 1
               && requests("setTellafonCallStatisticsRedis") == 1;
    }));
    EXPECT_EQ(requests("getDialogsWithOutManager"), 1);
    EXPECT_GE(requestsTo(u"/calls/list"_qs), 1);
    EXPECT_EQ(powerDialerLoads, 1);
    // The first probe reports no status; the version check waits its second.
    EXPECT_EQ(requests("catchKmoSipStatus"), 0);
    EXPECT_EQ(requests("checkVersion"), 0);
    // The version check sleeps one second on the moved clock. However long the test waits in real
    // time, the request leaves only after this step.
    advance(1);
    EXPECT_TRUE(waitFor([&] { return requests("checkVersion") == 1; }));

    bloc->onInternetOffline();
    ASSERT_TRUE(waitFor([&] { return openChannels() == 0; }));
    settle();
    EXPECT_FALSE(bloc->state().isInternetAvailable);

    bloc->onInternetOnline();
    ASSERT_TRUE(waitFor([&] { return openChannels() == 2 && powerDialerLoads == 2; }));
    EXPECT_TRUE(bloc->state().isInternetAvailable);
    // The counts run on from the first time online: 1 + 1 recounts and 1 + 1 project checks. The
    // status report goes from 0 to 1, since only the return to online sends one.
    EXPECT_TRUE(waitFor([&] {
        return requests("catchKmoSipStatus") == 1 && requests("getOpenedDialogsByManager") == 2
               && requests("checkProjectStatusAndIsKmoEnabled") == 2;
    }));
}

TEST_F(CoreBlocTest, AFailingWarmUpKeepsTheOthersAndThePowerDialer)
{
    QStringList warmed;
    // The failing cache comes first, so the second one can be reached only if the sequence goes on
    // past an error.
    cacheList = {
        CoreBloc::Cache{u"contact book"_qs,
                        []() -> QCoro::Task<> {
                            throw std::runtime_error("no CRM token");
                            // Never reached, but it makes the lambda a coroutine. Without it the
                            // exception would leave the plain call, not the awaited task, and
                            // another error path would be tested.
                            co_return;
                        },
                        {}},
        CoreBloc::Cache{u"clients on site"_qs,
                        [&warmed]() -> QCoro::Task<> {
                            warmed << u"clients"_qs;
                            co_return;
                        },
                        {}},
    };
    comeOnline();
    EXPECT_EQ(warmed, QStringList{u"clients"_qs});
    EXPECT_EQ(powerDialerLoads, 1);
    // The log line carries the cache's name, which shows which of the warm-ups failed.
    EXPECT_EQ(logs.count(u"CoreBloc:_internetConnected warm-up contact book"_qs), 1);
}

TEST_F(CoreBlocTest, TelephonyFramesReachTheCallStateMachine)
{
    comeOnline();
    // The data is filed under the outside party's number. For an incoming "call" that is caller;
    // for the "outboundCall" below it is to, so 380671112233 is the key there and 101 the sender.
    EXPECT_EQ(push("call", {{"clientId", "c-9"}, {"caller", "380501234567"}, {"to", "101"}}), 1);
    EXPECT_TRUE(waitFor(
        [&] { return store.getTelephonyData(u"380501234567"_qs)->clientId == u"c-9"_qs; }));
    EXPECT_EQ(store.getTelephonyData(u"380501234567"_qs)->to, u"101"_qs);

    push("outboundCall", {{"to", "380671112233"}, {"from", "101"}});
    EXPECT_TRUE(
        waitFor([&] { return store.getTelephonyData(u"380671112233"_qs)->from == u"101"_qs; }));

    // The call must exist before the frame arrives, since the client's name is written to the call
    // record of that number.
    ring(u"a"_qs, u"380931234500"_qs);
    push("crmData", {{"caller", "380931234500"},
                     {"id", 17},
                     {"firstName", "Ivan"},
                     {"lastName", "Petrenko"},
                     {"patronymic", ""},
                     {"organizations", Json::array({{{"@type", "Organization"},
                                                      {"@id", "/mini-crm/api/organizations/3"},
                                                      {"id", 3},
                                                      {"projectId", 4242},
                                                      {"name", "Acme"},
                                                      {"deleted", false}}})}});
    // The name is joined from first and last name. The empty patronymic must leave no extra space,
    // so the result is exactly "Ivan Petrenko".
    ASSERT_TRUE(waitFor([&] {
        const auto r = voip->state().getCallByNumber(u"380931234500"_qs);
        return r && r->clientName == u"Ivan Petrenko"_qs;
    }));
    const auto record = voip->state().getCallByNumber(u"380931234500"_qs);
    ASSERT_TRUE(record->crmCallData);
    EXPECT_EQ(record->crmCallData->organizationsNames, QStringList{u"Acme"_qs});

    // Data that names no one, or cannot be read, changes nothing on the call.
    ring(u"b"_qs, u"380931234511"_qs);
    // The first frame can be read but has empty names; the second holds a number where a string
    // belongs.
    push("crmData", {{"caller", "380931234511"}, {"firstName", ""}, {"lastName", ""}});
    push("crmData", {{"caller", "380931234511"}, {"firstName", 5}});
    // Nothing changes on the call, so the log line is the only sign that a frame has arrived.
    // Without this wait the final check could pass before anything was handled.
    ASSERT_TRUE(waitFor(
        [&] { return logs.count(u"CoreBloc:onCrmData number: 380931234511"_qs) == 1; }));
    settle();
    EXPECT_FALSE(voip->state().getCallByNumber(u"380931234511"_qs)->clientName);
}

// A ringing caller whom the mini-CRM knows leaves the client's contact id in the caller data,
// where the call screen's contact key reads it, whether the service's frames for the call (its
// "call" and its pushed "crmData", whose id is not the mini-CRM's) come before or after the
// ring's look-up; a caller the mini-CRM does not know leaves none.
TEST_F(CoreBlocTest, ARingingKnownCallersContactReachesTheCallerData)
{
    struct Row
    {
        const char *name;
        const char *number;
        bool framesFirst;
        std::optional<qint64> contactId;
        const char *storedName;
        std::optional<QString> organizations;
    };
    // The first two rows differ only in whether the frames or the ring come first, and must end
    // with the same data. The third shows what stays for a number without a contact: the number
    // itself as the name, and no organization.
    const Row rows[] = {
        {"frames after the ring", "380501112233", false, 1, "Andriy Far End", u"Dnipro Steel"_s},
        {"frames before the ring", "380501112233", true, 1, "Andriy Far End", u"Dnipro Steel"_s},
        {"unknown caller", "380931230000", false, std::nullopt, "380931230000", std::nullopt},
    };
    // The token has to be in the stored user before the bloc comes online, and all the rows then
    // run with it.
    User withToken = *users->getUser();
    withToken.apiToken = u"test-crm-token"_s;
    users->setUser(withToken);
    auto miniCrm = std::make_shared<MiniCrmCallerRepository>(
        users, std::make_unique<MiniCrmCallerDataProvider>(std::make_unique<ApiClient>()));
    VantrelInfoRepository lookUp(
        users, settingsStore,
        std::make_unique<VantrelInfoAPIDataProvider>(std::make_unique<ApiClient>()), miniCrm);
    // Set before comeOnline(), because create() chooses the look-up once and hands the same one to
    // both blocs.
    crmLookup = &lookUp;
    comeOnline();
    int callId = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString number = QString::fromLatin1(row.number);
        // Two rows use the same number, so data left by the first would satisfy the second without
        // any look-up.
        store.clear();
        // The sandbox keeps counting over all rows. Only a count above this one proves that the
        // present ring asked.
        const int asked = requestsTo(u"/mini-crm/api/contacts"_s);
        auto pushFrames = [&] {
            for (const Json &frame : sandbox_crm::callerFrames(number, u"101"_s))
                EXPECT_EQ(controlCore(u"push"_s, frame).value("delivered", 0), 1);
        };
        if (row.framesFirst)
            pushFrames();
        const QString id = QString::number(++callId);
        ring(id, number);
        if (!row.framesFirst)
            pushFrames();
        // The frame's client id depends on the number: a known caller has a fixed one, while
        // 380931230000 gives "sandbox-client-380931230000".
        const QString clientId = row.contactId ? u"GA1.2.1001"_s : u"sandbox-client-"_s + number;
        // Three things have to be over: the look-up was asked, the frame's client id is stored,
        // and no handler is running. Without the last one the data could be read between the
        // answer and the moment it is written.
        ASSERT_TRUE(waitFor([&] {
            return requestsTo(u"/mini-crm/api/contacts"_s) > asked
                   && store.getTelephonyData(number)->clientId == clientId
                   && voip->runningHandlers() == 0;
        }));
        settle();
        const TelephonyData data = *store.getTelephonyData(number);
        EXPECT_EQ(data.crmContactId, row.contactId);
        EXPECT_EQ(data.name, QString::fromLatin1(row.storedName));
        EXPECT_EQ(data.organizations, row.organizations);
        EXPECT_EQ(data.clientId, clientId) << "the call frame's client id stays";
        // Ends the ringing call, so the next row does not start with a call still waiting.
        voip->add(DeclineCallControlVoIPEvent{id});
        settle();
    }
}

TEST_F(CoreBlocTest, TransferFrameRenumbersTheActiveCall)
{
    comeOnline();
    // Answered at once, because the frame is meant for the active call and a ringing one would
    // leave activeCall unset.
    ring(u"a"_qs, u"380501112233"_qs, true);
    ASSERT_TRUE(voip->state().activeCall);
    // The frame's caller names the call as it is known now, and originClid the number it gets:
    // 380501112233 becomes 380509998877.
    push("transferCall", {{"originClid", "380509998877"}, {"caller", "380501112233"}});
    EXPECT_TRUE(waitFor([&] {
        return voip->state().activeCall
               && voip->state().activeCall->number == u"380509998877"_qs;
    }));
}

TEST_F(CoreBlocTest, ContactsSyncedLooksTheActiveNumberUpOnlyWhenItMayBeAClient)
{
    comeOnline();
    ring(u"a"_qs, u"380931234500"_qs, true);
    // The call state machine's own look-up at the ring is not the one under test.
    crm.asked.clear();
    // The name is set only after the ring, so the look-up at the ring cannot have supplied it. If
    // it appears on the call, it came from the frame.
    crm.result.firstName = u"Olga"_qs;
    crm.result.lastName = u"Shevchenko"_qs;
    push("contactsSyncedMiniCrm");
    ASSERT_TRUE(waitFor([&] {
        const auto r = voip->state().getCallByNumber(u"380931234500"_qs);
        return r && r->clientName == u"Olga Shevchenko"_qs;
    }));
    EXPECT_EQ(crm.asked, QStringList{u"380931234500"_qs});

    // A short number, a SIP login and a user with a CRM integration look nothing up.
    const auto expectNoLookUp = [&](const QString &id, const QString &number, bool withCrm) {
        ring(id, number, true);
        if (withCrm) {
            // The change stays in the store for whatever runs later, which is why the round with
            // the integration has to be the last one.
            User u = *users->getUser();
            u.crmIntegrationExists = true;
            users->setUser(u);
        }
        // Gives the look-up at the ring time to finish before the list is cleared; a late entry
        // would be taken for one caused by the frame.
        settle(200);
        crm.asked.clear();
        push("contactsSyncedMiniCrm");
        settle(300);
        EXPECT_TRUE(crm.asked.isEmpty()) << number.toStdString();
    };
    expectNoLookUp(u"b"_qs, u"12345"_qs, false);
    expectNoLookUp(u"c"_qs, u"alpha_102"_qs, false);
    // An ordinary number of twelve digits that would otherwise be looked up, so only the
    // integration flag can be what stops it.
    expectNoLookUp(u"d"_qs, u"380931234599"_qs, true);
}

TEST_F(CoreBlocTest, MessengerNoticesAndRecounts)
{
    comeOnline();
    bloc->openedDialogId = u"d-open"_qs;
    // Coming online has already recounted, so the checks below count from here.
    const int before = requests("getOpenedDialogsByManager");

    push("new_dialog_nexa");
    ASSERT_TRUE(waitFor([&] { return requests("getOpenedDialogsByManager") == before + 1; }));
    EXPECT_EQ(desktop.notices,
              QStringList{i18n("Dear Manager") + u" / " + i18n("You have a new dialog in queue")
                          + u" (sound)"});

    desktop.notices.clear();
    push("message_from_nexa", chatFrame("d-open", "Ann", 1));      // the open dialog
    push("message_from_nexa", chatFrame("d-other", "Bob", 0));     // the manager's own
    push("message_from_nexa", chatFrame("d-other", "<b>Eve</b>", 1)); // shown as plain text
    push("dialog_taken_nexa");
    push("dialog_closed_nexa");
    // Each of the five frames asks for a recount, including those without a notice: before + 1
    // from the new dialog plus 5 gives before + 6. Of the three messages only Eve's may show a
    // notice.
    ASSERT_TRUE(waitFor([&] { return requests("getOpenedDialogsByManager") == before + 6; }));
    EXPECT_EQ(desktop.notices,
              QStringList{i18n("Dear Manager") + u" / " + i18n("You have a message from ")
                          + u"<b>Eve</b> (sound)"});

    // Notices off: still recounted, nothing shown.
    settings.notificationsAndSoundsSettings.isMessengerPushNotificationEnabled = false;
    // The bloc is not created again, so the switch has to be read from the store when a frame
    // arrives.
    settingsStore->setSettings(settings);
    desktop.notices.clear();
    push("new_dialog_nexa");
    push("message_from_nexa", chatFrame("d-other", "Eve", 1));
    ASSERT_TRUE(waitFor([&] { return requests("getOpenedDialogsByManager") == before + 8; }));
    EXPECT_TRUE(desktop.notices.isEmpty());
}

TEST_F(CoreBlocTest, BadFramesAreLoggedOnceAndChangeNothing)
{
    comeOnline();
    // A copy, not a reference, so the comparison at the end is against the state before the
    // frames.
    const CoreState before = bloc->state();
    const int recounts = requests("getOpenedDialogsByManager");
    // Each frame breaks at another stage: a text that is not an object, an event id nobody knows,
    // something that is not JSON, and a chat message without dialog id and messages.
    pushRaw(u"4242"_qs, u"{\"eventid\":\"call\",\"text\":\"wrong\"}"_qs);
    pushRaw(u"4242"_qs, u"{\"eventid\":\"noSuchEvent\"}"_qs);
    pushRaw(u"4242"_qs, u"not json"_qs);
    pushRaw(u"mgr-77"_qs, u"{\"eventid\":\"message_from_nexa\",\"text\":{\"client\":\"x\"}}"_qs);
    settle(500);
    // Warnings and errors that name the frame.
    const auto logged = [&](const QString &needle) {
        int n = 0;
        for (const auto &e : logs.entries())
            n += e.level >= LogLevel::Warning && e.message.contains(needle) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(logged(u"\"text\":\"wrong\""_qs), 1);
    EXPECT_EQ(logged(u"Unknown event:noSuchEvent"_qs), 1);
    EXPECT_EQ(logged(u"not json"_qs), 1);
    EXPECT_EQ(logged(u"\"client\":\"x\""_qs), 1);
    EXPECT_EQ(requests("getOpenedDialogsByManager"), recounts);
    EXPECT_TRUE(bloc->state() == before);
    // Still listening.
    push("dialog_taken_nexa");
    EXPECT_TRUE(waitFor([&] { return requests("getOpenedDialogsByManager") == recounts + 1; }));
}

// Badge counts.

struct BadgeRow
{
    const char *name;
    int queue;
    int fromClient;
    int fromManager;
    // The sum of queue and fromClient; fromManager does not count. In the "Nine" row 5 + 4 gives 9
    // although 3 more wait from the manager's side.
    int expected;
    // The image name shown on the taskbar: the number itself up to 9, and "9+" from 10 on. The
    // state keeps the full number, so 12 stays 12 there.
    const char *stem;
};

class CoreBlocBadgeTest : public CoreBlocTest, public ::testing::WithParamInterface<BadgeRow>
{};

TEST_P(CoreBlocBadgeTest, RecountSetsBothBadges)
{
    const BadgeRow row = GetParam();
    // Starts from a count of 3 that no row expects, so each row has to change the badge. For
    // "Zero" this proves that a shown badge is taken away, not merely never set.
    controlCore(u"dialogs"_qs, {{"queue", 3}, {"fromClient", 0}, {"fromManager", 0}});
    comeOnline();
    ASSERT_TRUE(waitFor([&] { return bloc->state().navigationMenuNotifyValues.value(0) == 3; }));

    controlCore(u"dialogs"_qs, {{"queue", row.queue},
                                {"fromClient", row.fromClient},
                                {"fromManager", row.fromManager}});
    bloc->add(DialogsWSSCoreEvent{});
    // The second request: the first came with the online sequence.
    ASSERT_TRUE(waitFor([&] { return requests("getOpenedDialogsByManager") == 2; }));
    settle();
    if (row.expected == 0) {
        // A count of zero removes the entry for page 0 instead of storing a 0.
        EXPECT_FALSE(bloc->state().navigationMenuNotifyValues.contains(0));
        EXPECT_TRUE(taskbar.taskbar().shownStem().isEmpty()) << taskbar.taskbar().shownStem().toStdString();
    } else {
        EXPECT_EQ(bloc->state().navigationMenuNotifyValues.value(0), row.expected);
        EXPECT_EQ(taskbar.taskbar().shownStem(), QString::fromLatin1(row.stem));
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, CoreBlocBadgeTest,
                         ::testing::Values(BadgeRow{"Zero", 0, 0, 2, 0, ""},
                                           BadgeRow{"One", 0, 1, 1, 1, "1"},
                                           BadgeRow{"Nine", 5, 4, 3, 9, "9"},
                                           BadgeRow{"Ten", 10, 0, 0, 10, "9+"},
                                           BadgeRow{"Twelve", 7, 5, 1, 12, "9+"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CoreBlocTest, AFailedRecountKeepsTheBadges)
{
    controlCore(u"dialogs"_qs, {{"queue", 2}});
    comeOnline();
    ASSERT_TRUE(waitFor([&] { return bloc->state().navigationMenuNotifyValues.value(0) == 2; }));
    controlCore(u"dialogs"_qs, {{"fail", true}});
    bloc->add(DialogsWSSCoreEvent{});
    // A failed recount leaves no trace in the state, so the log line shows that it is over.
    // Checking the badges earlier would prove nothing.
    ASSERT_TRUE(waitFor([&] { return logs.count(u"CoreBloc:_dialogsWSSCoreEvent"_qs) == 1; }));
    EXPECT_EQ(bloc->state().navigationMenuNotifyValues.value(0), 2);
    EXPECT_EQ(taskbar.taskbar().shownStem(), u"2"_qs);
}

// Version check.

struct VersionRow
{
    const char *name;
    const char *answer;
    NewVersionSeverity severity;
    // Whether the answer moves the time of the last check. "none" leaves it alone; an answer that
    // is not understood moves it although no severity is set.
    bool stamped;
    bool notice;
};

class CoreBlocVersionTest : public CoreBlocTest, public ::testing::WithParamInterface<VersionRow>
{};

TEST_P(CoreBlocVersionTest, SeverityNoticeAndCheckTime)
{
    const VersionRow row = GetParam();
    create();
    settle();
    const QDateTime built = bloc->state().lastCheckVersionTime;
    // Moves the clock away from the time of construction. Otherwise a stamped and an unstamped
    // check time could hardly be told apart: here they lie 61 seconds apart, 60 from this step and
    // 1 from the check's own wait.
    advance(60);
    controlCore(u"version"_qs, {{"severity", row.answer}});
    bloc->add(CheckVersionEvent{});
    settle(100);
    EXPECT_EQ(requests("checkVersion"), 0) << "asked before its second";
    advance(1);
    ASSERT_TRUE(waitFor([&] { return requests("checkVersion") == 1; }));
    settle(300);
    EXPECT_EQ(bloc->state().newVersionSeverity, row.severity);
    EXPECT_EQ(bloc->state().lastCheckVersionTime, row.stamped ? clock.now() : built);
    EXPECT_EQ(desktop.notices.size(), row.notice ? 1 : 0);
    // QByteArray compares the text; comparing the two char pointers directly would compare
    // addresses. Only the unknown answer is logged as a problem.
    EXPECT_EQ(logs.count(u"CoreBloc:_checkVersionHandler"_qs),
              QByteArray(row.name) == "Unknown" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CoreBlocVersionTest,
    ::testing::Values(VersionRow{"None", "none", NewVersionSeverity::none, false, false},
                      VersionRow{"Major", "major", NewVersionSeverity::major, true, true},
                      VersionRow{"Critical", "critical", NewVersionSeverity::critical, true, true},
                      VersionRow{"Unknown", "urgent", NewVersionSeverity::none, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CoreBlocTest, VersionTimerChecksEveryFourHours)
{
    create();
    settle();
    // Four hours are 4 * 3600 = 14400 seconds. At that moment the timer only starts the check,
    // which then waits its own second, hence the extra step of 1. The later step of 14401 covers
    // both at once.
    advance(14400);
    advance(1);
    EXPECT_TRUE(waitFor([&] { return requests("checkVersion") == 1; }));
    advance(14401);
    EXPECT_TRUE(waitFor([&] { return requests("checkVersion") == 2; }));
}

// Project status.

TEST_F(CoreBlocTest, ActiveProjectArmsTheNextDailyCheck)
{
    create();
    settle();
    controlCore(u"project"_qs, {{"active", true}});
    add(CheckProjectStatusEvent{});
    ASSERT_TRUE(waitFor([&] { return requests("checkProjectStatusAndIsKmoEnabled") == 1; }));
    // The request is counted before its answer has been stored, so the stored time needs a wait of
    // its own.
    ASSERT_TRUE(waitFor([&] { return users->getUser()->projectStatusTime.has_value(); }));
    // The clock has not moved since the event, so the deadline can be compared exactly: now plus
    // 24 * 3600 seconds.
    EXPECT_EQ(users->getUser()->projectStatusTime, clock.now().addSecs(86400));
    EXPECT_EQ(bloc->projectStatusDeadline(), clock.now().addSecs(86400));

    // The daily timer checks again and sends the statistics with it.
    advance(86400);
    EXPECT_TRUE(waitFor([&] {
        return requests("checkProjectStatusAndIsKmoEnabled") == 2
               && requests("setTellafonCallStatisticsRedis") == 1;
    }));
}

TEST_F(CoreBlocTest, InactiveProjectSignsOut)
{
    create();
    settle();
    controlCore(u"project"_qs, {{"active", false}});
    add(CheckProjectStatusEvent{});
    // An inactive project removes the stored user, which here is the sign of the local sign-out.
    ASSERT_TRUE(waitFor([&] { return !users->getUser().has_value(); }));
    // The service is told after the local sign-out.
    EXPECT_TRUE(waitFor([&] { return requests("tpxApplicationLogout") == 1; }));
    // Waits once more to show that the sign-out is reported once and not repeated.
    settle();
    EXPECT_EQ(requests("tpxApplicationLogout"), 1);
}

TEST_F(CoreBlocTest, AFailedProjectCheckKeepsTheUserAndTriesAgainWithinTheHour)
{
    create();
    settle();
    controlCore(u"project"_qs, {{"fail", true}});
    advance(86400); // the daily check fails
    ASSERT_TRUE(waitFor([&] { return logs.count(u"CoreBloc:_checkProjectStatusEvent"_qs) == 1; }));
    settle();
    EXPECT_TRUE(users->getUser().has_value());
    EXPECT_EQ(requests("tpxApplicationLogout"), 0);
    // After a failure the next attempt is due in 3600 seconds, not in 86400. A failed check is not
    // taken as an inactive project, so the user stays and nothing signs out.
    EXPECT_EQ(bloc->projectStatusDeadline(), clock.now().addSecs(3600));
    controlCore(u"project"_qs, {{"active", true}});
    advance(3600);
    EXPECT_TRUE(waitFor([&] { return requests("checkProjectStatusAndIsKmoEnabled") == 2; }));
    // The successful answer brings back the daily rhythm, counted from the moment of this check.
    EXPECT_TRUE(waitFor([&] { return bloc->projectStatusDeadline() == clock.now().addSecs(86400); }));
}

// Availability.

TEST_F(CoreBlocTest, DoNotDisturbForAnHourEndsWithANotice)
{
    create();
    settle();
    const QDateTime chosen = clock.now();
    add(UserSetAppStatusCoreEvent{AppStatus::dnd1h});
    EXPECT_EQ(bloc->state().appStatus, AppStatus::dnd1h);
    EXPECT_EQ(users->getUser()->dndUntil, chosen.addSecs(3600));
    ASSERT_TRUE(waitFor([&] { return requests("catchKmoSipStatus") == 1; }));
    const auto report = sandbox->api().requestsFor(u"catchKmoSipStatus"_qs).first();
    // The service is told in its own terms: do-not-disturb goes out as kmoOffline set to true.
    EXPECT_TRUE(report.body.contains("\"kmoOffline\":true")) << report.body.toStdString();

    // Stops one second before the hour is over. 3599 must change nothing and the next second must
    // end it, which pins the limit at exactly 3600.
    advance(3599);
    EXPECT_EQ(bloc->state().appStatus, AppStatus::dnd1h);
    EXPECT_TRUE(desktop.notices.isEmpty());
    advance(1);
    EXPECT_EQ(bloc->state().appStatus, AppStatus::online);
    EXPECT_EQ(users->getUser()->appStatus, AppStatus::online);
    EXPECT_EQ(desktop.notices,
              QStringList{u"Dear Manager / You are back to online status now (sound)"_qs});
}

TEST_F(CoreBlocTest, DoNotDisturbAllDayIsTwentyFourHoursAndOnlineCancelsIt)
{
    create();
    settle();
    add(UserSetAppStatusCoreEvent{AppStatus::dnd1d});
    EXPECT_EQ(users->getUser()->dndUntil, clock.now().addSecs(86400));
    // Going online by hand has to clear the stored end time and the timer alike. A timer that
    // stayed would show the notice during the full day that passes below.
    add(UserSetAppStatusCoreEvent{AppStatus::online});
    EXPECT_FALSE(users->getUser()->dndUntil.has_value());
    EXPECT_FALSE(bloc->dndDeadline().has_value());
    advance(86400);
    EXPECT_TRUE(desktop.notices.isEmpty());
    EXPECT_EQ(bloc->state().appStatus, AppStatus::online);
}

TEST_F(CoreBlocTest, StoredDoNotDisturbThatEndedIsOnlineAtOnce)
{
    user.appStatus = AppStatus::dnd1h;
    // The end lies a minute in the past, as after a start later than the do-not-disturb time.
    user.dndUntil = clock.now().addSecs(-60);
    users->setUser(user);
    create();
    // The constructor takes the stored status as it is. Its end is handled by a timer that is
    // already due, so it needs a run of the clock, even one of zero seconds, to take effect.
    EXPECT_EQ(bloc->state().appStatus, AppStatus::dnd1h);
    advance(0);
    EXPECT_EQ(bloc->state().appStatus, AppStatus::online);
    EXPECT_EQ(desktop.notices,
              QStringList{u"Dear Manager / You are back to online status now (sound)"_qs});
}

// Window.

TEST_F(CoreBlocTest, TenResizesGiveOneUploadWithoutTheAccountKeys)
{
    desktop.size = QSizeF(420, 720);
    create();
    settle();
    for (int i = 0; i < 10; ++i) {
        desktop.resize();
        // Lets the resize handler begin its wait before the clock moves; otherwise the 20 seconds
        // would pass before anything was waiting for them.
        settle(30);
        advance(20);
    }
    // Ten steps of 20 seconds make 200, too few for an upload. The size is already in the state
    // and in the local settings, so only the cloud copy is delayed.
    EXPECT_EQ(requests("saveSettings"), 0);
    EXPECT_EQ(bloc->state().screenSize, QSizeF(420, 720));
    EXPECT_EQ(settingsStore->getSettings()->applicationSettings.appWidth, 420.0);
    advance(300);
    ASSERT_TRUE(waitFor([&] { return requests("saveSettings") == 1; }));
    settle();
    // An upload that nobody asked for stays silent when it succeeds. The flag is unset, not false,
    // as false would show a failure.
    EXPECT_EQ(bloc->state().isSaveSettingsToCloudSuccess, std::nullopt);
    const Json body = Json::parse(
        sandbox->api().requestsFor(u"saveSettings"_qs).first().body.toStdString());
    // The settings travel as base64 inside the request, so the keys have to be searched for in the
    // decoded text; in the encoded one they would never be found.
    const QByteArray copy = QByteArray::fromBase64(
        QByteArray::fromStdString(body["params"]["settings"].get<std::string>()));
    EXPECT_FALSE(copy.contains("test-kong-4242"));
    EXPECT_FALSE(copy.contains("test-crm-token"));
    EXPECT_TRUE(copy.contains("\"appWidth\":420")) << copy.toStdString();
    // The local copy keeps its keys.
    EXPECT_EQ(settingsStore->getSettings()->accountsSettings.accounts.first().kongAuthKey,
              u"test-kong-4242"_qs);
}

TEST_F(CoreBlocTest, ARefusedUploadIsShownAsAFailureEvenUnasked)
{
    desktop.size = QSizeF(400, 700);
    create();
    settle();
    // With true the user has asked for the upload, so this time success is shown as well.
    add(CoreSaveSettingsToCloudEvent{true});
    ASSERT_TRUE(waitFor([&] { return bloc->state().isSaveSettingsToCloudSuccess == true; }));
    add(CoreResetSaveSettingsToCloudSuccessEvent{});
    EXPECT_EQ(bloc->state().isSaveSettingsToCloudSuccess, std::nullopt);

    controlCore(u"settings"_qs, {{"accept", false}});
    desktop.resize();
    settle(30);
    advance(300);
    // The value is an optional, so this comparison holds only when it contains false; while it is
    // unset it does not match. The reset above makes sure the earlier success is not what is seen.
    ASSERT_TRUE(waitFor([&] { return bloc->state().isSaveSettingsToCloudSuccess == false; }));
}

TEST_F(CoreBlocTest, WindowSettingsNavigationAndCloseFlags)
{
    settings.applicationSettings.lang = u"pl"_qs;
    settingsStore->setSettings(settings);
    create();
    add(ApplyAppSettingsEvent{});
    // ASSERT, because the next line reads the first entry of the list.
    ASSERT_EQ(desktop.setups.size(), 1);
    EXPECT_EQ(desktop.setups.first().lang, u"pl"_qs);
    EXPECT_EQ(bloc->state().lang, u"pl"_qs);

    add(NavigatePageCoreEvent{0});
    EXPECT_EQ(bloc->state().navigationIndex, 0);
    EXPECT_EQ(bloc->state().pageTitle, i18n("Messengers"));

    bloc->onNavigationChanged(u"CallView"_qs);
    settle(50);
    bloc->onNavigationChanged(QString()); // a sheet over it
    settle(50);
    // The empty name of the sheet must not replace the page below it, so the name of the last real
    // page stays.
    EXPECT_EQ(bloc->state().currentPageName, u"CallView"_qs);

    // A close request only raises a flag for the question to the user. Cancelling lowers it, a
    // termination signal raises the same flag, and only the confirmation sets
    // confirmedCloseWindows.
    desktop.requestClose();
    settle(50);
    EXPECT_TRUE(bloc->state().closeWindows);
    add(CancelCloseAppEvent{});
    EXPECT_FALSE(bloc->state().closeWindows);
    desktop.terminate();
    settle(50);
    EXPECT_TRUE(bloc->state().closeWindows);
    add(ConfirmCloseAppEvent{});
    EXPECT_TRUE(bloc->state().confirmedCloseWindows);
}

TEST_F(CoreBlocTest, WakeUpLooksAtTheClockAndReconnects)
{
    comeOnline();
    // Coming online has already connected the line, so waking up is measured as one more than this
    // count.
    const qsizetype connects = line.ops.count(u"connect"_qs);
    // Cuts the account's channel first. Otherwise two open channels at the end would not show that
    // waking up connects again.
    sandbox->events().drop(u"4242"_qs);
    desktop.wake();
    settle();
    EXPECT_EQ(clock.resyncs, 1);
    EXPECT_TRUE(waitFor([&] { return line.ops.count(u"connect"_qs) == connects + 1; }));
    EXPECT_TRUE(line.ops.contains(u"dispose"_qs));
    EXPECT_TRUE(waitFor([&] { return openChannels() == 2; }));
}

TEST_F(CoreBlocTest, NothingHappensAfterClose)
{
    desktop.size = QSizeF(400, 700);
    controlCore(u"dialogs"_qs, {{"queue", 4}});
    comeOnline();
    ASSERT_TRUE(waitFor([&] { return taskbar.taskbar().shownStem() == u"4"_qs; }));
    // This and the next two steps leave work waiting on the clock: the end of do-not-disturb, the
    // upload after a resize and the version check. The close has to cancel all of it.
    add(UserSetAppStatusCoreEvent{AppStatus::dnd1h});
    desktop.resize();
    bloc->add(CheckVersionEvent{}); // waiting for its second when the close comes
    settle(50);

    // Closed but not destroyed, so the signals below still meet an existing object and its last
    // state can be read.
    awaitSync(bloc->close(), 20000);
    EXPECT_TRUE(taskbar.taskbar().shownStem().isEmpty());
    EXPECT_TRUE(desktop.reportingUser.isEmpty());
    EXPECT_TRUE(waitFor([&] { return openChannels() == 0; }));
    // No wait is left on the clock, so none can wake a handler of the closed bloc later.
    EXPECT_EQ(clock.pending(), 0);

    const CoreState closed = bloc->state();
    const QStringList lineOps = line.ops;
    const int asked = int(sandbox->api().requests().size());
    logs.clear();
    desktop.resize();
    desktop.requestClose();
    desktop.wake();
    desktop.terminate();
    bloc->onNavigationChanged(u"AboutView"_qs);
    devices.change();
    // 100000 seconds are more than the day of the project check, the hour of do-not-disturb and
    // the 300 seconds of the upload, so a timer that survived would fire here.
    advance(100000);
    settle(300);
    EXPECT_TRUE(bloc->state() == closed);
    EXPECT_EQ(line.ops, lineOps);
    EXPECT_EQ(int(sandbox->api().requests().size()), asked);
    // The signals have to stop before they reach add(). An event that add() had to turn away would
    // leave this line in the log.
    EXPECT_FALSE(logs.has(u"CoreBloc:add after close"_qs));
    EXPECT_TRUE(desktop.notices.isEmpty());
}
