/*
 * Checks how SIPUARepository turns a stored user and a Config into user agent settings, how it
 * puts its STUN list together, and how connect and dispose start and stop a user agent. The
 * SipLineSettings fixture stores one user and the default settings over a shared MemoryStorage,
 * and its tests each build a repository on top. NoMedia counts preparations and RecordingListener
 * collects transport notices, which together show whether a line started and which user agent
 * still reports. The connection tests need the Qt event loop to run, so they wait on it with a
 * time limit.
 */
#include "log_capture.h"
#include "media/media_session.h"
#include "memory_storage.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"
#include "telephony/sip_ua_repository.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Gives no media session, as these tests place no calls; the counter shows whether connect got as
// far as readying the media.
class NoMedia final : public MediaSessionFactory
{
public:
    std::unique_ptr<MediaSession> create(const MediaSessionOptions &) override { return nullptr; }
    void prepareForCalls() override { ++prepared; }
    int prepared = 0;
};

// Six distinct entries. The sizes in the IceList cases rest on that: 6 when the user adds nothing
// new, 7 when one server is added.
const QStringList builtIn
    = {QStringLiteral("stun:stun.example.test:3478"), QStringLiteral("stun:a.example.test:19302"),
       QStringLiteral("stun:b.example.test:19302"),   QStringLiteral("stun:c.example.test:19302"),
       QStringLiteral("stun:d.example.test:19302"),   QStringLiteral("stun:e.example.test:19302")};

class SipLineSettings : public ::testing::Test
{
protected:
    SipLineSettings()
    {
        User user;
        user.registrationServer = QStringLiteral("pbx.example.test");
        user.tpxSip = QStringLiteral("agent7");
        user.tpxPassword = QStringLiteral("s3cret");
        users->setUser(user);
        settings->setSettings(Settings::defaultState());
    }
    // The port is not set here: the settings test then expects 5071 in its addresses, and the
    // tests that connect put in a port of their own.
    SIPUARepository::Config config()
    {
        SIPUARepository::Config c;
        c.builtInIceServers = builtIn;
        c.sipDomain = QStringLiteral("example.test");
        c.userAgent = QStringLiteral("JsSIP Wtest");
        return c;
    }
    // Must stay declared before the two providers: members are initialised in declaration order,
    // and both providers are built from this pointer.
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<UserDataProvider> users = std::make_shared<UserDataProvider>(storage);
    std::shared_ptr<SettingsDataProvider> settings
        = std::make_shared<SettingsDataProvider>(storage);
    NoMedia media;
};

TEST_F(SipLineSettings, BuiltFromTheStoredUser)
{
    // Created before buildSettings, because messages are recorded only while the capture lives.
    LogCapture logs;
    SIPUARepository repo(settings, users, media, config());
    const SipUserAgentSettings s = repo.buildSettings();
    EXPECT_EQ(s.webSocketUrl, QUrl(QStringLiteral("wss://pbx.example.test:5071")));
    // The host is the user's registrationServer, pbx.example.test, and not the sipDomain of the
    // config, example.test.
    EXPECT_EQ(s.uri, u"sip:agent7@pbx.example.test:5071");
    EXPECT_EQ(s.contactUri, u"sip:agent7@pbx.example.test:5071;transport=ws");
    EXPECT_EQ(s.authorizationUser, u"agent7");
    EXPECT_EQ(s.displayName, u"agent7");
    EXPECT_EQ(s.password, u"s3cret");
    EXPECT_EQ(s.registerExpires, 600);
    EXPECT_EQ(s.userAgent, u"JsSIP Wtest");
    const QList<std::pair<QString, QString>> params
        = {{QStringLiteral("transport"), QStringLiteral("ws")},
           {QStringLiteral("port"), QStringLiteral("5071")}};
    EXPECT_EQ(s.extraContactUriParams, params);
    // List equality includes the order, so the built-in servers must come through unsorted and
    // with nothing added.
    EXPECT_EQ(s.iceServers, builtIn);
    EXPECT_TRUE(logs.has(u"SIPUARepository:_buildSetting STUN-Servers: " + builtIn.join(u", ")));
    // Goes through all captured messages, not just the STUN one, so a password written by another
    // log line fails the test too.
    for (const LogCapture::Entry &e : logs.entries())
        EXPECT_FALSE(e.message.contains(u"s3cret"));
}

TEST_F(SipLineSettings, NoStoredUserFails)
{
    // Built on a storage of its own, so the user that the fixture stored is out of reach.
    auto emptyUsers = std::make_shared<UserDataProvider>(std::make_shared<MemoryStorage>());
    SIPUARepository repo(settings, emptyUsers, media, config());
    EXPECT_THROW((void)repo.buildSettings(), std::runtime_error);
}

// One row of the STUN list test: the user's server text, the expected list size and the expected
// first entry. A null first means the user text itself is expected; an empty one means no user
// entry is, and the check of the first entry is skipped.
struct IceCase
{
    const char *name;
    const char *user;
    int size;
    const char *first = nullptr; // the user's entry after "stun:" when it differs from user
};
// GoogleTest finds this overload by argument type and prints the case name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const IceCase &c, std::ostream *os)
{
    *os << c.name;
}
class IceList : public ::testing::TestWithParam<IceCase>
{};

TEST_P(IceList, UserServerFirstWithoutDuplicates)
{
    const IceCase &c = GetParam();
    const QStringList list = SIPUARepository::iceServers(QString::fromUtf8(c.user), builtIn);
    EXPECT_EQ(list.size(), c.size);
    // For " stun.mine.test:3478 backup" the row names "stun.mine.test:3478", so the list must
    // start with "stun:stun.mine.test:3478". The "OwnUserServer" row leaves first null and is
    // compared with its own text.
    const QString first = QString::fromUtf8(c.first ? c.first : c.user);
    if (!first.isEmpty()) {
        // A user server that is already built in moves to the front: b.example.test is third in
        // builtIn, must come first here, and the size stays 6.
        EXPECT_EQ(list.first(), u"stun:" + first);
    }
    for (const QString &entry : list)
        EXPECT_TRUE(entry.startsWith(u"stun:"));
    // A set drops repeats, so the two sizes are equal only when no entry occurs twice.
    EXPECT_EQ(QSet<QString>(list.begin(), list.end()).size(), list.size());
}

// The last argument makes the case name the test's suffix, so names must be unique and hold only
// letters, digits and underscores. The two port cases lie just outside what is allowed: 65535 is
// the highest port and 0 cannot be connected to, so both leave the six built-in entries.
INSTANTIATE_TEST_SUITE_P(SIPUARepository, IceList,
                         ::testing::Values(IceCase{"NoUserServer", "", 6},
                                           IceCase{"OwnUserServer", "stun.mine.test:3478", 7},
                                           IceCase{"UserServerIsBuiltIn", "b.example.test:19302",
                                                   6},
                                           // A copy stored elsewhere may carry text around the
                                           // address or a port no socket has: only the address
                                           // goes in, or nothing.
                                           IceCase{"RemarkAroundIsDropped",
                                                   " stun.mine.test:3478 backup", 7, "stun.mine.test:3478"},
                                           IceCase{"PortOutOfRangeIsSkipped", "stun.mine.test:70000",
                                                   6, ""},
                                           IceCase{"PortZeroIsSkipped", "stun.mine.test:0", 6, ""}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SipLineSpyKey, HeaderSafeKeysOnly)
{
    EXPECT_TRUE(SIPUARepository::isValidSpyId(QStringLiteral("abc123")));
    // Spaces, semicolons and equals signs are accepted; the check is not limited to letters and
    // digits.
    EXPECT_TRUE(SIPUARepository::isValidSpyId(QStringLiteral("a b;c=1")));
    EXPECT_FALSE(SIPUARepository::isValidSpyId(QString()));
    // A carriage return and line feed would end the header and let the rest of the key pass as a
    // header of its own.
    EXPECT_FALSE(SIPUARepository::isValidSpyId(QStringLiteral("1\r\nX-Evil: 1")));
    // QString(QChar(0)) is a string of one null character, not an empty string, so this is a
    // different case from the empty key above.
    EXPECT_FALSE(SIPUARepository::isValidSpyId(QString(QChar(0)) + u"1"));
}

} // namespace

namespace {

// Keeps transport notices as "STATE reason" text, for example "DISCONNECTED close by local", and
// ignores the other callbacks. The tests compare the last notice and the number of notices.
class RecordingListener final : public VoIPLineListener
{
public:
    void callStateChanged(const std::shared_ptr<VoIPCall> &, const SipCallState &) override {}
    void registrationStateChanged(SipRegistrationState,
                                  const std::optional<SipRegistrationCause> &) override
    {}
    void transportStateChanged(SipTransportState state, const SipTransportCause &cause) override
    {
        notices << toString(state) + u' ' + cause.reasonPhrase;
    }
    void onNewMessage(const QString &) override {}
    QStringList notices;
};

// A line that cannot start expects no calls: nothing is readied for them.
TEST_F(SipLineSettings, LineWithoutAStoredUserReadiesNoMedia)
{
    auto emptyUsers = std::make_shared<UserDataProvider>(std::make_shared<MemoryStorage>());
    SIPUARepository repo(settings, emptyUsers, media, config());
    RecordingListener listener;
    EXPECT_THROW(repo.connect(&listener), std::runtime_error);
    // The missing user has to be noticed before prepareForCalls is reached; a connect that readied
    // the media first would leave 1 here.
    EXPECT_EQ(media.prepared, 0);
}

// A registrar that does not answer: the line still starts, reports its transport, and a
// reconnect stops the old user agent first, whose only notice then is "close by local".
TEST_F(SipLineSettings, ReconnectStopsTheOldUserAgentFirst)
{
    // Dereferenced without a check: the fixture's constructor has stored a user.
    User user = *users->getUser();
    user.registrationServer = QStringLiteral("127.0.0.1");
    users->setUser(user);
    QTcpServer probe;
    // With no port given the system picks a free one. Once the probe is closed nothing listens
    // there, so the line meets a registrar that does not answer.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    SIPUARepository::Config c = config();
    // Read before close, since a server that is not listening reports port 0.
    c.port = probe.serverPort();
    probe.close();

    SIPUARepository repo(settings, users, media, c);
    RecordingListener first;
    repo.connect(&first);
    SipUserAgent *old = repo.userAgent();
    ASSERT_TRUE(old);
    EXPECT_EQ(old->contactUri(),
              u"sip:agent7@127.0.0.1:" + QString::number(c.port) + u";transport=ws");
    // Notices depend on socket events, so the loop runs until the first one arrives, for 5 seconds
    // at most.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.notices.isEmpty(); }, 5000));

    // The line's start is when the media readies itself for calls.
    EXPECT_EQ(media.prepared, 1);
    repo.dispose();
    // The test does not run the loop between dispose and this check, so the closing notice has to
    // be delivered during dispose itself.
    EXPECT_EQ(first.notices.last(), u"DISCONNECTED close by local");
    const int seen = int(first.notices.size());
    RecordingListener second;
    repo.connect(&second);
    EXPECT_NE(repo.userAgent(), nullptr);
    // Gives late events of the stopped user agent time to arrive; without running the loop the
    // count below could not reveal them.
    QTest::qWait(50);
    EXPECT_EQ(first.notices.size(), seen); // nothing more from the stopped instance
    // The listeners are declared after repo and so destroyed before it; the line is stopped while
    // they still exist.
    repo.dispose();
}

// A connect while a user agent runs stops that one (its calls ended, "close by local"), so no
// registered user agent is left behind reporting to a listener that may be gone.
TEST_F(SipLineSettings, ConnectOverARunningLineStopsTheOldUserAgent)
{
    User user = *users->getUser();
    user.registrationServer = QStringLiteral("127.0.0.1");
    users->setUser(user);
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    SIPUARepository::Config c = config();
    c.port = probe.serverPort();
    probe.close();

    SIPUARepository repo(settings, users, media, c);
    RecordingListener first;
    repo.connect(&first);
    // A QPointer turns null when its object is deleted, so old can still be examined after the
    // second connect.
    QPointer<SipUserAgent> old = repo.userAgent();
    ASSERT_TRUE(old);
    RecordingListener second;
    repo.connect(&second);
    EXPECT_NE(repo.userAgent(), old.data());
    ASSERT_FALSE(first.notices.isEmpty());
    EXPECT_EQ(first.notices.last(), u"DISCONNECTED close by local");
    // Both outcomes are accepted at this point: already deleted, or still present but stopped.
    EXPECT_TRUE(!old || old->isStopped());
    // Deletion may need the event loop, so it is awaited rather than expected straight after
    // connect.
    EXPECT_TRUE(QTest::qWaitFor([&] { return old.isNull(); }, 5000)) << "deleted once closed";
    repo.dispose();
}

// Every connect and handshake has a deadline, and the back-off is capped so a registrar that
// hung and was replaced is reached again within half a minute.
TEST_F(SipLineSettings, HungRegistrarIsRetriedWithinHalfAMinute)
{
    SIPUARepository repo(settings, users, media, config());
    const SipUserAgentSettings s = repo.buildSettings();
    // Checked on its own because a timeout of 0 would also satisfy the sum below.
    EXPECT_GT(s.connectTimeoutMs, 0);
    // The worst wait is one full connect timeout plus the longest back-off. Holding it to 25000 ms
    // leaves 5 of the 30 seconds spare.
    EXPECT_LE(s.connectTimeoutMs + s.reconnectMaxMs, 25000);
}

} // namespace
