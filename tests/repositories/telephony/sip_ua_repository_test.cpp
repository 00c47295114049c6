#include "log_capture.h"
#include "media/media_session.h"
#include "memory_storage.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"
#include "telephony/sip_ua_repository.h"

#include <gtest/gtest.h>

namespace {

class NoMedia final : public MediaSessionFactory
{
public:
    std::unique_ptr<MediaSession> create(const MediaSessionOptions &) override { return nullptr; }
};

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
    SIPUARepository::Config config()
    {
        SIPUARepository::Config c;
        c.builtInIceServers = builtIn;
        c.sipDomain = QStringLiteral("example.test");
        c.userAgent = QStringLiteral("JsSIP Wtest");
        return c;
    }
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<UserDataProvider> users = std::make_shared<UserDataProvider>(storage);
    std::shared_ptr<SettingsDataProvider> settings
        = std::make_shared<SettingsDataProvider>(storage);
    NoMedia media;
};

TEST_F(SipLineSettings, BuiltFromTheStoredUser)
{
    LogCapture logs;
    SIPUARepository repo(settings, users, media, config());
    const SipUserAgentSettings s = repo.buildSettings();
    EXPECT_EQ(s.webSocketUrl, QUrl(QStringLiteral("wss://pbx.example.test:5071")));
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
    EXPECT_EQ(s.iceServers, builtIn);
    EXPECT_TRUE(logs.has(u"SIPUARepository:_buildSetting STUN-Servers: " + builtIn.join(u", ")));
    for (const LogCapture::Entry &e : logs.entries())
        EXPECT_FALSE(e.message.contains(u"s3cret"));
}

TEST_F(SipLineSettings, NoStoredUserFails)
{
    auto emptyUsers = std::make_shared<UserDataProvider>(std::make_shared<MemoryStorage>());
    SIPUARepository repo(settings, emptyUsers, media, config());
    EXPECT_THROW((void)repo.buildSettings(), std::runtime_error);
}

struct IceCase
{
    const char *name;
    const char *user;
    int size;
};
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
    if (*c.user) {
        EXPECT_EQ(list.first(), u"stun:" + QString::fromUtf8(c.user));
    }
    for (const QString &entry : list)
        EXPECT_TRUE(entry.startsWith(u"stun:"));
    EXPECT_EQ(QSet<QString>(list.begin(), list.end()).size(), list.size());
}

INSTANTIATE_TEST_SUITE_P(SIPUARepository, IceList,
                         ::testing::Values(IceCase{"NoUserServer", "", 6},
                                           IceCase{"OwnUserServer", "stun.mine.test:3478", 7},
                                           IceCase{"UserServerIsBuiltIn", "b.example.test:19302",
                                                   6}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SipLineSpyKey, HeaderSafeKeysOnly)
{
    EXPECT_TRUE(SIPUARepository::isValidSpyId(QStringLiteral("abc123")));
    EXPECT_TRUE(SIPUARepository::isValidSpyId(QStringLiteral("a b;c=1")));
    EXPECT_FALSE(SIPUARepository::isValidSpyId(QString()));
    EXPECT_FALSE(SIPUARepository::isValidSpyId(QStringLiteral("1\r\nX-Evil: 1")));
    EXPECT_FALSE(SIPUARepository::isValidSpyId(QString(QChar(0)) + u"1"));
}

} // namespace
