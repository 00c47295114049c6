#pragma once

#include "api_data_provider.h"

#include <QCoro/QCoroTask>
#include <QString>

// Asks the service whether the account and SIP login may keep working.
class CheckProjectStatusAndIsKmoEnabledProvider final : public APIDataProvider
{
public:
    using APIDataProvider::APIDataProvider;

    // True only for the current billing, the product enabled, a project neither "new" nor
    // "archive" and the product switched on; the members are read in that order and only as far
    // as needed.
    QCoro::Task<bool> checkProjectStatusAndIsKmoEnabled(QString sipName, QString projectId);
};
