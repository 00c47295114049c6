#include "app_info_data_providers/app_info_data_provider.h"
#include "await_sync.h"
#include "debug/debug_bloc.h"
#include "storage/local_storage.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"

#include <QMap>
#include <gtest/gtest.h>

using json = nlohmann::ordered_json;

namespace {
struct MaskCase
{
    const char *name;
    const char *in;
    const char *out;
};
void PrintTo(const MaskCase &c, std::ostream *os)
{
    *os << c.name;
}
class Masking : public ::testing::TestWithParam<MaskCase>
{};

class MemoryStore final : public LocalStorage
{
public:
    QCoro::Task<> init() override { co_return; }
    std::optional<Map> get(const QString &key) override
    {
        return values.contains(key) ? std::optional<Map>(values[key]) : std::nullopt;
    }
    QCoro::Task<> set(QString key, Map value) override
    {
        values[key] = std::move(value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
    QMap<QString, Map> values;
};
} // namespace

TEST_P(Masking, EverySecretIsMaskedAtAnyDepth)
{
    const MaskCase &c = GetParam();
    EXPECT_EQ(DebugBloc::maskSecrets(json::parse(c.in)), json::parse(c.out));
}

INSTANTIATE_TEST_SUITE_P(
    DebugBloc, Masking,
    ::testing::Values(
        MaskCase{"TopLevel", R"({"username":"manager1","password":"p","tpxPassword":"s","apiToken":"t"})",
                 R"({"username":"manager1","password":"********","tpxPassword":"********","apiToken":"********"})"},
        MaskCase{"LengthDoesNotShow", R"({"token":"a-very-long-token-value-0123456789"})",
                 R"({"token":"********"})"},
        MaskCase{"InsideStoredAccounts",
                 R"({"accountsSettings":{"accounts":[{"id":1,"kongAuthKey":"k","apiToken":"t"},{"id":2,"kongAuthKey":"k2"}]}})",
                 R"({"accountsSettings":{"accounts":[{"id":1,"kongAuthKey":"********","apiToken":"********"},{"id":2,"kongAuthKey":"********"}]}})"},
        MaskCase{"BrowserSignInCredential", R"({"userSocialNetworkId":"g-123","nested":{"userSocialNetworkId":"g-9"}})",
                 R"({"userSocialNetworkId":"********","nested":{"userSocialNetworkId":"********"}})"},
        MaskCase{"MiniCrmAccess", R"({"miniCrmAccess":{"token":"x","enabled":true}})",
                 R"({"miniCrmAccess":{"token":"********","enabled":true}})"},
        MaskCase{"AbsentStaysAbsent", R"({"password":null,"apiToken":null})",
                 R"({"password":null,"apiToken":null})"},
        MaskCase{"ProxyWithCredentials", R"({"DEBUG_PROXY":"http://user:secret@127.0.0.1:8888"})",
                 R"({"DEBUG_PROXY":"http://********@127.0.0.1:8888"})"},
        MaskCase{"ProxyWithoutScheme", R"({"DEBUG_PROXY":"user:secret@127.0.0.1:8888"})",
                 R"({"DEBUG_PROXY":"********@127.0.0.1:8888"})"},
        MaskCase{"ProxyWithoutCredentialsStays", R"({"DEBUG_PROXY":"127.0.0.1:8888","server":"https://a.test/x@y"})",
                 R"({"DEBUG_PROXY":"127.0.0.1:8888","server":"https://a.test/x@y"})"},
        MaskCase{"OtherMembersStay", R"({"TPX_DEBUG":true,"lang":"uk","n":[1,2]})",
                 R"({"TPX_DEBUG":true,"lang":"uk","n":[1,2]})"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DebugBloc, WithNothingStoredShowsTheDefaultSettingsAndNoUser)
{
    auto storage = std::make_shared<MemoryStore>();
    auto bloc = createBloc<DebugBloc>(std::make_shared<AppInfoDataProvider>(storage),
                                      std::make_shared<SettingsDataProvider>(storage),
                                      std::make_shared<UserDataProvider>(storage));
    EXPECT_FALSE(bloc->state().user.has_value());
    EXPECT_FALSE(bloc->state().appInfo.has_value());
    EXPECT_EQ(bloc->state().settings, Settings::defaultState().toJson());
    awaitSync(bloc->close());
}
