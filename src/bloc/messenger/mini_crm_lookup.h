#pragma once

#include "mini_crm/client.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class MiniCrmRepository;

// The mini-CRM client of a chat's number: the first client of the service's search whose phone
// equals the number once both are cleaned (the search also returns partial matches, which
// belong to other people). None for an empty number or when no phone equals it.
QCoro::Task<std::optional<Client>> findMiniCrmClient(MiniCrmRepository &crm, QString number);
