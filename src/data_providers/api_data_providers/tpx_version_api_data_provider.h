#pragma once

#include "api_data_provider.h"

#include <QCoro/QCoroTask>
#include <QString>

// The update check: how urgently the given version should be replaced.
class TPXVersionAPIDataProvider final : public APIDataProvider
{
public:
    using APIDataProvider::APIDataProvider;

    // "none" when the service answers false, else the text of "result"."severity".
    QCoro::Task<QString> checkTPXVersion(QString appName, QString branchName, QString version,
                                         QString commitHash, QString platform);
};
