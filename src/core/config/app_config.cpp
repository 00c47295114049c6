#include "app_config.h"

#include "logging/app_error.h"
#include "logging/app_logs.h"

Lazy<AppConfig> appConfig;

void AppConfig::ensureInitialized(std::shared_ptr<AppStage> stage)
{
    // The text form is the stage's class name only: its addresses stay out of the log.
    appLogs->d(u"appConfig:ensureInitialized " + (stage ? stage->name() : QStringLiteral("null")));
    _stage = std::move(stage);
}

const AppStage &AppConfig::stage() const
{
    if (!_stage)
        throw AppError(QStringLiteral("appConfig: stage read before it was set"));
    return *_stage;
}
