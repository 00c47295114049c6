/*
 * Keeps the application settings in the store and in the published state in step. Each event
 * handler writes the store through update() first and emits the new state only if that succeeded;
 * the always-on-top handler then applies the value to the window. Exceptions are logged and end in
 * the handler.
 */
#include "application_settings/application_settings_bloc.h"

#include "desktop/app_window_manager.h"

namespace {
// With nothing stored yet, the defaults stand in, so callers always get a complete value.
Settings readSettings(const SettingsDataProvider &provider)
{
    return provider.getSettings().value_or(Settings::defaultState());
}
} // namespace

// The base is initialised before the member, so the pointer is still valid when read here and is
// moved only afterwards.
ApplicationSettingsBloc::ApplicationSettingsBloc(std::shared_ptr<SettingsDataProvider> settings)
    : Bloc(ApplicationSettingsState::fromSettings(readSettings(*settings).applicationSettings))
    , m_settings(std::move(settings))
{
    appLogs->d(QStringLiteral("ApplicationSettingsBloc:constructor"));
    on<ApplicationSettingsUpdateAlwaysOnTopEvent>(
        &ApplicationSettingsBloc::_applicationSettingsUpdateAlwaysOnTopEvent);
    on<ApplicationSettingsUpdateLangEvent>(
        &ApplicationSettingsBloc::_applicationSettingsUpdateLangEvent);
    on<ApplicationSettingsUpdateAppSizeEvent>(
        &ApplicationSettingsBloc::_applicationSettingsUpdateAppSizeEvent);
}

// Re-reads the whole settings before each write, so values changed elsewhere since the last event
// are kept and only the fields touched by the change differ.
void ApplicationSettingsBloc::update(const QString &where,
                                     const std::function<void(ApplicationSettings &)> &change)
{
    appLogs->d(u"ApplicationSettingsBloc:" + where);
    Settings settings = readSettings(*m_settings);
    change(settings.applicationSettings);
    m_settings->setSettings(settings);
}

QCoro::Task<> ApplicationSettingsBloc::_applicationSettingsUpdateAlwaysOnTopEvent(
    ApplicationSettingsUpdateAlwaysOnTopEvent event, Emit emit)
{
    const QString where = QStringLiteral("_applicationSettingsUpdateAlwaysOnTopEvent");
    try {
        update(where, [&](ApplicationSettings &g) { g.alwaysOnTop = event.alwaysOnTop; });
        emit(state().copyWith({.alwaysOnTop = event.alwaysOnTop}));
        // Comes last: if this call throws, the new value is already stored and emitted.
        appWindowManager->setAlwaysOnTop(event.alwaysOnTop);
    } catch (...) {
        appLogs->e(u"ApplicationSettingsBloc:" + where, LogError::current());
    }
    // Without any co_await, this statement is what makes the handler a coroutine.
    co_return;
}

QCoro::Task<> ApplicationSettingsBloc::_applicationSettingsUpdateLangEvent(
    ApplicationSettingsUpdateLangEvent event, Emit emit)
{
    const QString where = QStringLiteral("_applicationSettingsUpdateLangEvent");
    try {
        update(where, [&](ApplicationSettings &g) { g.lang = event.lang; });
        emit(state().copyWith({.lang = event.lang}));
    } catch (...) {
        appLogs->e(u"ApplicationSettingsBloc:" + where, LogError::current());
    }
    co_return;
}

QCoro::Task<> ApplicationSettingsBloc::_applicationSettingsUpdateAppSizeEvent(
    ApplicationSettingsUpdateAppSizeEvent event, Emit emit)
{
    const QString where = QStringLiteral("_applicationSettingsUpdateAppSizeEvent");
    try {
        // Both in one write: a reader never sees one without the other.
        update(where, [&](ApplicationSettings &g) {
            g.appWidth = event.appWidth;
            g.appHeight = event.appHeight;
        });
        // Designated initialisers must follow declaration order, hence height before width.
        emit(state().copyWith({.appHeight = event.appHeight, .appWidth = event.appWidth}));
    } catch (...) {
        appLogs->e(u"ApplicationSettingsBloc:" + where, LogError::current());
    }
    co_return;
}
