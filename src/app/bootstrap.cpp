/*
 * Takes an empty window to the running application, or to a problem page when start-up throws.
 * bootstrap awaits the process-wide services in sequence, collects its results in the shared
 * RunningApplication and hands that to runApplication, which builds the repositories and the root
 * view from it. The stage must be selected beforehand, because bootstrap reads it for error
 * reporting. The media engine stays off this path and is made on first request.
 */
#include "bootstrap.h"

#include "config/app_config.h"
#include "config/app_debug.h"
#include "desktop/app_deep_linking.h"
#include "desktop/app_notifications_manager.h"
#include "desktop/app_window_manager.h"
#include "i18n/translator.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/notices/snack_bar_host.h"
#include "kit/painting/display_metrics.h"
#include "logging/app_error.h"
#include "logging/app_logs.h"
#include "media/media_engine.h"
#include "net/app_internet_connection_checker.h"
#include "reporting/error_reporter.h"
#include "repository_registry.h"
#include "storage/encrypted_local_storage.h"
#include "storage/preferences_local_storage.h"
#include "storage/preferences_store.h"
#include "storage/preferences_format_error.h"
#include "storage/storage_checker.h"
#include "storage/storage_key_unavailable_error.h"
#include "splash/startup_problem_view.h"
#include "store_data_providers/settings_data_provider.h"
#include "tpx_app.h"
#include "version/app_version.h"
#include "version_repository/app_info_repository.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <malloc.h>
#include <utility>

// The stage is fixed at compile time: a build without TPX_STAGE_prod defined gets the sandbox.
void selectStage()
{
#ifdef TPX_STAGE_prod
    appConfig->ensureInitialized(std::make_shared<ProdStage>());
#else
    appConfig->ensureInitialized(std::make_shared<SandboxStage>());
#endif
}

MediaEngineOptions mediaEngineOptions(const AppStage &stage)
{
    MediaEngineOptions options;
    options.iceLocalAddresses = stage.mediaAddresses;
    return options;
}

MediaEngine &processMediaEngine()
{
    // An engine already in place is returned as it is, so a stage selected after the first call no
    // longer changes its options.
    if (!mediaEngine.exists()) {
        // Without a stage (a test's own registry) the engine keeps its defaults.
        mediaEngine.replace(new MediaEngine(appConfig->hasStage()
                                                ? mediaEngineOptions(appConfig->stage())
                                                : MediaEngineOptions{}));
    }
    return mediaEngine.get();
}

namespace {

// Milliseconds counted from the moment runApplication sets the timer, not from the first page
// being shown.
constexpr int kStartUpSettledMs = 3000;

std::shared_ptr<LocalStorage> makeStorage()
{
    // Encryption can be switched off only by a developer build's debug switches.
    const bool encrypted = !appDebug->debugMode() || appDebug->storageEncryption();
    // With debugMode() true and storageEncryption() false this is false || false, and the plain
    // store is made. Outside debug mode the left side is already true and the switch is not read.
    if (encrypted)
        return std::make_shared<EncryptedLocalStorage>();
    return std::make_shared<PreferencesLocalStorage>();
}

} // namespace

void bindToolkit()
{
    // Loading comes first, so that the family named in the next call can be found among the loaded
    // fonts.
    ensureAppFontsLoaded();
    QApplication::setFont(appFont(QStringLiteral("Roboto"), 14));
    // The theme's primary colour: selections, links and focus take the brand green, not the
    // desktop's own accent.
    QPalette palette = QApplication::palette();
    const QColor green = QColor::fromRgba(AppColors::green);
    // The Disabled group is left out, so disabled widgets keep the colours the palette already
    // had.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, green);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Link, green);
    }
    QApplication::setPalette(palette);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/images/app_icon.svg")));
}

void bindToolkit(RunningApplication &running)
{
    // The exchange empties the member while reading it, so the wait runs once; a later call with
    // the same object finds an empty function and goes straight to the binding.
    if (const std::function<void()> await = std::exchange(running.awaitFontSetup, {}))
        await();
    bindToolkit();
}

void recordAppVersion(const std::shared_ptr<LocalStorage> &storage)
{
    const std::optional<AppInfo> &running = appVersion->info();
    if (!running)
        throw AppError(QStringLiteral("bootstrap: the running version is not known"));
    AppInfoRepository repository(std::make_unique<AppInfoDataProvider>(storage));
    // running holds a value here, so with nothing stored the comparison is false and a first start
    // writes too. An unchanged version costs no write.
    if (repository.getAppInfo() == running)
        return;
    appLogs->d(QStringLiteral("bootstrap:set app version"));
    repository.setAppInfo(*running);
}

// running is taken by value, so the coroutine keeps the object alive across its suspensions.
// window is a plain pointer and must outlive the whole run.
QCoro::Task<> bootstrap(QWidget *window, std::shared_ptr<RunningApplication> running)
{
    co_await appDebug->ensureInitialized();
    co_await appLogs->ensureInitialized();
    appLogs->d(QStringLiteral("bootstrap"));
    co_await appInternetChecker->ensureInitialized();
    // The check runs before the storage is made, so a damaged file is already moved aside when
    // init() reads. The returned location is kept for the notice runApplication shows.
    running->damagedStoreCopy = co_await StorageChecker::ensureInitialized();
    running->storage = makeStorage();
    co_await running->storage->init();
    const bool languageSaved =
        PreferencesStore::open()->contains(PreferencesStore::savedLanguageKey());
    translator->initialize(languageSaved);
    co_await appVersion->ensureInitialized();
    co_await appDeepLinking->ensureInitialized();
    // Needs both the initialised storage and the initialised appVersion: without a known version
    // it throws and start-up ends here.
    recordAppVersion(running->storage);

    const SettingsDataProvider settingsStore(running->storage);
    // With no settings stored, the defaults supply both the window set-up and the language further
    // down.
    const Settings settings = settingsStore.getSettings().value_or(Settings::defaultState());

    // The window is handed over first, because the awaited calls below take no window of their
    // own.
    appWindowManager->setWindow(window);
    displayMetrics->setWindow(window);
    co_await appWindowManager->ensureInitialized();
    co_await appWindowManager->setupWindowSize(settings.applicationSettings);
    co_await appNotify->ensureInitialized();
    // The first frame has no text: the fonts are bound once the window is up, so the window
    // does not wait for fontconfig's set-up.
    bindToolkit(*running);

    // Comes before runApplication, which attaches the version to the reporter as context.
    errorReporter->init(appConfig->stage().errorReporting, 1.0, beforeSendFilter);
    runApplication(window, *running, settings.applicationSettings.lang);
}

void showStartupProblem(QWidget *window, const std::exception_ptr &error,
                        std::function<void()> retry)
{
    using Kind = StartupProblemView::Kind;
    // Stays Other unless a handler below picks a more precise kind; a format error, for example,
    // supplies only its reason.
    Kind kind = Kind::Other;
    QString reason;
    // Rethrowing lets the handlers sort the error by type, so error must not be null. They are
    // tried from top to bottom: a class has to stand above any base of it, or the base's handler
    // would take it. Something that is no std::exception leaves reason empty.
    try {
        std::rethrow_exception(error);
    } catch (const StorageKeyUnavailableError &e) {
        kind = Kind::KeychainUnavailable;
        reason = e.message();
    } catch (const PreferencesFormatError &e) {
        reason = e.toString();
    } catch (const StorageError &e) {
        kind = Kind::StoreUnreadable;
        reason = e.message();
    } catch (const AppError &e) {
        reason = e.toString();
    } catch (const std::exception &e) {
        reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    std::fprintf(stderr, "calvora-tellafon: start-up failed: %s\n", qPrintable(reason));
    // Start-up may have ended before the settings' language was read: the system's then.
    if (translator->language().isEmpty()) {
        // An empty result means the system's language is not supported, and English is used.
        const QString system = Translator::supportedLanguageOf(QLocale::system().name());
        translator->setLanguage(system.isEmpty() ? QStringLiteral("en") : system);
    }
    // A window that already has a layout, for instance from an earlier failed attempt, keeps it:
    // Qt does not let a second layout replace the first.
    if (!window->layout()) {
        auto *column = new QVBoxLayout(window);
        column->setContentsMargins(0, 0, 0, 0);
    }
    // onRetry is built before the view it must remove, so it captures a shared cell that is filled
    // once the view exists. The QPointer inside turns null if the view is deleted earlier.
    auto shown = std::make_shared<QPointer<StartupProblemView>>();
    auto onRetry = [shown, retry = std::move(retry)] {
        if (*shown) {
            (*shown)->hide();
            (*shown)->deleteLater();
        }
        // Runs after the old view is hidden, so an attempt that fails again does not show its page
        // beside the old one.
        retry();
    };
    auto *view = new StartupProblemView(kind, reason, std::move(onRetry),
                                        [] { QCoreApplication::exit(1); }, window);
    *shown = view;
    window->layout()->addWidget(view);
    window->setWindowTitle(QStringLiteral("Calvora Tellafon"));
    // Start-up may have failed before the window was sized and shown; a window already visible
    // keeps its size.
    if (!window->isVisible()) {
        window->resize(400, 710);
        window->show();
    }
}

void runApplication(QWidget *window, RunningApplication &running, const QString &language)
{
    // Set before the root view is built, so texts made during its construction find the language
    // in place.
    translator->start(language);
    // The media engine is not made here: GStreamer's set-up (its registry, a dozen libraries'
    // worth of state) waits for the first repository that needs it (processMediaEngine).
    running.registry = getRepositoryProviders(running.storage);
    // Pages reach the repositories through app.registry(), so running.registry must stay in place
    // as long as root lives. The window's layout makes root a child of the window, which deletes
    // it; running.root is only a plain pointer.
    running.root = new TpxApp(*running.registry, window);
    if (appVersion->info())
        errorReporter->setContext(QStringLiteral("version"), appVersion->asJson());
    if (!window->layout()) {
        auto *column = new QVBoxLayout(window);
        column->setContentsMargins(0, 0, 0, 0);
    }
    window->layout()->addWidget(running.root);
    // Once the first page has settled, the heap start-up freed (parsed files, decoded pictures,
    // the splash) goes back to the system instead of staying resident while the window idles.
    QTimer::singleShot(kStartUpSettledMs, qApp, [] { malloc_trim(0); });
    if (running.damagedStoreCopy) {
        // The store started empty over a damaged file: say so, and where the file is now.
        QPointer<QWidget> host(running.root->snackBarHost());
        const QString copy = *running.damagedStoreCopy;
        // A zero delay runs the notice from the event loop, after this function has put the root
        // view in place. host is also the timer's context, so the notice is dropped if host is
        // destroyed first.
        QTimer::singleShot(0, host, [host, copy] {
            if (host)
                SnackBarAlert(host,
                              i18n("The saved data was damaged and could not be read, so you "
                                   "need to sign in again. The damaged file was kept as {file}",
                                   {{QStringLiteral("file"), copy}}),
                              false);
        });
    }
}
