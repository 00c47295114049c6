#include "audio_device_repository/audio_device_repository.h"
#include "authentication/authentication_repository.h"
#include "await_sync.h"
#include "bootstrap.h"
#include "call_history_repository/call_history_repository.h"
#include "call_statistic_repository/call_statistic_repository.h"
#include "events_repository/events_repository.h"
#include "log_capture.h"
#include "memory_local_storage.h"
#include "notification_taskbar/notification_taskbar_repository.h"
#include "printers.h"
#include "project_status_repository/check_project_status_and_is_kmo_enabled_repository.h"
#include "repository_registry.h"
#include "sandbox_fixture.h"
#include "seeded_user.h"
#include "settings_repository/settings_repository.h"
#include "store_data_providers/user_data_provider.h"
#include "task_runner.h"
#include "telephony/authentication_line_sign_out.h"
#include "telephony/call_history_repository_refresher.h"
#include "telephony/sip_ua_repository.h"
#include "telephony/telephony_data_store_repository.h"
#include "user_repository/user_repository.h"
#include "version/app_version.h"
#include "version_repository/app_info_repository.h"
#include "version_repository/version_repository.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kSetVersion = QStringLiteral("bootstrap:set app version");

AppInfo runningInfo()
{
    awaitSync(appVersion->ensureInitialized());
    return *appVersion->info();
}

// The version record of the start-up: written on a first start and after an update, left alone
// when the same build starts again.
TEST(StartupVersionRecord, IsStoredOnlyWhenItChanged)
{
    const AppInfo running = runningInfo();
    AppInfo older = running;
    older.version = QStringLiteral("0.0.1");
    AppInfo otherCommit = running;
    otherCommit.commit = QStringLiteral("0000000");
    struct Row
    {
        const char *name;
        std::optional<AppInfo> stored;
        bool written;
    };
    const Row rows[] = {
        {"first start", std::nullopt, true},
        {"same build", running, false},
        {"another version", older, true},
        {"another commit", otherCommit, true},
    };
    for (const Row &row : rows) {
        auto storage = std::make_shared<MemoryLocalStorage>();
        AppInfoRepository records(std::make_unique<AppInfoDataProvider>(storage));
        if (row.stored)
            records.setAppInfo(*row.stored);
        LogCapture logs;
        recordAppVersion(storage);
        EXPECT_EQ(logs.count(kSetVersion), row.written ? 1 : 0) << row.name;
        EXPECT_EQ(records.getAppInfo(), running) << row.name;
    }
}

class RepositoryRegistryTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // Start-up has read the running version before any repository exists.
        runningInfo();
    }

    std::shared_ptr<MemoryLocalStorage> storage = std::make_shared<MemoryLocalStorage>();
    std::unique_ptr<RepositoryRegistry> registry = getRepositoryProviders(storage);

    template <typename T>
    void expectLazyAndKept(const char *name)
    {
        EXPECT_FALSE(registry->isCreated<T>()) << name << " exists before its first lookup";
        const std::shared_ptr<T> first = registry->get<T>();
        ASSERT_NE(first, nullptr) << name;
        EXPECT_TRUE(registry->isCreated<T>()) << name;
        EXPECT_EQ(registry->get<T>(), first) << name << " is made once";
    }
};

TEST_F(RepositoryRegistryTest, EachRepositoryIsMadeAtItsFirstLookupAndKept)
{
    expectLazyAndKept<UserRepository>("UserRepository");
    expectLazyAndKept<AuthenticationRepository>("AuthenticationRepository");
    expectLazyAndKept<EventsRepository>("EventsRepository");
    expectLazyAndKept<SIPUARepository>("SIPUARepository");
    expectLazyAndKept<SettingsRepository>("SettingsRepository");
    expectLazyAndKept<AppInfoRepository>("AppInfoRepository");
    expectLazyAndKept<VersionRepository>("VersionRepository");
    expectLazyAndKept<CheckProjectStatusAndIsKmoEnabledRepository>(
        "CheckProjectStatusAndIsKmoEnabledRepository");
    expectLazyAndKept<NotificationTaskbarRepository>("NotificationTaskbarRepository");
    expectLazyAndKept<AudioDeviceRepository>("AudioDeviceRepository");
    expectLazyAndKept<TelephonyDataStoreRepository>("TelephonyDataStoreRepository");
    expectLazyAndKept<CallStatisticRepository>("CallStatisticRepository");
    // The after-call refresher works over the registry's one cached history, not a copy of its own.
    expectLazyAndKept<CallHistoryRepositoryRefresher>("CallHistoryRepositoryRefresher");
    EXPECT_TRUE(registry->isCreated<CallHistoryRepository>());
    expectLazyAndKept<AuthenticationLineSignOut>("AuthenticationLineSignOut");
}

// The repositories work over the one storage: what one stores the others read.
TEST_F(RepositoryRegistryTest, RepositoriesShareTheStoresOfTheOneStorage)
{
    const User user = seededUser(sandbox->api());
    awaitSync(registry->get<UserRepository>()->setUser(user));
    EXPECT_EQ(registry->users()->getUser(), user);
    EXPECT_EQ(UserDataProvider(storage).getUser(), user);

    Settings settings = Settings::defaultState();
    settings.applicationSettings.lang = QStringLiteral("pl");
    awaitSync(registry->get<SettingsRepository>()->setSettings(settings));
    EXPECT_EQ(registry->settings()->getSettings()->applicationSettings.lang, u"pl");
}

// The registry's sign-in talks to the service: the demo person's accounts, in display order,
// then the SIP password of the chosen login.
TEST_F(RepositoryRegistryTest, SignInGoesToTheService)
{
    auto auth = registry->get<AuthenticationRepository>();
    const auto accounts = runTask(auth->login(QStringLiteral("manager1"),
                                              QStringLiteral("password1"), LoginType::credentials),
                                  15s);
    ASSERT_FALSE(accounts.timedOut);
    ASSERT_FALSE(accounts.error) << LogError::fromPointer(accounts.error).text.toStdString();
    ASSERT_EQ(accounts.value->size(), 2);
    EXPECT_EQ(accounts.value->first().host, u"alpha.test");

    const auto sipPassword
        = runTask(auth->authSips(QStringLiteral("manager1"), QStringLiteral("password1"),
                                 {QStringLiteral("alpha_101")}, LoginType::credentials),
                  15s);
    ASSERT_FALSE(sipPassword.error);
    EXPECT_EQ(*sipPassword.value, u"sip-secret-101");
    EXPECT_EQ(sandbox->api().requestsFor(QStringLiteral("tpxApplicationGetSips")).size(), 1);
    EXPECT_EQ(sandbox->api().requestsFor(QStringLiteral("tpxApplicationAuthSips")).size(), 1);
}

} // namespace
