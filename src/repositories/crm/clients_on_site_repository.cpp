/*
 * Reads the list of visitors for the stored user, either directly or through a cache that uses the
 * direct read as its fetch. The user is looked up inside that fetch, so an answer from memory
 * needs no lookup.
 */
#include "clients_on_site_repository.h"

#include "api_data_providers/clients_on_site_data_provider.h"
#include "json/json_type_error.h"
#include "logging/app_logs.h"
#include "store_data_providers/user_data_provider.h"

ClientsOnSiteRepository::ClientsOnSiteRepository(
    std::shared_ptr<UserDataProvider> users, std::shared_ptr<ClientsOnSiteDataProvider> provider,
    CacheClock clock)
    : m_users(std::move(users))
    , m_provider(std::move(provider))
    , m_cache(std::chrono::seconds(5), std::move(clock))
{}

ClientsOnSiteRepository::~ClientsOnSiteRepository() = default;

// Asks the provider on every call and leaves the cache untouched, so a direct read does not renew
// what cached readers get.
QCoro::Task<ClientOnSiteList> ClientsOnSiteRepository::getClientsOnSiteList()
{
    appLogs->d(QStringLiteral("ClientsOnSiteRepository:getClientsOnSiteList"));
    const std::optional<User> user = m_users->getUser();
    // Checked before the request, which needs the user's id; a failure here sends nothing to the
    // provider.
    if (!user)
        throw JsonTypeError(QStringLiteral("no signed-in user"));
    co_return co_await m_provider->getClientOnSiteList(user->id);
}

QCoro::Task<ClientOnSiteList>
ClientsOnSiteRepository::getCachedClientsOnSite(CacheCallback<ClientOnSiteList> onDeferredDone)
{
    appLogs->d(QStringLiteral("ClientsOnSiteRepository:getCachedClientsOnSite"));
    // Named first: a capturing lambda built inside the co_await expression is freed twice.
    CallbackCache<ClientOnSiteList>::Fetch fetch = [this] { return getClientsOnSiteList(); };
    co_return co_await m_cache.get(std::move(fetch), std::move(onDeferredDone));
}

QCoro::Task<> ClientsOnSiteRepository::dispose()
{
    appLogs->d(QStringLiteral("ClientsOnSiteRepository:dispose"));
    co_await m_cache.dispose();
}
