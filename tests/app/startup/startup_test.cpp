#include "audio_device_repository/audio_device_repository.h"
#include "authentication/authentication_bloc.h"
#include "splash/startup_problem_view.h"
#include "storage/storage_key_unavailable_error.h"
#include "desktop/app_window_manager.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/display_metrics.h"
#include "kit/notices/snack_bar.h"
#include "kit/notices/snack_bar_host.h"
#include "storage/preferences_store.h"
#include "tpx_app.h"
#include "authentication/authentication_repository.h"
#include "await_sync.h"
#include "bootstrap.h"
#include "call_history_repository/call_history_repository.h"
#include "call_statistic_repository/call_statistic_repository.h"
#include "events_repository/events_repository.h"
#include "log_capture.h"
#include "media/media_engine.h"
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

#include <QApplication>
#include <QDateTime>
#include <QSet>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QIcon>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kSetVersion = QStringLiteral("bootstrap:set app version");

void flushDeletesHere()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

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

// A signed-in person who starts the application ten times in a row stays signed in. Each start
// asks for a refresh twice about 0.2 s apart (the state holder's start and the first "online"
// report); sent with the same whole-second timestamp the sandbox, like the service, refuses the
// second, and a refusal signs the person out.
TEST_F(RepositoryRegistryTest, TenSignedInRestartsKeepTheUserSignedIn)
{
    registry.reset();
    storage = std::make_shared<MemoryLocalStorage>();
    {
        auto first = getRepositoryProviders(storage);
        awaitSync(first->get<UserRepository>()->setUser(seededUser(sandbox->api())));
    }
    for (int start = 1; start <= 10; ++start) {
        // A start a second or more after the last one, as a real restart is.
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QDateTime::currentSecsSinceEpoch() > second; }, 3000));
        const qsizetype sent = sandbox->api().requestsFor(QStringLiteral("tpxApplicationGetSips")).size();
        auto providers = getRepositoryProviders(storage);
        auto bloc = createBloc<AuthenticationBloc>(providers->get<AuthenticationRepository>());
        QTest::qWait(200);
        bloc->onInternetOnline();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return sandbox->api().requestsFor(QStringLiteral("tpxApplicationGetSips")).size()
                           > sent
                    && bloc->runningHandlers() == 0;
            },
            15000))
            << "start " << start;
        QTest::qWait(50);
        EXPECT_EQ(bloc->state().status, AuthenticationStatus::authenticated) << "start " << start;
        ASSERT_TRUE(providers->users()->getUser().has_value()) << "signed out at start " << start;
        EXPECT_TRUE(sandbox->api().requestsFor(QStringLiteral("tpxApplicationLogout")).isEmpty());
        awaitSync(bloc->close());
    }
    // Whether the two refreshes of a start shared one request or followed one another, none
    // repeated a timestamp.
    QSet<QString> stamps;
    const auto sentRequests = sandbox->api().requestsFor(QStringLiteral("tpxApplicationGetSips"));
    EXPECT_GE(sentRequests.size(), 10);
    for (const SandboxHttpRequest &request : sentRequests) {
        const auto body = nlohmann::ordered_json::parse(request.body.toStdString(), nullptr, false);
        ASSERT_TRUE(body.is_object());
        const QString stamp = QString::fromStdString(body["params"]["timestamp"].get<std::string>());
        EXPECT_FALSE(stamps.contains(stamp)) << "timestamp " << stamp.toStdString() << " sent twice";
        stamps.insert(stamp);
    }
}

// The start-up sequence, run as main runs it: the services come up in their fixed order, the
// storage before anything reads it, the window after the version is recorded, and the root view
// with its sign-in state holder last.
TEST_F(RepositoryRegistryTest, StartUpBringsTheServicesUpInOrderAndShowsTheRootView)
{
    registry.reset();
    // The process's media engine is made by the first repository that needs it, with the
    // stage's media addresses; the sign-in page needs none.
    mediaEngine.reset();
    LogCapture logs;
    QWidget window;
    auto running = std::make_shared<RunningApplication>();
    const auto started = runTask(bootstrap(&window, running), 30s);
    ASSERT_FALSE(started.timedOut);
    ASSERT_FALSE(started.error) << LogError::fromPointer(started.error).text.toStdString();
    const QStringList order{
        QStringLiteral("bootstrap"),
        QStringLiteral("AppInternetConnectionChecker:initialization"),
        QStringLiteral("StorageChecker:ensureInitialized"),
        QStringLiteral("AppDeepLinking:initialization"),
        QStringLiteral("AppWindowManager:initialization"),
        QStringLiteral("AppWindowManager:setupWindowSize"),
        QStringLiteral("AppNotify:initialization"),
        QStringLiteral("AuthenticationBloc:constructor"),
    };
    const QStringList seen = logs.matching(order);
    qsizetype at = 0;
    for (const QString &step : order) {
        const qsizetype found = seen.indexOf(step, at);
        EXPECT_GE(found, at) << step.toStdString() << " missing or out of order in "
                             << seen.join(u", ").toStdString();
        if (found >= at)
            at = found + 1;
    }
    EXPECT_TRUE(running->storage);
    EXPECT_TRUE(running->registry);
    ASSERT_TRUE(running->root);
    EXPECT_EQ(running->root->parentWidget(), &window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(mediaEngine.exists()) << "GStreamer set up before the sign-in page needs it";
    ASSERT_TRUE(running->registry->get<SIPUARepository>());
    ASSERT_TRUE(mediaEngine.exists());
    EXPECT_EQ(mediaEngine->options().iceLocalAddresses, QStringList{u"127.0.0.1"_qs})
        << "the sandbox's calls must keep their media on loopback";
    window.close();
    delete running->root;
    displayMetrics->setWindow(nullptr);
    appWindowManager->setWindow(nullptr);
}

// Where the calls' media gather their candidates: the sandbox keeps them on loopback (where its
// far-end phone listens), a stage file may name the addresses, a deployment without any uses
// every interface.
TEST(StartupMedia, TheStageNamesTheAddressesOfTheCallsMedia)
{
    QTemporaryDir dir;
    auto file = [&dir](const char *name, const QByteArray &json) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
        return f.fileName();
    };
    const QString prod = file("prod.json", R"({"apiBase": "https://api.example.test"})");
    const QString pinned = file("pinned.json", R"({"mediaAddresses": ["127.0.0.2"]})");
    SandboxStage sandboxDefault;
    SandboxStage sandboxPinned;
    ASSERT_TRUE(sandboxPinned.load(pinned));
    const ProdStage deployment(prod);
    EXPECT_EQ(mediaEngineOptions(sandboxDefault).iceLocalAddresses, QStringList{u"127.0.0.1"_qs});
    EXPECT_EQ(mediaEngineOptions(sandboxPinned).iceLocalAddresses, QStringList{u"127.0.0.2"_qs});
    EXPECT_TRUE(mediaEngineOptions(deployment).iceLocalAddresses.isEmpty());
}

// A damaged preferences file at start is kept aside, not deleted, and the person is told where.
TEST_F(RepositoryRegistryTest, StartUpOverADamagedStoreKeepsTheFileAndSaysSo)
{
    registry.reset();
    const QString path = PreferencesStore::defaultPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QByteArray damaged("{\"ts\": \"abc\", torn");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }
    QWidget window;
    auto running = std::make_shared<RunningApplication>();
    const auto started = runTask(bootstrap(&window, running), 30s);
    ASSERT_FALSE(started.timedOut);
    ASSERT_FALSE(started.error) << LogError::fromPointer(started.error).text.toStdString();
    ASSERT_TRUE(running->damagedStoreCopy.has_value());
    QFile kept(*running->damagedStoreCopy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    ASSERT_TRUE(running->root);
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->root->snackBarHost()->currentSnackBar(); },
                                2000));
    auto *message = running->root->snackBarHost()->currentSnackBar()->findChild<QLabel *>(
        QStringLiteral("snackBarMessage"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->text().contains(*running->damagedStoreCopy)) << message->text().toStdString();
    QFile::remove(*running->damagedStoreCopy);
    window.close();
    delete running->root;
    displayMetrics->setWindow(nullptr);
    appWindowManager->setWindow(nullptr);
}

// The application's look: the brand green as the theme colour, its own window icon.
TEST(StartupLook, ThemeColourAndWindowIcon)
{
    bindToolkit();
    const QColor green = QColor::fromRgba(AppColors::green);
    EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::Highlight), green);
    EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::Link), green);
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage drawn = icon.pixmap(64, 64).toImage();
    EXPECT_TRUE(drawn.pixelColor(32, 4).isValid());
    EXPECT_EQ(drawn.pixelColor(10, 32).rgb(), green.rgb()) << "the green disc of the logo";
}

// A start-up that fails shows why in the window, with Retry where it can help; nothing more.
TEST(StartupProblem, AFailedStartShowsTheProblemAndRetries)
{
    struct Row
    {
        const char *name;
        std::exception_ptr error;
        StartupProblemView::Kind kind;
    };
    const Row rows[] = {
        {"locked keychain",
         std::make_exception_ptr(StorageKeyUnavailableError(QStringLiteral("locked"))),
         StartupProblemView::Kind::KeychainUnavailable},
        {"unreadable store",
         std::make_exception_ptr(StorageError(QStringLiteral("cannot read the preferences file"))),
         StartupProblemView::Kind::StoreUnreadable},
        {"anything else", std::make_exception_ptr(std::runtime_error("boom")),
         StartupProblemView::Kind::Other},
    };
    for (const Row &row : rows) {
        QWidget window;
        int retries = 0;
        showStartupProblem(&window, row.error, [&] { ++retries; });
        auto *view = window.findChild<StartupProblemView *>();
        ASSERT_TRUE(view) << row.name;
        EXPECT_EQ(view->kind(), row.kind) << row.name;
        EXPECT_TRUE(window.isVisible()) << row.name;
        if (auto *retry = view->findChild<QWidget *>(QStringLiteral("startupProblemRetry"))) {
            QTest::mouseClick(retry, Qt::LeftButton);
            EXPECT_EQ(retries, 1) << row.name;
            flushDeletesHere();
            EXPECT_FALSE(window.findChild<StartupProblemView *>()) << row.name << ": left behind";
        }
    }
}

} // namespace
