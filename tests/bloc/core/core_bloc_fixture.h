/*
 * Builds the main state holder with its collaborators for one test at a time, and gives the tests
 * the means to drive it. SetUp prepares one in-memory store, a seeded user and the repositories;
 * the blocs appear only when a test calls create(), so stored data and fakes can be changed before
 * that. From then on a test acts through add(), the fakes or frames pushed by the sandbox, and
 * lets the event loop run with settle(), waitFor() or advance(). Real time and the moved clock are
 * separate: settle() and waitFor() spend the first, advance() the second. TearDown closes the
 * blocs before the objects they refer to are released.
 */
#pragma once

#include "../voip/voip_fakes.h"
#include "api_data_providers/authentication_api_data_provider.h"
#include "app_info_data_providers/app_info_data_provider.h"
#include "application_settings/application_settings_bloc.h"
#include "authentication/authentication_repository.h"
#include "await_sync.h"
#include "call/extended_call.h"
#include "call_history_repository/call_history_repository.h"
#include "call_statistic_repository/call_statistic_repository.h"
#include "config/app_config.h"
#include "desktop/app_window_manager.h"
#include "desktop/desktop_bus.h"
#include "core/core_bloc.h"
#include "core_fakes.h"
#include "events_repository/events_repository.h"
#include "log_capture.h"
#include "messenger_api_repository/messenger_api_repository.h"
#include "net/app_internet_connection_checker.h"
#include "notification_taskbar/notification_taskbar_repository.h"
#include "project_status_repository/check_project_status_and_is_kmo_enabled_repository.h"
#include "sandbox_core.h"
#include "sandbox_events.h"
#include "sandbox_fixture.h"
#include "seeded_user.h"
#include "settings_repository/settings_repository.h"
#include "telephony/telephony_data_store_repository.h"
#include "user_repository/user_repository.h"
#include "version_repository/version_repository.h"
#include "voip/voip_bloc.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

// The main state holder against the real sandbox (API and event channels over TLS), with the
// real repositories over an in-memory store, a real call state machine on a scripted SIP line,
// and a moved wall clock. Only the desktop, the audio devices and the CRM look-up are fakes.
class CoreBlocTest : public SandboxTest
{
protected:
    // The order matters: the store comes before the providers over it, and the user and settings
    // are written before any repository or bloc can read them.
    void SetUp() override
    {
        SandboxTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the sandbox is used.
        if (HasFatalFailure())
            return;
        appInternetChecker.reset();
        // A window for the taskbar badge; no session bus, so no launcher is told.
        DesktopBus::useSession(QDBusConnection(QStringLiteral("no-bus")));
        QCoro::waitFor(appWindowManager->ensureInitialized());
        // Calls take their time from the same moved clock as the bloc. The function is static and
        // captures this fixture, so TearDown must put the system clock back before the fixture is
        // gone.
        ExtendedCall::clock() = [this] { return clock.now().toMSecsSinceEpoch(); };
        // The providers share this one store. What a test writes through users or settingsStore is
        // therefore what the repositories and blocs read.
        storage = std::make_shared<MemoryStorage>();
        users = std::make_shared<UserDataProvider>(storage);
        settingsStore = std::make_shared<SettingsDataProvider>(storage);
        user = seededUser(sandbox->api());
        users->setUser(user);
        settings = Settings::defaultState();
        // The account list holds a copy of the user with its keys, which lets a test check that an
        // upload leaves them out while the local copy keeps them.
        settings.accountsSettings.accounts = {user};
        settingsStore->setSettings(settings);
        AppInfoDataProvider(storage).setAppInfo(AppInfo{u"Calvora Tellafon"_qs, u"1.0.0"_qs,
                                                        u"main"_qs, u"abc123"_qs, u"linux"_qs});

        userRepository = std::make_unique<UserRepository>(
            users, std::make_unique<KMOAPIDataProvider>(std::make_unique<ApiClient>()));
        settingsRepository = std::make_unique<SettingsRepository>(
            settingsStore, users,
            std::make_unique<CloudSettingsDataProvider>(std::make_unique<ApiClient>()));
        authentication = std::make_unique<AuthenticationRepository>(
            std::make_unique<AuthenticationAPIDataProvider>(std::make_unique<ApiClient>()),
            settingsStore, users, std::make_unique<GoogleSignInDataProvider>());
        messenger = std::make_unique<MessengerAPIRepository>(
            users, std::make_unique<MessengerAPIDataProvider>(std::make_unique<ApiClient>()));
        version = std::make_unique<VersionRepository>(
            std::make_unique<AppInfoDataProvider>(storage),
            std::make_unique<TPXVersionAPIDataProvider>(std::make_unique<ApiClient>()));
        projectStatus = std::make_unique<CheckProjectStatusAndIsKmoEnabledRepository>(
            std::make_unique<CheckProjectStatusAndIsKmoEnabledProvider>(
                std::make_unique<ApiClient>()),
            users);
        callStatistic = std::make_unique<CallStatisticRepository>(
            std::make_unique<CallStatisticDataProvider>(std::make_unique<ApiClient>()), users);
        events = std::make_unique<EventsRepository>(users);
        callHistory = std::make_unique<CallHistoryRepository>(
            users, settingsStore,
            std::make_unique<CallHistoryDataProvider>(std::make_unique<ApiClient>()));
        control = &sandbox->core();
    }

    // The blocs go first, because they hold references to the repositories and fakes. The base
    // TearDown comes last, so the sandbox can still answer while they close.
    void TearDown() override
    {
        closeAll();
        events.reset();
        callHistory.reset();
        appInternetChecker.reset();
        appWindowManager.reset();
        DesktopBus::reset();
        ExtendedCall::clock() = [] { return QDateTime::currentMSecsSinceEpoch(); };
        SandboxTest::TearDown();
    }

    // Closes in the reverse order of create(): the main bloc refers to the other two and has to
    // finish before they go. The checks allow for a test that never called create() or that closed
    // the bloc itself.
    void closeAll()
    {
        if (bloc && !bloc->isClosed())
            awaitSync(bloc->close(), 20000);
        bloc.reset();
        if (appSettings)
            awaitSync(appSettings->close());
        appSettings.reset();
        if (voip && !voip->isClosed())
            awaitSync(voip->close());
        voip.reset();
    }


    // Stored settings, the fakes' values, cacheList and crmLookup have to be set before this call,
    // as they are picked up while the blocs are built.
    void create()
    {
        CallerCrmLookup &lookup = crmLookup ? *crmLookup : static_cast<CallerCrmLookup &>(crm);
        voip = createBloc<VoIPBloc>(VoIPBloc::Deps{line, users, settingsStore, voipAuth, store,
                                                   history, lookup, dialer, player, voipDesktop,
                                                   voipTimers});
        appSettings = std::make_unique<ApplicationSettingsBloc>(settingsStore);
        // An empty cacheList is replaced by the real call history cache, so leaving it empty does
        // not mean running without caches. The power dialer load is only counted.
        bloc = createBloc<CoreBloc>(CoreBloc::Deps{
            *userRepository,
            taskbar,
            *voip,
            *appSettings,
            *authentication,
            *messenger,
            *settingsRepository,
            cacheList.empty() ? std::vector{CoreBloc::callHistoryCache(*callHistory)}
                              : cacheList,
            devices,
            lookup,
            [this] { ++powerDialerLoads; },
            *version,
            *projectStatus,
            *callStatistic,
            *events,
            desktop,
            clock,
        });
        // Connected after construction, so a state emitted inside the constructor is not recorded.
        // With the bloc as context object, the connection ends when the bloc is destroyed.
        QObject::connect(bloc.get(), &BlocBase::changed, bloc.get(),
                         [this] { seen.push_back(bloc->state()); });
    }

    // Lets the loop run (handlers waiting for the moved clock stay suspended).
    void settle(int ms = 150)
    {
        // The wait is in real time and leaves the moved clock alone. The extra passes deliver
        // events that the last handlers queued.
        QTest::qWait(ms);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    // Returns as soon as the predicate holds, and false once the real time is used up. The
    // predicate runs repeatedly, so it should only look and not change anything.
    static bool waitFor(const std::function<bool()> &predicate, int ms = 15000)
    {
        return QTest::qWaitFor(predicate, ms);
    }
    // Moves the wall clock; timers fire in order, the loop settles after each.
    void advance(qint64 seconds)
    {
        // The clock counts in milliseconds, so advance(1) moves it by 1000. The short settle after
        // each timer lets its handler arm a following one that may still fall within the same
        // step. advance(0) moves nothing but runs what is already due.
        clock.advance(seconds * 1000, [this] { settle(30); });
        settle();
    }
    void add(CoreEvent e)
    {
        // Settles after adding, so the caller can check the state at once. Tests that need to act
        // while a handler is still waiting call bloc->add() themselves.
        bloc->add(std::move(e));
        settle();
    }

    // The control interface of the sandbox's main-window part.
    nlohmann::ordered_json controlCore(const QString &action, const nlohmann::ordered_json &body)
    {
        SandboxHttpRequest request;
        request.method = "POST";
        request.path = u"/control/core/" + action;
        request.body = QByteArray::fromStdString(body.dump());
        // Handed straight to the sandbox object without a network round trip, so the new setting
        // is in force when this returns.
        const SandboxHttpResponse response = control->handle(request, sandbox->events());
        EXPECT_EQ(response.status, 200) << response.body.toStdString();
        // With exceptions switched off, an answer that is not JSON comes back as a discarded value
        // instead of being thrown.
        return nlohmann::ordered_json::parse(response.body.toStdString(), nullptr, false);
    }
    // Pushes a frame on the account's channel (the messenger's for chat messages).
    int push(const char *eventId, const nlohmann::ordered_json &text = nullptr)
    {
        nlohmann::ordered_json body{{"eventid", eventId}};
        // A null text leaves the key out altogether; it does not send "text": null.
        // push("new_dialog_nexa") therefore sends a frame with the event id alone.
        if (!text.is_null())
            body["text"] = text;
        return controlCore(u"push"_qs, body).value("delivered", 0);
    }
    int pushRaw(const QString &channel, const QString &raw)
    {
        // The text goes out as it stands, so it may be broken JSON, and the channel has to be
        // named by the caller.
        return controlCore(u"push"_qs, {{"channel", channel.toStdString()},
                                        {"raw", raw.toStdString()}})
            .value("delivered", 0);
    }
    [[nodiscard]] int requests(const char *method) const
    {
        return int(sandbox->api().requestsFor(QString::fromLatin1(method)).size());
    }
    [[nodiscard]] int requestsTo(const QString &path) const
    {
        int n = 0;
        for (const SandboxHttpRequest &r : sandbox->api().requests())
            n += r.path == path ? 1 : 0;
        return n;
    }
    [[nodiscard]] int openChannels() const
    {
        return sandbox->events().openCount(u"4242"_qs) + sandbox->events().openCount(u"mgr-77"_qs);
    }
    // Online with both channels open and the sequence's requests answered.
    void comeOnline()
    {
        // Has to be set before create(), because the bloc probes the connection when it starts.
        desktop.online = true;
        create();
        // A failing ASSERT leaves only this helper; the calling test goes on to its next line.
        ASSERT_TRUE(waitFor([&] { return openChannels() == 2; })) << "channels not open";
        ASSERT_TRUE(waitFor([&] { return powerDialerLoads >= 1; }));
        settle();
    }

    // An incoming call from number rung through to the announcement (and answered).
    std::shared_ptr<FakeCall> ring(const QString &id, const QString &number, bool answer = false)
    {
        auto call = line.newCall(id, true, number);
        // The call must be announced before it can ring, and 180 is the SIP code for ringing. The
        // pauses let the state machine handle each step before the next arrives, and the accept
        // event has to come before the line confirms the call.
        line.notify(call, SipCallStateKind::Initiation);
        line.notify(call, SipCallStateKind::Progress, 180, SipOriginator::Local);
        settle(50);
        if (answer) {
            voip->add(AcceptCallControlVoIPEvent{id});
            settle(50);
            line.notify(call, SipCallStateKind::Accepted);
            line.notify(call, SipCallStateKind::Confirmed);
            settle(50);
        }
        return call;
    }

    LogCapture logs;
    FakeCoreClock clock;
    FakeCoreDesktop desktop;
    FakeAudioDevices devices;
    NotificationTaskbarRepository taskbar;
    int powerDialerLoads = 0;
    // Every state the main state holder emitted, in order.
    std::vector<CoreState> seen;
    // The caches of the online sequence; empty: the real call history.
    std::vector<CoreBloc::Cache> cacheList;

    std::shared_ptr<MemoryStorage> storage;
    std::shared_ptr<UserDataProvider> users;
    std::shared_ptr<SettingsDataProvider> settingsStore;
    // These two are working copies. A change takes effect only after setUser() or setSettings()
    // writes it to the store.
    User user;
    Settings settings;

    std::unique_ptr<UserRepository> userRepository;
    std::unique_ptr<SettingsRepository> settingsRepository;
    std::unique_ptr<AuthenticationRepository> authentication;
    std::unique_ptr<MessengerAPIRepository> messenger;
    std::unique_ptr<VersionRepository> version;
    std::unique_ptr<CheckProjectStatusAndIsKmoEnabledRepository> projectStatus;
    std::unique_ptr<CallStatisticRepository> callStatistic;
    std::unique_ptr<EventsRepository> events;
    std::unique_ptr<CallHistoryRepository> callHistory;
    // Not owned: it points into the sandbox and is valid only as long as that lives.
    SandboxCore *control = nullptr;

    // The call state machine's collaborators.
    FakeLine line;
    FakeAuth voipAuth;
    TelephonyDataStoreRepository store;
    FakeHistory history;
    FakeCrm crm;
    // The caller look-up of both state holders; unset: the fake above.
    CallerCrmLookup *crmLookup = nullptr;
    FakeDialer dialer;
    FakePlayer player;
    FakeDesktop voipDesktop;
    FakeTimers voipTimers;

    // Declared after the fakes and repositories, so if they are still set at destruction the blocs
    // are destroyed before what they refer to, the main one first.
    std::unique_ptr<VoIPBloc> voip;
    std::unique_ptr<ApplicationSettingsBloc> appSettings;
    std::unique_ptr<CoreBloc> bloc;
};
