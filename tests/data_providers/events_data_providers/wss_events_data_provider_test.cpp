/*
 * Runs the notification and messenger websocket channels against a local sandbox service and
 * checks the handshake, the parsing, the delivery to listeners and the reopening after failures.
 * The usual path is that open() connects a provider, push() sends frames from the sandbox, the
 * provider calls its listeners, and a Journal turns those calls into lines of text to compare.
 * Network work finishes in the event loop, so a test creates its signal spies and log capture
 * first, acts, waits on a condition and only then compares. Tests that need other timeouts or
 * another stage build the provider by hand instead of through open().
 */
#include "events_data_providers/messenger_wss_events_data_provider.h"
#include "events_data_providers/notifications_wss_events_data_provider.h"
#include "log_capture.h"
#include "logging/app_error.h"
#include "printers.h"
#include "sandbox_events.h"
#include "sandbox_fixture.h"
#include "task_runner.h"
#include "tcp_relay.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Writes every callback it gets as "name:slot(args)" into one shared list, so the order across
// listeners shows.
struct Journal
{
    // Filled through the journal's own address, which the listeners keep, so the journal must
    // neither move nor go away while frames can still arrive.
    QStringList calls;

    EventsListenerPtr listener(const QString &name)
    {
        // A slot that is not set here stays an empty std::function, so a new kind of event needs
        // its own line below before it shows in the journal.
        auto l = std::make_shared<EventsListener>();
        // Every slot takes its own copy of this lambda, and with it a copy of the name, so the
        // listener stays usable after this function returns.
        auto put = [this, name](const QString &entry) { calls << name + u':' + entry; };
        l->onNewDialogEvent = [put] { put(QStringLiteral("newDialog()")); };
        l->onDialogTakenEvent = [put] { put(QStringLiteral("dialogTaken()")); };
        l->onDialogClosedEvent = [put] { put(QStringLiteral("dialogClosed()")); };
        l->onCallEvent = [put](const QString &c, const QString &caller, const QString &to) {
            put(u"call(" + c + u',' + caller + u',' + to + u')');
        };
        l->onOutBoundCallEvent = [put](const QString &to, const QString &from) {
            put(u"outbound(" + to + u',' + from + u')');
        };
        l->onLiveEvent = [put](const QString &c) { put(u"live(" + c + u')'); };
        // ordered_json keeps the keys in the order of the frame, so dump() gives a text that can
        // be compared literally.
        l->onCrmData = [put](const QString &caller, const nlohmann::ordered_json &data) {
            put(u"crm(" + caller + u',' + QString::fromStdString(data.dump()) + u')');
        };
        l->onTransferCall = [put](const QString &origin, const QString &caller) {
            put(u"transfer(" + origin + u',' + caller + u')');
        };
        l->onContactsSyncedMiniCrm = [put] { put(QStringLiteral("contactsSynced()")); };
        l->onStaffWasRemovedFromPowerDialer
            = [put](const QString &s) { put(u"staffRemoved(" + s + u')'); };
        l->onStaffWasAddedToPowerDialer
            = [put](const QString &s) { put(u"staffAdded(" + s + u')'); };
        l->onPowerDialerHasNewNumbers = [put](const QString &s) { put(u"newNumbers(" + s + u')'); };
        // A message becomes id=text/M or id=text/C, joined by a bar: client Ann in chat d1 writing
        // "hi" as message 1 gives chat(d1,Ann,1=hi/C).
        l->onChatMessage = [put](const MessengerWSSDialogChat &chat) {
            QStringList texts;
            for (const auto &m : chat.messages)
                texts << m.id + u'=' + m.text + (m.isFromManager() ? u"/M" : u"/C");
            put(u"chat(" + chat.id + u',' + chat.client + u',' + texts.join(u'|') + u')');
        };
        return l;
    }
};

// Base of all channel tests. It works on the sandbox that SandboxTest provides and adds opening a
// provider with short delays, pushing frames and waiting with a time limit.
class EventsChannelTest : public SandboxTest
{
protected:
    template<typename Provider>
    std::unique_ptr<Provider> open(const QString &id)
    {
        // The expectations here are non-fatal because gtest's ASSERT macros need a function that
        // returns void; after a failure the provider is still returned and the test goes on.
        auto provider = std::make_unique<Provider>();
        provider->setReconnectDelays(40ms, 160ms);
        // Read at the moment of opening, so a test that wants another value must assign
        // goodOpenAfter before it calls open().
        provider->setGoodOpenAfter(goodOpenAfter);
        provider->setup(id);
        // wait() below counts only a signal that arrives while it waits. This relies on the
        // channel opening after the connect task has ended, not during it.
        QSignalSpy opened(provider.get(), &WSSEventsDataProvider::channelOpened);
        EXPECT_FALSE(runTask(provider->connect()).timedOut);
        EXPECT_TRUE(opened.wait(5000));
        // The two ends learn of the open at different moments. Without this wait a push right
        // after open() could find no channel in the sandbox and fail its count of 1.
        EXPECT_TRUE(QTest::qWaitFor([&] { return sandbox->events().openCount(id) == 1; }, 5000));
        return provider;
    }
    // Pushes frames and waits until the journal has grown by expected entries.
    void push(const QString &channel, const QStringList &frames)
    {
        // Returns once the sandbox reports one receiver for each frame, not once listeners have
        // run, so callers wait on the journal or the log next. A failed ASSERT leaves only this
        // function, not the calling test. With two channels open under the same id the count would
        // be 2 and fail.
        for (const QString &frame : frames)
            ASSERT_EQ(sandbox->events().push(channel, frame), 1) << frame.toStdString();
    }
    bool waitFor(const std::function<bool()> &condition)
    {
        // Keeps the event loop running between checks, which is what lets sockets and timers make
        // progress. It gives false after 5 seconds without success, so callers must check the
        // result.
        return QTest::qWaitFor(condition, 5000);
    }
    // How long an open channel must live before its end is reopened at once again.
    std::chrono::milliseconds goodOpenAfter = 50ms;
    void TearDown() override
    {
        QTest::qWait(1); // lets the last frames and closes be handled before the sandbox goes
        SandboxTest::TearDown();
    }
};

TEST_F(EventsChannelTest, OpensTheChannelWithItsHandshake)
{
    auto provider = open<NotificationsWSSEventsDataProvider>(QStringLiteral("4242"));
    const QString port = QString::number(sandbox->eventsPort());
    EXPECT_EQ(provider->baseAddress(), u"wss://127.0.0.1:" + port + u"/ws/");
    EXPECT_EQ(provider->pingInterval(), 2000ms);
    const WSSEventsDataProvider::Headers expectedHeaders = {{"Connection", "upgrade"},
                                                            {"Upgrade", "websocket"},
                                                            {"Host", "127.0.0.1"},
                                                            {"Content-Length", "0"}};
    EXPECT_EQ(provider->handshakeHeaders(), expectedHeaders);

    // Exactly one handshake also shows that opening took a single attempt.
    ASSERT_EQ(sandbox->events().handshakes().size(), 1);
    const SandboxEvents::Handshake handshake = sandbox->events().handshakes().first();
    EXPECT_EQ(handshake.channel, u"4242");
    EXPECT_TRUE(handshake.raw.startsWith("GET /ws/4242 HTTP/1.1\r\n"))
        << handshake.raw.toStdString();
    const QList<QByteArray> lines = handshake.raw.split('\n');
    // Compares the lower-cased start of each line with the name and its colon. "Connection:
    // Upgrade" therefore counts for Connection only, since Upgrade is its value and not its start.
    auto count = [&lines](const QByteArray &name) {
        int n = 0;
        for (const QByteArray &line : lines)
            n += line.toLower().startsWith(QByteArray(name.toLower() + ':')) ? 1 : 0;
        return n;
    };
    // Each header once: Qt writes Host, Upgrade and Connection itself.
    EXPECT_EQ(count("Host"), 1);
    EXPECT_EQ(count("Upgrade"), 1);
    EXPECT_EQ(count("Connection"), 1);
    // This header comes from the provider's own list, and the exact line is checked next, so both
    // a lost and a doubled header would show.
    EXPECT_EQ(count("Content-Length"), 1);
    EXPECT_TRUE(handshake.raw.contains("\r\nContent-Length: 0\r\n"));
    // No subprotocol is offered, so the service has none to pick.
    EXPECT_EQ(count("Sec-WebSocket-Protocol"), 0);
}

TEST_F(EventsChannelTest, AddressesFollowTheStage)
{
    // Nothing connects here, so the host need not exist; the providers are built after useStage()
    // and asked only for their address.
    auto stage = std::make_shared<SandboxStage>();
    stage->eventsHost = QStringLiteral("events.example");
    stage->eventsPort = 443;
    useStage(stage);
    // 443 is the default port of wss, so both texts lead to the same port, but they are compared
    // as text: the notification address spells the port out and the messenger address leaves it
    // off.
    EXPECT_EQ(NotificationsWSSEventsDataProvider().baseAddress(), u"wss://events.example:443/ws/");
    EXPECT_EQ(MessengerWSSEventsDataProvider().baseAddress(), u"wss://events.example/ws/");
}

TEST_F(EventsChannelTest, EveryNotificationReachesEveryListenerInOrder)
{
    auto provider = open<NotificationsWSSEventsDataProvider>(QStringLiteral("4242"));
    Journal journal;
    provider->addListener(journal.listener(QStringLiteral("A")));
    provider->addListener(journal.listener(QStringLiteral("B")));
    // The payload does not sit in one place: call fields are directly in "text", the clientId of
    // "live" is one level deeper in "data", and "sipname" stands beside "eventid" at the top.
    const QStringList frames = {
        QStringLiteral(R"({"eventid":"new_dialog_nexa"})"),
        QStringLiteral(R"({"eventid":"dialog_taken_nexa"})"),
        QStringLiteral(R"({"eventid":"dialog_closed_nexa"})"),
        QStringLiteral(
            R"({"eventid":"call","text":{"clientId":"c-1","caller":"380501234567","to":"101"}})"),
        QStringLiteral(R"({"eventid":"outboundCall","text":{"to":"380501234567","from":"101"}})"),
        QStringLiteral(R"({"eventid":"live","text":{"data":{"clientId":"c-1"}}})"),
        QStringLiteral(
            R"({"eventid":"crmData","text":{"caller":"380501234567","firstName":"Ann","id":7}})"),
        QStringLiteral(
            R"({"eventid":"transferCall","text":{"originClid":"101","caller":"380501234567"}})"),
        QStringLiteral(R"({"eventid":"powerDialerHasNewNumbers","sipname":"alpha_101"})"),
        QStringLiteral(R"({"eventid":"staffWasAddedToPowerDialer","sipname":"alpha_101"})"),
        QStringLiteral(R"({"eventid":"staffWasRemovedFromPowerDialer","sipname":"alpha_102"})"),
        QStringLiteral(R"({"eventid":"contactsSyncedMiniCrm"})"),
    };
    push(QStringLiteral("4242"), frames);
    // One entry per frame, in the same order as the frames; a new frame needs its line at the same
    // position here.
    const QStringList each = {
        QStringLiteral("newDialog()"),
        QStringLiteral("dialogTaken()"),
        QStringLiteral("dialogClosed()"),
        QStringLiteral("call(c-1,380501234567,101)"),
        QStringLiteral("outbound(380501234567,101)"),
        QStringLiteral("live(c-1)"),
        QStringLiteral(R"(crm(380501234567,{"caller":"380501234567","firstName":"Ann","id":7}))"),
        QStringLiteral("transfer(101,380501234567)"),
        QStringLiteral("newNumbers(alpha_101)"),
        QStringLiteral("staffAdded(alpha_101)"),
        QStringLiteral("staffRemoved(alpha_102)"),
        QStringLiteral("contactsSynced()"),
    };
    // Each frame must reach A and then B before the next frame starts: A:newDialog(),
    // B:newDialog(), A:dialogTaken() and so on. The 12 frames give 24 entries.
    QStringList expected;
    for (const QString &e : each)
        expected << u"A:" + e << u"B:" + e;
    // Waits for at least the expected number, so that a surplus call ends the wait too and is then
    // reported by the full comparison instead of a timeout.
    ASSERT_TRUE(waitFor([&] { return journal.calls.size() >= expected.size(); }))
        << journal.calls.join(u'\n').toStdString();
    EXPECT_EQ(journal.calls, expected);
}

// Broken frames: each failure is logged where it happens, and only there.
struct FrameRow
{
    // Also the name of the generated test, so it must be unique in the list and hold only
    // characters that gtest accepts in test names.
    const char *name;
    QString frame;
    QStringList calls;   // journal entries expected
    // A frame that fails before any listener is chosen counts here once, however many listeners
    // there are.
    int errorsData;      // "]:onData data:" lines
    // A failure while preparing the event for a listener counts once per listener that has a slot
    // for it.
    int errorsListeners; // "]:onData:listeners data:" lines
    int unknownWarnings; // "]:onData Unknown event:" lines
};
// Found by gtest through the type of its argument; without it a failing row would be printed as
// raw bytes.
void PrintTo(const FrameRow &row, std::ostream *os)
{
    *os << row.name;
}
class EventsChannelFrames : public EventsChannelTest, public ::testing::WithParamInterface<FrameRow>
{};

TEST_P(EventsChannelFrames, AreLoggedPerListener)
{
    // The listeners A, empty and C are chosen so that the counts tell the cases apart: 1 is a
    // failure of the frame, 2 a failure for each filled slot, 3 something done for each listener.
    const FrameRow &row = GetParam();
    auto provider = open<NotificationsWSSEventsDataProvider>(QStringLiteral("4242"));
    Journal journal;
    provider->addListener(journal.listener(QStringLiteral("A")));
    // Stands between the two others, so C is reached only if an empty slot does not stop the
    // delivery.
    provider->addListener(std::make_shared<EventsListener>()); // every slot empty
    provider->addListener(journal.listener(QStringLiteral("C")));
    LogCapture logs;
    // The second frame marks the end. Frames are handled in order and C is the last listener, so
    // once C has it, all calls and log lines of the tested frame are there.
    push(QStringLiteral("4242"),
         {row.frame, QStringLiteral(R"({"eventid":"contactsSyncedMiniCrm"})")});
    // The frame after it is still handled.
    ASSERT_TRUE(waitFor([&] { return journal.calls.contains(u"C:contactsSynced()"); }));
    // The marker's own entries are taken out, which leaves just what the tested frame caused.
    journal.calls.removeAll(QStringLiteral("A:contactsSynced()"));
    journal.calls.removeAll(QStringLiteral("C:contactsSynced()"));
    EXPECT_EQ(journal.calls, row.calls);
    // The tag ends before the closing bracket; each search text below starts with it.
    const QString tag = u"NotificationsWSSEventsDataProvider[" + provider->baseAddress();
    EXPECT_EQ(logs.matching({tag + u"]:onData data:"}).size(), row.errorsData);
    EXPECT_EQ(logs.matching({tag + u"]:onData:listeners data:"}).size(), row.errorsListeners);
    EXPECT_EQ(logs.matching({tag + u"]:onData Unknown event:"}).size(), row.unknownWarnings);
    // The counts above say nothing about the level, so the entries are gone through again to see
    // that failures are logged as errors.
    for (const auto &entry : logs.entries()) {
        if (entry.message.startsWith(tag + u"]:onData data:")
            || entry.message.startsWith(tag + u"]:onData:listeners")) {
            EXPECT_EQ(entry.level, LogLevel::Error);
        }
    }
}

// "not json" fails before the listeners, so it gives 1, 0, 0. A call without "to" is read
// separately for A and C and skipped for the empty listener, which gives 0, 2, 0. An unknown id is
// reported for the empty listener as well, hence 0, 0, 3. In the last row "text" is 5, yet nothing
// fails, because this event passes no payload on. Types are strict: a clientId of 12 is an error,
// not the text "12".
INSTANTIATE_TEST_SUITE_P(
    Notifications, EventsChannelFrames,
    ::testing::Values(
        FrameRow{"NotJson", QStringLiteral("not json"), {}, 1, 0, 0},
        FrameRow{"NoEventId", QStringLiteral(R"({"text":{}})"), {}, 1, 0, 0},
        FrameRow{"EventIdNotText", QStringLiteral(R"({"eventid":5})"), {}, 1, 0, 0},
        FrameRow{"CallWithoutTo",
                 QStringLiteral(R"({"eventid":"call","text":{"clientId":"c","caller":"1"}})"),
                 {},
                 0,
                 2,
                 0},
        FrameRow{"NumericClientId",
                 QStringLiteral(R"({"eventid":"live","text":{"data":{"clientId":12}}})"),
                 {},
                 0,
                 2,
                 0},
        FrameRow{
            "CrmTextNotObject", QStringLiteral(R"({"eventid":"crmData","text":"x"})"), {}, 0, 2, 0},
        FrameRow{"SipnameInsideText",
                 QStringLiteral(R"({"eventid":"powerDialerHasNewNumbers","text":{"sipname":"a"}})"),
                 {},
                 0,
                 2,
                 0},
        FrameRow{"UnknownIdOncePerListener",
                 QStringLiteral(R"({"eventid":"somethingNew"})"),
                 {},
                 0,
                 0,
                 3},
        FrameRow{"EmptySlotsSkipPayload",
                 QStringLiteral(R"({"eventid":"dialog_taken_nexa","text":5})"),
                 {QStringLiteral("A:dialogTaken()"), QStringLiteral("C:dialogTaken()")},
                 0,
                 0,
                 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EventsChannelTest, ListenerThatChangesTheListEndsTheFanOut)
{
    auto provider = open<NotificationsWSSEventsDataProvider>(QStringLiteral("4242"));
    Journal journal;
    auto first = journal.listener(QStringLiteral("A"));
    auto second = journal.listener(QStringLiteral("B"));
    WSSEventsDataProvider *raw = provider.get();
    // The lambda is stored in the very listener it refers to. Capturing a shared pointer would
    // make the listener own itself and never be freed, so a weak one is kept and locked when
    // needed.
    first->onNewDialogEvent = [&journal, raw, self = std::weak_ptr<EventsListener>(first)] {
        journal.calls << QStringLiteral("A:newDialog()");
        // Removes A while the provider is still delivering the frame to its list of listeners,
        // which is the case under test.
        raw->removeListener(self.lock());
    };
    provider->addListener(first);
    provider->addListener(second);
    LogCapture logs;
    // Frame 1 calls A, which removes itself, and B does not get that frame. Frame 2 finds only B.
    // That makes two journal entries, not the three that an undisturbed delivery of frame 1 would
    // give.
    push(QStringLiteral("4242"), {QStringLiteral(R"({"eventid":"new_dialog_nexa"})"),
                                  QStringLiteral(R"({"eventid":"new_dialog_nexa"})")});
    ASSERT_TRUE(waitFor([&] { return journal.calls.size() >= 2; }));
    // The first frame ended after A; the second reached B, the only one left.
    EXPECT_EQ(journal.calls,
              (QStringList{QStringLiteral("A:newDialog()"), QStringLiteral("B:newDialog()")}));
    // The broken-off delivery is logged once for the frame, under the same tag as an unreadable
    // frame and not under the one for listeners.
    EXPECT_EQ(logs.matching({u"NotificationsWSSEventsDataProvider[" + provider->baseAddress()
                             + u"]:onData data:"})
                  .size(),
              1);
}

TEST_F(EventsChannelTest, MessengerChannelParsesTheChatForEachListener)
{
    auto provider = open<MessengerWSSEventsDataProvider>(QStringLiteral("mgr-77"));
    Journal journal;
    // Counts the chats that reached the first listener, which shows whether a chat that failed to
    // parse was handed over after all.
    int parsedFor = 0;
    auto mutating = std::make_shared<EventsListener>();
    mutating->onChatMessage = [&parsedFor](const MessengerWSSDialogChat &chat) {
        ++parsedFor;
        // Writes into the chat on purpose. B is called after this and must still see the client as
        // Ann, which holds only if the listeners do not share one parsed object.
        const_cast<MessengerWSSDialogChat &>(chat).client = QStringLiteral("changed");
    };
    provider->addListener(mutating);
    provider->addListener(journal.listener(QStringLiteral("B")));
    provider->addListener(std::make_shared<EventsListener>());
    LogCapture logs;
    // The first chat has a client message, a system message that must be dropped, and an empty
    // text with its direction given as the string "0". The second lacks its dialog_id. The third
    // is an event this channel does not know; its three warnings mark the end of the sequence.
    push(
        QStringLiteral("mgr-77"),
        {QStringLiteral(
             R"({"eventid":"message_from_nexa","text":{"dialog_id":"d1","client":"Ann","messages":[)"
             R"({"id":1,"text":"hi","system":false,"timestamp":{"date":"2024-05-07 10:00:00.000000","timezone_type":3,"timezone":"UTC"},"direction":1},)"
             R"({"id":"s","text":"joined","system":true,"timestamp":{"date":"d","timezone_type":3,"timezone":"UTC"}},)"
             R"({"id":2,"text":"","system":false,"timestamp":{"date":"d","timezone_type":3,"timezone":"UTC"},"direction":"0"}]}})"),
         QStringLiteral(R"({"eventid":"message_from_nexa","text":{"client":"Ann","messages":[]}})"),
         QStringLiteral(R"({"eventid":"call","text":{}})")});
    const QString tag = u"MessengerWSSEventsDataProvider[" + provider->baseAddress();
    ASSERT_TRUE(
        waitFor([&] { return logs.matching({tag + u"]:onData Unknown event:"}).size() == 3; }));
    // Only the first chat arrives; the second fails before the slot is called.
    EXPECT_EQ(parsedFor, 1);
    // Direction 1 reads as the client and "0" as the manager, so a number and a string are both
    // accepted. The empty text is replaced by a fixed sentence, and message "s" is gone.
    EXPECT_EQ(journal.calls,
              (QStringList{QStringLiteral("B:chat(d1,Ann,1=hi/C|2=This is not text message/M)")}));
    // The chat without "dialog_id" failed for the two listeners that take chats.
    EXPECT_EQ(logs.matching({tag + u"]:onData:listeners data:"}).size(), 2);
    // The count of 3 includes the listener with no slots.
    EXPECT_TRUE(logs.has(tag + u"]:onData event:message_from_nexa listenersCount:3"));
}

TEST_F(EventsChannelTest, ConnectTwiceOpensOneChannel)
{
    auto provider = open<NotificationsWSSEventsDataProvider>(QStringLiteral("4242"));
    // Created after open(), so the log holds only what the second connect() writes and can be
    // compared as a whole list.
    LogCapture logs;
    EXPECT_FALSE(runTask(provider->connect()).timedOut);
    const QString tag = u"NotificationsWSSEventsDataProvider[" + provider->baseAddress();
    EXPECT_EQ(logs.messages(), (QStringList{tag + u"]:connect",
                                            tag + u"]:connect try connect to uri:"
                                                + provider->baseAddress() + u"4242",
                                            tag + u"]: is already connected"}));
    // A wrongly opened second channel would reach the sandbox a little later, so it gets 20 ms to
    // show up before the count.
    QTest::qWait(20);
    EXPECT_EQ(sandbox->events().totalOpened(QStringLiteral("4242")), 1);
}

TEST_F(EventsChannelTest, ConnectWithoutIdFailsAndResetForgetsTheId)
{
    NotificationsWSSEventsDataProvider provider;
    // The failure arrives as the outcome of the task instead of being thrown into the test.
    auto outcome = runTask(provider.connect());
    // Fatal, because the next check uses the pointer and would crash on null.
    ASSERT_NE(outcome.errorAs<std::exception>(), nullptr);
    EXPECT_STREQ(
        outcome.errorAs<std::exception>()->what(),
        "NotificationsWSSEventsDataProvider:connect Setup must be call first to provide id");

    provider.setup(QStringLiteral("4242"));
    // With true, dispose() also drops the id, so connect() fails again until the next setup();
    // without an argument the id is kept. It also completes on a provider that was never
    // connected.
    EXPECT_FALSE(runTask(provider.dispose(true)).timedOut);
    EXPECT_FALSE(provider.id().has_value());
    EXPECT_NE(runTask(provider.connect()).errorAs<AppError>(), nullptr);
}

TEST_F(EventsChannelTest, DisposedChannelIsNotReopenedUntilConnectAgain)
{
    auto provider = open<NotificationsWSSEventsDataProvider>(QStringLiteral("4242"));
    // Watches from before the dispose, since a wrongly planned reopening could be announced while
    // the channel is closing.
    QSignalSpy scheduled(provider.get(), &WSSEventsDataProvider::reconnectScheduled);
    EXPECT_FALSE(runTask(provider->dispose()).timedOut);
    EXPECT_TRUE(provider->isDisposed());
    EXPECT_FALSE(provider->isConnected());
    EXPECT_EQ(provider->channel(), nullptr);
    ASSERT_TRUE(waitFor([&] { return sandbox->events().openCount(QStringLiteral("4242")) == 0; }));
    // Gives the provider time to handle the end of its socket, the moment at which a reopening
    // would be scheduled.
    QTest::qWait(10);
    EXPECT_EQ(scheduled.count(), 0);
    EXPECT_FALSE(provider->pendingReconnect().has_value());
    EXPECT_EQ(provider->id(), QStringLiteral("4242")); // kept for the next connect

    QSignalSpy opened(provider.get(), &WSSEventsDataProvider::channelOpened);
    EXPECT_FALSE(runTask(provider->connect()).timedOut);
    EXPECT_FALSE(provider->isDisposed());
    ASSERT_TRUE(opened.wait(5000));
    // totalOpened counts every opening so far: one from open() and one from the second connect().
    EXPECT_EQ(sandbox->events().totalOpened(QStringLiteral("4242")), 2);
}

TEST_F(EventsChannelTest, DroppedChannelReopensAtOnceWithoutDuplicateDelivery)
{
    auto provider = open<NotificationsWSSEventsDataProvider>(QStringLiteral("4242"));
    Journal journal;
    provider->addListener(journal.listener(QStringLiteral("A")));
    QSignalSpy scheduled(provider.get(), &WSSEventsDataProvider::reconnectScheduled);
    QSignalSpy opened(provider.get(), &WSSEventsDataProvider::channelOpened);
    LogCapture logs;

    for (int round = 0; round < 2; ++round) {
        // Twice the limit, 100 ms against 50 ms, so the channel counts as a good open when it is
        // dropped. A shorter life would make the next wait grow instead of starting again at 0.
        QTest::qWait(int(2 * goodOpenAfter.count()));
        ASSERT_EQ(sandbox->events().drop(QStringLiteral("4242")), 1);
        // Waits for the reopening of this round; the sandbox must then count one open channel, or
        // the next drop would not return 1.
        ASSERT_TRUE(opened.wait(5000)) << "round " << round;
        ASSERT_TRUE(
            waitFor([&] { return sandbox->events().openCount(QStringLiteral("4242")) == 1; }));
    }
    // After a good open the next failure is reopened at once again.
    ASSERT_EQ(scheduled.count(), 2);
    EXPECT_EQ(scheduled[0][0].value<std::chrono::milliseconds>(), 0ms);
    EXPECT_EQ(scheduled[1][0].value<std::chrono::milliseconds>(), 0ms);
    const QString tag = u"NotificationsWSSEventsDataProvider[" + provider->baseAddress();
    // Two drops give two lines in total, whichever of the two forms each takes, so one lost
    // channel is not reported twice.
    EXPECT_EQ(logs.matching({tag + u"]:onError", tag + u"]:onDone"}).size(), 2);

    push(QStringLiteral("4242"), {QStringLiteral(R"({"eventid":"contactsSyncedMiniCrm"})")});
    ASSERT_TRUE(waitFor([&] { return !journal.calls.isEmpty(); }));
    // A second delivery of the same frame would come just after the first, so the journal is
    // compared only after a short pause.
    QTest::qWait(20);
    EXPECT_EQ(journal.calls, QStringList{QStringLiteral("A:contactsSynced()")});
    // The first opening plus one for each of the two rounds.
    EXPECT_EQ(sandbox->events().totalOpened(QStringLiteral("4242")), 3);
}

TEST_F(EventsChannelTest, RefusingHostIsRetriedWithAGrowingWait)
{
    auto provider = open<NotificationsWSSEventsDataProvider>(QStringLiteral("4242"));
    QSignalSpy scheduled(provider.get(), &WSSEventsDataProvider::reconnectScheduled);
    sandbox->events().setRefusing(true);
    // Five waits are needed to see the whole curve: the immediate try, two growing steps, and two
    // at the upper limit.
    ASSERT_TRUE(waitFor([&] { return scheduled.count() >= 5; }));
    QList<qint64> delays;
    for (const auto &args : scheduled)
        delays << args[0].value<std::chrono::milliseconds>().count();
    // At once, then 40 ms doubling up to 160 ms, each with a jitter of ±25 % (capped).
    EXPECT_EQ(delays[0], 0);
    // 40 ms less and plus a quarter gives 30 to 50.
    EXPECT_GE(delays[1], 30);
    EXPECT_LE(delays[1], 50);
    // Doubled to 80 ms, which gives 60 to 100.
    EXPECT_GE(delays[2], 60);
    EXPECT_LE(delays[2], 100);
    // Doubled again to 160 ms, which would give 120 to 200, but the limit also holds after the
    // jitter, so 160 is the most.
    EXPECT_GE(delays[3], 120);
    EXPECT_LE(delays[3], 160);
    // The base stays at 160 ms from here on, so the range no longer changes.
    EXPECT_GE(delays[4], 120);
    EXPECT_LE(delays[4], 160);
    EXPECT_FALSE(provider->isConnected());

    sandbox->events().setRefusing(false);
    // The spy is not too late, because the provider can reopen only when the event loop runs
    // again, in the wait below.
    QSignalSpy opened(provider.get(), &WSSEventsDataProvider::channelOpened);
    ASSERT_TRUE(opened.wait(5000));
    // Drops the delays collected so far, so that entry 0 is the one caused by the next drop.
    scheduled.clear();
    ASSERT_TRUE(waitFor([&] { return sandbox->events().openCount(QStringLiteral("4242")) == 1; }));
    // Lets the new channel pass the good-open limit, which is what puts the growing wait back to
    // 0.
    QTest::qWait(int(2 * goodOpenAfter.count()));
    sandbox->events().drop(QStringLiteral("4242"));
    ASSERT_TRUE(waitFor([&] { return scheduled.count() >= 1; }));
    EXPECT_EQ(scheduled[0][0].value<std::chrono::milliseconds>(), 0ms);
}

TEST_F(EventsChannelTest, PingsTheService)
{
    auto provider = std::make_unique<NotificationsWSSEventsDataProvider>();
    // Set by hand before connecting, since open() keeps the default of 2000 ms and two pongs would
    // then take about 4 seconds.
    provider->setPingInterval(30ms);
    provider->setup(QStringLiteral("4242"));
    QSignalSpy opened(provider.get(), &WSSEventsDataProvider::channelOpened);
    ASSERT_FALSE(runTask(provider->connect()).timedOut);
    ASSERT_TRUE(opened.wait(5000));
    // The spy is tied to the socket of this one channel, so it can be made only once the channel
    // exists, and it would hear nothing from a later one.
    QSignalSpy pongs(provider->channel(), &QWebSocket::pong);
    // Two pongs show that the ping is repeated and not sent just once after opening.
    ASSERT_TRUE(waitFor([&] { return pongs.count() >= 2; }));
}

TEST_F(EventsChannelTest, UntrustedCertificateIsAnErrorAndRetried)
{
    // With this stage no connection gets as far as an open channel, so open() cannot be used, as
    // it waits for one.
    useStage(makeStage(false));
    NotificationsWSSEventsDataProvider provider;
    // The long wait matters at the end: the first retry is immediate, the second at least 750 ms
    // away after jitter, so a retry is still pending when dispose() is called.
    provider.setReconnectDelays(1s, 1s);
    provider.setup(QStringLiteral("4242"));
    QSignalSpy scheduled(&provider, &WSSEventsDataProvider::reconnectScheduled);
    LogCapture logs;
    ASSERT_FALSE(runTask(provider.connect()).timedOut);
    ASSERT_TRUE(waitFor([&] { return scheduled.count() >= 2; }));
    EXPECT_TRUE(
        logs.has(u"NotificationsWSSEventsDataProvider[" + provider.baseAddress() + u"]:onError"));
    EXPECT_EQ(sandbox->events().totalOpened(QStringLiteral("4242")), 0);
    EXPECT_FALSE(runTask(provider.dispose()).timedOut);
    // The retry that was waiting has been cancelled, not just left to run out.
    EXPECT_FALSE(provider.pendingReconnect().has_value());
}

// A host that accepts the handshake and closes every channel at once: an open that did not last
// does not reset the growing wait, so the host is not reopened at once forever.
TEST_F(EventsChannelTest, ChannelClosedRightAfterOpeningIsReopenedWithAGrowingWait)
{
    // Must come before open(). No channel in this test lives for 10 seconds, so none counts as
    // good.
    goodOpenAfter = 10s;
    auto provider = open<NotificationsWSSEventsDataProvider>(QStringLiteral("4242"));
    QSignalSpy scheduled(provider.get(), &WSSEventsDataProvider::reconnectScheduled);
    // Queued, so the close runs from the event loop after the sandbox has finished announcing the
    // channel, not in the middle of it. The provider is the context object, so the connection ends
    // with it.
    QObject::connect(&sandbox->events(), &SandboxEvents::channelOpened, provider.get(),
                     [this](const QString &channel) { sandbox->events().close(channel); },
                     Qt::QueuedConnection);
    // The first channel opened before the hook above existed, so it is closed by hand.
    ASSERT_EQ(sandbox->events().close(QStringLiteral("4242")), 1);
    ASSERT_TRUE(waitFor([&] { return scheduled.count() >= 4; }));
    QList<qint64> delays;
    for (const auto &args : scheduled)
        delays << args[0].value<std::chrono::milliseconds>().count();
    EXPECT_EQ(delays[0], 0);
    // Only lower limits are checked, as the point is that the wait grows: 30, 60 and 120 are 40,
    // 80 and 160 less a quarter.
    EXPECT_GE(delays[1], 30);
    EXPECT_GE(delays[2], 60);
    EXPECT_GE(delays[3], 120);
    // The fourth wait is scheduled when the fourth channel closes, so by then four have opened.
    EXPECT_GE(sandbox->events().totalOpened(QStringLiteral("4242")), 4);
}

// A service that accepts the connection and never answers the handshake: the attempt is given
// up at its deadline, the channel reopens, and frames pushed afterwards arrive.
TEST_F(EventsChannelTest, StalledHandshakeIsGivenUpAndTheChannelReopens)
{
    // Applies to one connection only: the first attempt hangs and the retry is answered. It must
    // be set before connect().
    sandbox->events().setStalling(1);
    NotificationsWSSEventsDataProvider provider;
    provider.setReconnectDelays(40ms, 160ms);
    // Far below the 5 seconds allowed for the opening, so giving up and retrying both fit into
    // that wait.
    provider.setHandshakeTimeout(300ms);
    provider.setup(QStringLiteral("4242"));
    Journal journal;
    provider.addListener(journal.listener(QStringLiteral("A")));
    QSignalSpy opened(&provider, &WSSEventsDataProvider::channelOpened);
    LogCapture logs;
    ASSERT_FALSE(runTask(provider.connect()).timedOut);
    // The stalled attempt never announces an opening, so this signal belongs to the retry.
    ASSERT_TRUE(opened.wait(5000));
    EXPECT_TRUE(
        logs.has(u"NotificationsWSSEventsDataProvider[" + provider.baseAddress() + u"]:onError"));
    ASSERT_TRUE(waitFor([&] { return sandbox->events().openCount(QStringLiteral("4242")) == 1; }));
    push(QStringLiteral("4242"), {QStringLiteral(R"({"eventid":"contactsSyncedMiniCrm"})")});
    ASSERT_TRUE(waitFor([&] { return !journal.calls.isEmpty(); }));
    EXPECT_EQ(journal.calls, QStringList{QStringLiteral("A:contactsSynced()")});
    // The journal is declared after the provider and so destroyed first; ending the channel here
    // stops deliveries before that happens.
    EXPECT_FALSE(runTask(provider.dispose()).timedOut);
}

// A service that stops answering in mid-channel (pings without pongs): the channel is given up
// and reopened, and frames pushed afterwards arrive.
TEST_F(EventsChannelTest, ChannelWithoutPongsIsReopened)
{
    // The provider talks to the relay and the relay to the sandbox, so the path between them can
    // be silenced while the sandbox itself keeps running.
    TcpRelay relay(sandbox->events().port());
    ASSERT_TRUE(relay.start());
    auto stage = makeStage();
    stage->eventsPort = relay.port();
    useStage(stage);
    NotificationsWSSEventsDataProvider provider;
    provider.setReconnectDelays(40ms, 160ms);
    // A ping goes out every 50 ms, and 300 ms without a pong ends the channel, so several pings
    // must go unanswered before it is given up.
    provider.setPingInterval(50ms);
    provider.setPongTimeout(300ms);
    provider.setup(QStringLiteral("4242"));
    Journal journal;
    provider.addListener(journal.listener(QStringLiteral("A")));
    QSignalSpy opened(&provider, &WSSEventsDataProvider::channelOpened);
    QSignalSpy scheduled(&provider, &WSSEventsDataProvider::reconnectScheduled);
    ASSERT_FALSE(runTask(provider.connect()).timedOut);
    ASSERT_TRUE(opened.wait(5000));
    // Covers about four pings; a reconnect in this time would mean a healthy channel was dropped.
    QTest::qWait(200);
    EXPECT_EQ(scheduled.count(), 0) << "pongs come while the service answers";

    relay.freeze();
    ASSERT_TRUE(waitFor([&] { return scheduled.count() >= 1; }));
    ASSERT_TRUE(waitFor([&] { return opened.count() >= 2; }));
    // At least one and not exactly one: the sandbox may still count the silenced channel as open,
    // since its end need not have noticed anything.
    ASSERT_TRUE(waitFor([&] { return sandbox->events().openCount(QStringLiteral("4242")) >= 1; }));
    // Calls the sandbox directly, because the helper push() insists on exactly one receiver and
    // there may be two here.
    const int sent = sandbox->events().push(
        QStringLiteral("4242"), QStringLiteral(R"({"eventid":"contactsSyncedMiniCrm"})"));
    ASSERT_GE(sent, 1);
    ASSERT_TRUE(waitFor([&] { return !journal.calls.isEmpty(); }));
    EXPECT_EQ(journal.calls.first(), u"A:contactsSynced()");
    EXPECT_FALSE(runTask(provider.dispose()).timedOut);
}

// A frame over the channel's limit is not delivered: the channel ends and reopens, and the frames
// after it arrive.
TEST_F(EventsChannelTest, OversizedFrameIsNotDelivered)
{
    auto provider = open<NotificationsWSSEventsDataProvider>(QStringLiteral("4242"));
    Journal journal;
    provider->addListener(journal.listener(QStringLiteral("A")));
    QSignalSpy opened(provider.get(), &WSSEventsDataProvider::channelOpened);
    // Valid JSON with a known event and about 5 MB of padding, so nothing but its size can keep it
    // out of the journal.
    const QString huge = u"{\"eventid\":\"contactsSyncedMiniCrm\",\"pad\":\""
                         + QString(5 * 1024 * 1024, u'x') + u"\"}";
    push(QStringLiteral("4242"), {huge});
    // Longer than the usual 5 seconds, as the large frame has to be sent before the channel ends
    // and opens again.
    ASSERT_TRUE(opened.wait(8000));
    EXPECT_TRUE(journal.calls.isEmpty());
    // The sandbox must be down to one open channel before the next push, which expects a single
    // receiver.
    ASSERT_TRUE(waitFor([&] { return sandbox->events().openCount(QStringLiteral("4242")) == 1; }));
    push(QStringLiteral("4242"), {QStringLiteral(R"({"eventid":"contactsSyncedMiniCrm"})")});
    ASSERT_TRUE(waitFor([&] { return !journal.calls.isEmpty(); }));
    EXPECT_EQ(journal.calls, QStringList{QStringLiteral("A:contactsSynced()")});
}

// A bad frame is logged, but only its start: no log line carries a whole large frame.
TEST_F(EventsChannelTest, BadFrameIsLoggedTruncated)
{
    auto provider = open<NotificationsWSSEventsDataProvider>(QStringLiteral("4242"));
    LogCapture logs;
    // 9 characters plus 204800 times "y", far more than the 4000 that a log line may have.
    const QString bad = u"not json " + QString(200 * 1024, u'y');
    push(QStringLiteral("4242"), {bad});
    const QString tag = u"NotificationsWSSEventsDataProvider[" + provider->baseAddress();
    // Waits for the start of the frame in the log, which also shows that the truncated line is
    // still of use for finding the cause.
    ASSERT_TRUE(waitFor([&] { return logs.has(tag + u"]:onData data:not json yyy"); }));
    for (const QString &line : logs.messages())
        EXPECT_LT(line.size(), 4000);
}

} // namespace
