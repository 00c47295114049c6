#include "repository_registry.h"

#include "authentication/authentication_repository.h"
#include "notification_taskbar/notification_taskbar_repository.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"
#include "unavailable_authentication_api.h"

RepositoryRegistry::RepositoryRegistry(std::shared_ptr<LocalStorage> storage)
    : m_storage(std::move(storage))
    , m_users(std::make_shared<UserDataProvider>(m_storage))
    , m_settings(std::make_shared<SettingsDataProvider>(m_storage))
{}

std::unique_ptr<RepositoryRegistry> getRepositoryProviders(std::shared_ptr<LocalStorage> storage)
{
    auto registry = std::make_unique<RepositoryRegistry>(std::move(storage));
    registry->registerLazy<AuthenticationRepository>([](RepositoryRegistry &r) {
        return std::make_shared<AuthenticationRepository>(
            std::make_unique<UnavailableAuthenticationApi>(), r.settings(), r.users(),
            std::make_unique<GoogleSignInDataProvider>());
    });
    registry->registerLazy<NotificationTaskbarRepository>(
        [](RepositoryRegistry &) { return std::make_shared<NotificationTaskbarRepository>(); });
    return registry;
}
