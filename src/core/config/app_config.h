#pragma once

#include "app/lazy.h"
#include "config/app_stage.h"

#include <memory>

// Holds the stage that main sets once before anything else runs.
class AppConfig final
{
public:
    void ensureInitialized(std::shared_ptr<AppStage> stage);
    // The stage; reading it before main has set it is a programming error (throws).
    [[nodiscard]] const AppStage &stage() const;
    [[nodiscard]] bool hasStage() const { return _stage != nullptr; }

private:
    std::shared_ptr<AppStage> _stage;
};

extern Lazy<AppConfig> appConfig;
