#pragma once

#include "api_data_provider.h"
#include "settings/settings.h"

#include <QCoro/QCoroTask>
#include <QString>

// The uploaded copy of the settings, kept by the service under the user's sign-in name.
class CloudSettingsDataProvider final : public APIDataProvider
{
public:
    using APIDataProvider::APIDataProvider;

    // "saveSettings" with the login, the running platform and the Base64 copy of the settings
    // JSON; a service error throws ErrorResponse, else "result" must be a bool. Failures are
    // logged at debug level.
    QCoro::Task<bool> saveSettingsToCloud(QString login, Settings settings);
};
