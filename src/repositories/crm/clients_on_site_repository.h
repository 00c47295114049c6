#pragma once

#include "cache/callback_cache.h"
#include "crm/client_on_site.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

class ClientsOnSiteDataProvider;
class UserDataProvider;

// The visitors on the site now, kept 5 s: a read within that answers from memory, a later one
// answers from memory and refreshes in the background (handing the fresh list to onDeferredDone).
class ClientsOnSiteRepository
{
public:
    ClientsOnSiteRepository(std::shared_ptr<UserDataProvider> users,
                            std::shared_ptr<ClientsOnSiteDataProvider> provider,
                            CacheClock clock = {});
    ~ClientsOnSiteRepository();

    QCoro::Task<ClientOnSiteList> getClientsOnSiteList();
    QCoro::Task<ClientOnSiteList>
    getCachedClientsOnSite(CacheCallback<ClientOnSiteList> onDeferredDone = {});
    QCoro::Task<> dispose();

private:
    std::shared_ptr<UserDataProvider> m_users;
    std::shared_ptr<ClientsOnSiteDataProvider> m_provider;
    CallbackCache<ClientOnSiteList> m_cache;
};
