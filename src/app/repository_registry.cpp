/*
 * Builds the table from which the application obtains its repositories. The constructor creates
 * the two shared stores over one local storage, and getRepositoryProviders() records a creator for
 * each type without running it. A creator runs inside the first get() for its type and takes what
 * it needs from the registry passed to it: the shared stores, or another repository through a
 * nested get(). Because of that nesting, dependencies come into being on demand, whatever the
 * order of the registrations.
 */
#include "repository_registry.h"

#include "api_data_providers/authentication_api_data_provider.h"
#include "audio_device_repository/audio_device_repository.h"
#include "bootstrap.h"
#include "authentication/authentication_repository.h"
#include "call_history_repository/call_history_repository.h"
#include "call_statistic_repository/call_statistic_repository.h"
#include "api_data_providers/mini_crm_caller_data_provider.h"
#include "api_data_providers/vantrel_info_api_data_provider.h"
#include "api_data_providers/clients_on_site_data_provider.h"
#include "crm/clients_on_site_repository.h"
#include "crm/mini_crm_caller_repository.h"
#include "crm/vantrel_info_repository.h"
#include "contact_book/contact_book_repository.h"
#include "events_repository/events_repository.h"
#include "media/media_engine.h"
#include "messenger_api_repository/messenger_api_repository.h"
#include "mini_crm/mini_crm_repository.h"
#include "notification_taskbar/notification_taskbar_repository.h"
#include "power_dialer_repository/power_dialer_repository.h"
#include "project_status_repository/check_project_status_and_is_kmo_enabled_repository.h"
#include "settings_repository/settings_repository.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"
#include "system_data_providers/audio_devices_data_provider.h"
#include "telephony/authentication_line_sign_out.h"
#include "telephony/call_history_repository_refresher.h"
#include "telephony/sip_ua_repository.h"
#include "telephony/telephony_data_store_repository.h"
#include "user_repository/user_repository.h"
#include "version_repository/app_info_repository.h"
#include "version_repository/version_repository.h"

// The parameter is empty after the first initialiser moves it, so the two stores are built from
// m_storage. This relies on m_storage being declared before m_users and m_settings in the class,
// since members are initialised in declaration order.
RepositoryRegistry::RepositoryRegistry(std::shared_ptr<LocalStorage> storage)
    : m_storage(std::move(storage))
    , m_users(std::make_shared<UserDataProvider>(m_storage))
    , m_settings(std::make_shared<SettingsDataProvider>(m_storage))
{}

// Only fills the table, so after it returns isCreated() is still false for each type. The type
// argument of registerLazy is the lookup key and must be exactly the one callers pass to get(); a
// base or derived type is a different key and makes get() throw. Registering a type twice replaces
// its creator, but an instance already made stays in use. The creators capture nothing and use the
// registry only during the call.
std::unique_ptr<RepositoryRegistry> getRepositoryProviders(std::shared_ptr<LocalStorage> storage)
{
    // In the order of the application's repository list; each API data provider gets a client of
    // its own, so headers one of them sets stay private to it.
    auto registry = std::make_unique<RepositoryRegistry>(std::move(storage));
    // r.users() hands out the registry's one user store, so this repository works on the same
    // object as the others given it, while the API provider and its client belong to this
    // repository alone.
    registry->registerLazy<UserRepository>([](RepositoryRegistry &r) {
        return std::make_shared<UserRepository>(
            r.users(), std::make_unique<KMOAPIDataProvider>(std::make_unique<ApiClient>()));
    });
    // Line sign-out, the root view and the sign-in page all look this type up, so they share this
    // one instance.
    registry->registerLazy<AuthenticationRepository>([](RepositoryRegistry &r) {
        return std::make_shared<AuthenticationRepository>(
            std::make_unique<AuthenticationAPIDataProvider>(std::make_unique<ApiClient>()),
            r.settings(), r.users(), std::make_unique<GoogleSignInDataProvider>());
    });
    registry->registerLazy<MessengerAPIRepository>([](RepositoryRegistry &r) {
        return std::make_shared<MessengerAPIRepository>(
            r.users(), std::make_unique<MessengerAPIDataProvider>(std::make_unique<ApiClient>()));
    });
    registry->registerLazy<EventsRepository>(
        [](RepositoryRegistry &r) { return std::make_shared<EventsRepository>(r.users()); });
    // processMediaEngine() is called inside the creator, not at registration, so filling the table
    // does not touch the media engine.
    registry->registerLazy<SIPUARepository>([](RepositoryRegistry &r) {
        return std::make_shared<SIPUARepository>(r.settings(), r.users(), processMediaEngine());
    });
    // The settings store is the shared object that the sign-in, telephony and call history
    // creators receive too; only the cloud provider is private to this repository.
    registry->registerLazy<SettingsRepository>([](RepositoryRegistry &r) {
        return std::make_shared<SettingsRepository>(
            r.settings(), r.users(),
            std::make_unique<CloudSettingsDataProvider>(std::make_unique<ApiClient>()));
    });
    registry->registerLazy<AppInfoRepository>([](RepositoryRegistry &r) {
        return std::make_shared<AppInfoRepository>(
            std::make_unique<AppInfoDataProvider>(r.storage()));
    });
    // Makes its own AppInfoDataProvider over the common storage instead of looking up
    // AppInfoRepository, so a version lookup does not create that repository.
    registry->registerLazy<VersionRepository>([](RepositoryRegistry &r) {
        return std::make_shared<VersionRepository>(
            std::make_unique<AppInfoDataProvider>(r.storage()),
            std::make_unique<TPXVersionAPIDataProvider>(std::make_unique<ApiClient>()));
    });
    registry->registerLazy<CheckProjectStatusAndIsKmoEnabledRepository>([](RepositoryRegistry &r) {
        return std::make_shared<CheckProjectStatusAndIsKmoEnabledRepository>(
            std::make_unique<CheckProjectStatusAndIsKmoEnabledProvider>(
                std::make_unique<ApiClient>()),
            r.users());
    });
    registry->registerLazy<NotificationTaskbarRepository>(
        [](RepositoryRegistry &) { return std::make_shared<NotificationTaskbarRepository>(); });
    registry->registerLazy<AudioDeviceRepository>([](RepositoryRegistry &) {
        return std::make_shared<AudioDeviceRepository>(
            std::make_unique<AudioDevicesDataProvider>(processMediaEngine()));
    });
    // Takes nothing from the registry. Callers share its content only by going through get(); an
    // instance made directly would be a separate one.
    registry->registerLazy<TelephonyDataStoreRepository>(
        [](RepositoryRegistry &) { return std::make_shared<TelephonyDataStoreRepository>(); });
    registry->registerLazy<CallStatisticRepository>([](RepositoryRegistry &r) {
        return std::make_shared<CallStatisticRepository>(
            std::make_unique<CallStatisticDataProvider>(std::make_unique<ApiClient>()), r.users());
    });
    registry->registerLazy<CallHistoryRepository>([](RepositoryRegistry &r) {
        return std::make_shared<CallHistoryRepository>(
            r.users(), r.settings(),
            std::make_unique<CallHistoryDataProvider>(std::make_unique<ApiClient>()));
    });
    registry->registerLazy<PowerDialerRepository>([](RepositoryRegistry &r) {
        return std::make_shared<PowerDialerRepository>(
            r.users(), std::make_unique<PowerDialerAPIDataProvider>(std::make_unique<ApiClient>()));
    });
    // The mini-CRM and the contact book: each with a provider (and client) of its own; both read
    // and renew the one token of the stored user.
    registry->registerLazy<MiniCrmRepository>([](RepositoryRegistry &r) {
        return std::make_shared<MiniCrmRepository>(
            r.users(), std::make_unique<MiniCrmAPIDataProvider>(std::make_unique<ApiClient>()));
    });
    // One lookup makes three providers with three clients. The mini-CRM provider here is a
    // different object from the one inside MiniCrmRepository.
    registry->registerLazy<ContactBookRepository>([](RepositoryRegistry &r) {
        return std::make_shared<ContactBookRepository>(
            r.users(), std::make_unique<EmployeesAPIDataProvider>(std::make_unique<ApiClient>()),
            std::make_unique<DepartmentsDataProvider>(std::make_unique<ApiClient>()),
            std::make_unique<MiniCrmAPIDataProvider>(std::make_unique<ApiClient>()));
    });
    // The line's sign-out when its SIP login is registered elsewhere.
    registry->registerLazy<AuthenticationLineSignOut>([](RepositoryRegistry &r) {
        // The nested get() creates the authentication repository if nobody has asked for it yet,
        // and otherwise returns the existing one.
        return std::make_shared<AuthenticationLineSignOut>(r.get<AuthenticationRepository>());
    });
    // The call state machine's after-call refresh goes through the one cached history.
    registry->registerLazy<CallHistoryRepositoryRefresher>([](RepositoryRegistry &r) {
        // If the refresher is asked for first, its creator runs, the nested get() makes and stores
        // the history, and then the refresher is stored: two instances from one lookup. A later
        // get() of the history returns that same object. Such dependencies must not form a circle,
        // because get() stores an instance only after its creator returns, and a circle would
        // recurse without end.
        return std::make_shared<CallHistoryRepositoryRefresher>(r.get<CallHistoryRepository>());
    });
    // The caller look-up; its mini-CRM side holds a provider of its own.
    registry->registerLazy<MiniCrmCallerRepository>([](RepositoryRegistry &r) {
        return std::make_shared<MiniCrmCallerRepository>(
            r.users(), std::make_unique<MiniCrmCallerDataProvider>(std::make_unique<ApiClient>()));
    });
    // Depends on the caller look-up above, which is shared with whoever else gets it from the
    // registry, whereas the info provider is its own.
    registry->registerLazy<VantrelInfoRepository>([](RepositoryRegistry &r) {
        return std::make_shared<VantrelInfoRepository>(
            r.users(), r.settings(),
            std::make_unique<VantrelInfoAPIDataProvider>(std::make_unique<ApiClient>()),
            r.get<MiniCrmCallerRepository>());
    });
    // The visitors on the site: one provider for the whole process, shared.
    registry->registerLazy<ClientsOnSiteDataProvider>([](RepositoryRegistry &) {
        // Registered as a type of its own rather than built inside the repository below, so that
        // another user can obtain the same provider with get().
        return std::make_shared<ClientsOnSiteDataProvider>(std::make_unique<ApiClient>());
    });
    registry->registerLazy<ClientsOnSiteRepository>([](RepositoryRegistry &r) {
        return std::make_shared<ClientsOnSiteRepository>(r.users(),
                                                         r.get<ClientsOnSiteDataProvider>());
    });
    // The caller becomes the sole owner of the registry, but repositories are handed out as shared
    // pointers, so one still held elsewhere survives the registry.
    return registry;
}
