#pragma once

#include "api_data_provider.h"
#include "crm/client_on_site.h"

#include <QCoro/QCoroTask>

// The visitors on the customer's web site now ("getRealtimeUsers" on "/kmo-pi/api/start").
class ClientsOnSiteDataProvider final : public APIDataProvider
{
public:
    using APIDataProvider::APIDataProvider;

    // Each member of "result" is one visitor, in the order of the answer; an empty "result" is
    // an empty list; an answer without "result" is unexpected.
    QCoro::Task<ClientOnSiteList> getClientOnSiteList(qint64 projectId);
};
