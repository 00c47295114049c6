#pragma once

#include "base/abstract_internet_bloc.h"
#include "crm/client_on_site.h"
#include "user/user.h"

#include <variant>

class ClientsOnSiteRepository;
class UserRepository;

struct ClientsOnSiteLoadEvent
{
    bool operator==(const ClientsOnSiteLoadEvent &) const = default;
};
struct ClientsOnSiteDeferredUpdateEvent
{
    ClientOnSiteList clients;
    bool operator==(const ClientsOnSiteDeferredUpdateEvent &) const = default;
};
using ClientsOnSiteEvent = std::variant<ClientsOnSiteLoadEvent, ClientsOnSiteDeferredUpdateEvent>;

struct ClientsOnSiteLoadingState
{
    bool operator==(const ClientsOnSiteLoadingState &) const = default;
};
struct ClientsOnSiteLoadedState
{
    ClientOnSiteList clients;
    User user;
    bool operator==(const ClientsOnSiteLoadedState &) const = default;
};
struct ClientsOnSiteErrorState
{
    QString message;
    bool operator==(const ClientsOnSiteErrorState &) const = default;
};
using ClientsOnSiteState
    = std::variant<ClientsOnSiteLoadingState, ClientsOnSiteLoadedState, ClientsOnSiteErrorState>;

// The clients-on-site tab's state holder: every load passes through the loading state and reads
// the list through the repository's 5 s cache; the cache's background refresh arrives as a
// deferred update while the list is shown; returning connectivity loads again.
class ClientsOnSiteBloc final : public AbstractInternetBloc<ClientsOnSiteEvent, ClientsOnSiteState>
{
public:
    ClientsOnSiteBloc(ClientsOnSiteRepository &repository, UserRepository &users);

    void onInternetOnline() override;

private:
    QCoro::Task<> _onClientsOnSiteLoadEvent(ClientsOnSiteLoadEvent e, Emit emit);
    QCoro::Task<> _onClientsOnSiteDeferredUpdateEvent(ClientsOnSiteDeferredUpdateEvent e, Emit emit);

    ClientsOnSiteRepository &m_repository;
    UserRepository &m_users;
};
