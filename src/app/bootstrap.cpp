#include "bootstrap.h"

#include "config/app_config.h"
#include "config/app_debug.h"
#include "desktop/app_deep_linking.h"
#include "desktop/app_notifications_manager.h"
#include "desktop/app_window_manager.h"
#include "i18n/translator.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/display_metrics.h"
#include "logging/app_logs.h"
#include "net/app_internet_connection_checker.h"
#include "reporting/error_reporter.h"
#include "repository_registry.h"
#include "storage/encrypted_local_storage.h"
#include "storage/preferences_local_storage.h"
#include "storage/preferences_store.h"
#include "storage/storage_checker.h"
#include "store_data_providers/settings_data_provider.h"
#include "tpx_app.h"
#include "version/app_version.h"

#include <QApplication>
#include <QVBoxLayout>

void selectStage()
{
#ifdef TPX_STAGE_prod
    appConfig->ensureInitialized(std::make_shared<ProdStage>());
#else
    appConfig->ensureInitialized(std::make_shared<SandboxStage>());
#endif
}

namespace {

std::shared_ptr<LocalStorage> makeStorage()
{
    // Encryption can be switched off only by a developer build's debug switches.
    const bool encrypted = !appDebug->debugMode() || appDebug->storageEncryption();
    if (encrypted)
        return std::make_shared<EncryptedLocalStorage>();
    return std::make_shared<PreferencesLocalStorage>();
}

void bindToolkit()
{
    ensureAppFontsLoaded();
    QApplication::setFont(appFont(QStringLiteral("Roboto"), 14));
}

} // namespace

QCoro::Task<> bootstrap(QWidget *window, std::shared_ptr<RunningApplication> running)
{
    co_await appDebug->ensureInitialized();
    co_await appLogs->ensureInitialized();
    appLogs->d(QStringLiteral("bootstrap"));
    bindToolkit();
    co_await appInternetChecker->ensureInitialized();
    co_await StorageChecker::ensureInitialized();
    running->storage = makeStorage();
    co_await running->storage->init();
    const bool languageSaved =
        PreferencesStore::open()->contains(PreferencesStore::savedLanguageKey());
    translator->initialize(languageSaved);
    co_await appVersion->ensureInitialized();
    co_await appDeepLinking->ensureInitialized();

    const SettingsDataProvider settingsStore(running->storage);
    const Settings settings = settingsStore.getSettings().value_or(Settings::defaultState());

    appWindowManager->setWindow(window);
    displayMetrics->setWindow(window);
    co_await appWindowManager->ensureInitialized();
    co_await appWindowManager->setupWindowSize(settings.applicationSettings);
    co_await appNotify->ensureInitialized();

    errorReporter->init(appConfig->stage().errorReporting, 1.0, beforeSendFilter);
    runApplication(window, *running, settings.applicationSettings.lang);
}

void runApplication(QWidget *window, RunningApplication &running, const QString &language)
{
    translator->start(language);
    running.registry = getRepositoryProviders(running.storage);
    running.root = new TpxApp(*running.registry, window);
    if (appVersion->info())
        errorReporter->setContext(QStringLiteral("version"), appVersion->asJson());
    if (!window->layout()) {
        auto *column = new QVBoxLayout(window);
        column->setContentsMargins(0, 0, 0, 0);
    }
    window->layout()->addWidget(running.root);
}
