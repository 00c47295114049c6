#pragma once

#include "config/app_config.h"

#include <optional>

// Gives back, when it goes, the application's configuration (its stage with the service's
// addresses) as it was when it was made, or none when there was none: a test that puts its own
// stage in place leaves nothing of it to the tests after it in the same process.
class ScopedAppConfig final
{
public:
    ScopedAppConfig()
    {
        if (appConfig.exists())
            m_before = *appConfig;
    }
    ~ScopedAppConfig()
    {
        if (m_before)
            appConfig.replace(new AppConfig(*m_before));
        else
            appConfig.reset();
    }
    ScopedAppConfig(const ScopedAppConfig &) = delete;
    ScopedAppConfig &operator=(const ScopedAppConfig &) = delete;

private:
    std::optional<AppConfig> m_before;
};
