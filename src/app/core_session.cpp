/*
 * Builds and takes down the state holders of one signed-in period. The constructor fetches the
 * repositories from the registry and creates the power dialer, the call state machine, the
 * application settings and the main state holder in that order, each new one resting on those
 * before it where needed. close() ends them in reverse and must finish before the session is
 * destroyed; closeAndDelete does both for a caller that cannot wait. The registry has to outlive
 * the session.
 */
#include "core_session.h"

#include "application_settings/application_settings_bloc.h"
#include "async/detach.h"
#include "audio_device_repository/audio_device_repository.h"
#include "authentication/authentication_repository.h"
#include "call_history_repository/call_history_repository.h"
#include "call_statistic_repository/call_statistic_repository.h"
#include "contact_book/contact_book_repository.h"
#include "core/core_audio_devices.h"
#include "core/core_bloc.h"
#include "core/core_clock.h"
#include "core/core_desktop.h"
#include "events_repository/events_repository.h"
#include "messenger_api_repository/messenger_api_repository.h"
#include "kit/navigation/navigator.h"
#include "media/general_player.h"
#include "notification_taskbar/notification_taskbar_repository.h"
#include "power_dialer/power_dialer_bloc.h"
#include "power_dialer_repository/power_dialer_repository.h"
#include "project_status_repository/check_project_status_and_is_kmo_enabled_repository.h"
#include "repository_registry.h"
#include "settings_repository/settings_repository.h"
#include "telephony/app_voip_desktop.h"
#include "telephony/authentication_line_sign_out.h"
#include "telephony/call_history_repository_refresher.h"
#include "telephony/caller_crm_lookup.h"
#include "crm/clients_on_site_repository.h"
#include "crm/vantrel_info_repository.h"
#include "telephony/general_call_sound_player.h"
#include "telephony/qt_voip_timers.h"
#include "telephony/sip_ua_repository.h"
#include "telephony/telephony_data_store_repository.h"
#include "user_repository/user_repository.h"
#include "version_repository/version_repository.h"
#include "voip/voip_bloc.h"

namespace {

// The contact book's cache as the main state holder warms and drops it.
CoreBloc::Cache contactBookCache(ContactBookRepository &repository)
{
    // The first callable is a coroutine that reads its capture through the lambda object, so the
    // Cache must stay alive until the warming task has finished. Both hold the repository by
    // reference and do not keep it alive.
    return CoreBloc::Cache{
        QStringLiteral("contact book"),
        [&repository]() -> QCoro::Task<> { co_await repository.getCachedContactBookData(); },
        [&repository]() { return repository.dispose(); },
    };
}

// The visitors on the site: warmed with the others, so the tab opens on a list at once.
CoreBloc::Cache clientsOnSiteCache(ClientsOnSiteRepository &repository)
{
    // The same lifetime rule as for the contact book: repository and Cache must outlast a running
    // warm-up.
    return CoreBloc::Cache{
        QStringLiteral("clients on site"),
        [&repository]() -> QCoro::Task<> { co_await repository.getCachedClientsOnSite(); },
        [&repository]() { return repository.dispose(); },
    };
}

} // namespace

// Helpers the state holders work with by reference, so they have to live longer than the state
// holders do.
struct CoreSession::Parts
{
    // Shared ownership keeps the lookup alive for as long as Parts, whatever the registry does
    // with its own pointer.
    std::shared_ptr<CallerCrmLookup> crm;
    GeneralCallSoundPlayer player;
    AppVoIPDesktop voipDesktop;
    QtVoIPTimers voipTimers;
    // This and ownClock are set only when the constructor was given null; an object passed in
    // stays the caller's and must outlive the session.
    std::unique_ptr<CoreDesktop> ownDesktop;
    std::unique_ptr<CoreClock> ownClock;
    std::unique_ptr<CoreAudioDevices> audioDevices;
};

CoreSession::CoreSession(RepositoryRegistry &registry, CoreDesktop *desktop, CoreClock *clock)
    : m_parts(std::make_unique<Parts>())
{
    Parts &p = *m_parts;
    // Null asks for the application's own desktop. Either way the pointer is dereferenced when the
    // main state holder is made below, so it must be settled here.
    if (!desktop) {
        p.ownDesktop = makeAppCoreDesktop();
        desktop = p.ownDesktop.get();
    }
    if (!clock) {
        p.ownClock = makeSystemCoreClock();
        clock = p.ownClock.get();
    }
    p.crm = registry.get<VantrelInfoRepository>();
    // These shared pointers end with the constructor, while the caches keep plain references to
    // their repositories. It is the registry that keeps those alive afterwards.
    auto users = registry.get<UserRepository>();
    auto settings = registry.get<SettingsRepository>();
    auto authentication = registry.get<AuthenticationRepository>();
    auto line = registry.get<SIPUARepository>();
    auto lineSignOut = registry.get<AuthenticationLineSignOut>();
    auto telephonyData = registry.get<TelephonyDataStoreRepository>();
    auto historyRefresher = registry.get<CallHistoryRepositoryRefresher>();
    auto callHistory = registry.get<CallHistoryRepository>();
    auto contactBook = registry.get<ContactBookRepository>();
    auto clientsOnSite = registry.get<ClientsOnSiteRepository>();
    auto version = registry.get<VersionRepository>();
    auto taskbar = registry.get<NotificationTaskbarRepository>();
    auto messenger = registry.get<MessengerAPIRepository>();
    auto events = registry.get<EventsRepository>();
    auto projectStatus = registry.get<CheckProjectStatusAndIsKmoEnabledRepository>();
    auto callStatistic = registry.get<CallStatisticRepository>();
    auto audioDevices = registry.get<AudioDeviceRepository>();
    p.audioDevices = makeCoreAudioDevices(*audioDevices);

    auto powerDialerRows = registry.get<PowerDialerRepository>();

    // The power dialer first: the call state machine holds it and drives it.
    m_powerDialer = createBloc<PowerDialerBloc>(*powerDialerRows, *users, *telephonyData,
                                                *settings, *events, p.voipTimers);
    m_voip = createBloc<VoIPBloc>(VoIPBloc::Deps{*line, registry.users(), registry.settings(),
                                                 *lineSignOut, *telephonyData, *historyRefresher,
                                                 *p.crm, *m_powerDialer, p.player, p.voipDesktop,
                                                 p.voipTimers});
    // The two refer to each other: the call state machine needs the power dialer at construction,
    // so the way back can be set only now.
    m_powerDialer->setVoIPBloc(m_voip.get());
    m_applicationSettings = std::make_unique<ApplicationSettingsBloc>(registry.settings());
    const QPointer<PowerDialerBloc> powerDialer(m_powerDialer.get());
    m_core = createBloc<CoreBloc>(CoreBloc::Deps{
        *users,
        *taskbar,
        *m_voip,
        *m_applicationSettings,
        *authentication,
        *messenger,
        *settings,
        {CoreBloc::callHistoryCache(*callHistory), contactBookCache(*contactBook),
         clientsOnSiteCache(*clientsOnSite)},
        *p.audioDevices,
        *p.crm,
        [powerDialer] {
            // The main state holder keeps this callback, so it checks first and does nothing once
            // the power dialer is deleted or closed.
            if (powerDialer && !powerDialer->isClosed())
                powerDialer->add(PowerDialerLoadEvent{});
        },
        *version,
        *projectStatus,
        *callStatistic,
        *events,
        *desktop,
        *clock,
    });
    // Added last, when every state holder and the link between them is in place.
    m_core->add(ApplyAppSettingsEvent{});
}

CoreSession::~CoreSession()
{
    // A destructor cannot await close(), so the caller has to. The check exists only in builds
    // with assertions enabled.
    Q_ASSERT_X(m_closed || !m_core, "~CoreSession", "close() first");
}

void CoreSession::watchNavigator(Navigator *navigator)
{
    if (!navigator)
        return;
    const QPointer<Navigator> nav(navigator);
    const QPointer<CoreBloc> core(m_core.get());
    // The connection dies with either side.
    connect(navigator, &Navigator::historyChanged, m_core.get(), [nav, core] {
        // Only the top route's name is passed on, and only when the history changes: the route on
        // top at the time of connecting is not reported.
        if (nav && core)
            core->onNavigationChanged(nav->topRouteName());
    });
}

QCoro::Task<> CoreSession::close()
{
    // A repeated call returns at once, even while the first is still waiting, so its return does
    // not mean that the session is closed.
    if (m_closed || m_closing)
        co_return;
    m_closing = true;
    // Users close before what they use: the main state holder refers to the other three, and the
    // call state machine drives the power dialer.
    co_await m_core->close();
    co_await m_applicationSettings->close();
    co_await m_voip->close();
    co_await m_powerDialer->close();
    m_closed = true;
}

void CoreSession::closeAndDelete(std::unique_ptr<CoreSession> session)
{
    if (!session)
        return;
    // Ownership leaves the unique_ptr because the session must outlive this function while the
    // task runs; the task deletes it at the end.
    CoreSession *raw = session.release();
    // The session is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, whereas captures would be gone with this local lambda once the function returns.
    auto task = [](CoreSession *s) -> QCoro::Task<> {
        co_await s->close();
        // Deletion waits for the event loop, so the session is not destroyed in the middle of the
        // task.
        s->deleteLater();
    };
    detach(task(raw), QStringLiteral("CoreSession:close"));
}
