/*
 * Keeps the stored settings and the screen's state in step for the visitor-insight options. The
 * constructor builds the first state from the stored settings and registers one handler per event.
 * Each handler follows the same path: updateStoredSettings reads the whole settings, changes one
 * field and stores them, and then a copy of the current state with that same field is emitted.
 */
#include "settings/vantrel_settings_bloc.h"

#include "settings/settings_update.h"

namespace {
// Builds the log line that updateStoredSettings writes before it touches the settings, for example
// "VantrelSettingsBloc:_vantrelSettingsUpdatePeriodInDaysEvent". The handler name is read as
// Latin-1, so it must stay a plain literal.
QString where(const char *handler)
{
    return u"VantrelSettingsBloc:" + QString::fromLatin1(handler);
}
} // namespace

// The base class is initialised before the members, so the settings are read through the pointer
// before it is moved into m_settings. The parameter is empty in the body; use m_settings there.
VantrelSettingsBloc::VantrelSettingsBloc(std::shared_ptr<SettingsDataProvider> settings)
    : Bloc(VantrelSettingsState::fromSettings(readStoredSettings(*settings).vantrelSettings))
    , m_settings(std::move(settings))
{
    appLogs->d(QStringLiteral("VantrelSettingsBloc:constructor"));
    on<VantrelSettingsUpdateSessionsLimitEvent>(
        &VantrelSettingsBloc::_vantrelSettingsUpdateSessionsLimitEvent);
    on<VantrelSettingsUpdatePeriodInDaysEvent>(
        &VantrelSettingsBloc::_vantrelSettingsUpdatePeriodInDaysEvent);
    on<VantrelSettingsUpdateGeneralInfoLimitEvent>(
        &VantrelSettingsBloc::_vantrelSettingsUpdateGeneralInfoLimitEvent);
    on<VantrelSettingsUpdateAllSessionsForPeriodEvent>(
        &VantrelSettingsBloc::_vantrelSettingsUpdateAllSessionsForPeriodEvent);
    on<VantrelSettingsUpdateTopPagesForPeriodEvent>(
        &VantrelSettingsBloc::_vantrelSettingsUpdateTopPagesForPeriodEvent);
}

// Storing comes before emitting, so an exception from the store leaves the screen on the old
// value. The limit is stored as the text received, without a range check.
QCoro::Task<> VantrelSettingsBloc::_vantrelSettingsUpdateSessionsLimitEvent(
    VantrelSettingsUpdateSessionsLimitEvent e, Emit emit)
{
    updateStoredSettings(*m_settings, where("_vantrelSettingsUpdateSessionsLimitEvent"),
                         [&](Settings &s) { s.vantrelSettings.sessionsLimit = e.sessionsLimit; });
    emit(state().copyWith({.sessionsLimit = e.sessionsLimit}));
    co_return;
}

QCoro::Task<> VantrelSettingsBloc::_vantrelSettingsUpdatePeriodInDaysEvent(
    VantrelSettingsUpdatePeriodInDaysEvent e, Emit emit)
{
    updateStoredSettings(*m_settings, where("_vantrelSettingsUpdatePeriodInDaysEvent"),
                         [&](Settings &s) { s.vantrelSettings.periodInDays = e.periodInDays; });
    // The copy starts from this object's own state, not from the settings just read, so a field
    // changed elsewhere meanwhile does not show up through this emission.
    emit(state().copyWith({.periodInDays = e.periodInDays}));
    co_return;
}

QCoro::Task<> VantrelSettingsBloc::_vantrelSettingsUpdateGeneralInfoLimitEvent(
    VantrelSettingsUpdateGeneralInfoLimitEvent e, Emit emit)
{
    updateStoredSettings(*m_settings, where("_vantrelSettingsUpdateGeneralInfoLimitEvent"),
                         [&](Settings &s) {
                             // The lambda captures by reference, which is fine because
                             // updateStoredSettings calls it before returning, while the event is
                             // still alive in the coroutine frame.
                             s.vantrelSettings.enabledGeneralInfo = e.enabledGeneralInfo;
                         });
    emit(state().copyWith({.enabledGeneralInfo = e.enabledGeneralInfo}));
    co_return;
}

QCoro::Task<> VantrelSettingsBloc::_vantrelSettingsUpdateAllSessionsForPeriodEvent(
    VantrelSettingsUpdateAllSessionsForPeriodEvent e, Emit emit)
{
    updateStoredSettings(*m_settings, where("_vantrelSettingsUpdateAllSessionsForPeriodEvent"),
                         [&](Settings &s) {
                             s.vantrelSettings.enabledAllSessionsForPeriod =
                                 e.enabledAllSessionsForPeriod;
                         });
    emit(state().copyWith({.enabledAllSessionsForPeriod = e.enabledAllSessionsForPeriod}));
    co_return;
}

QCoro::Task<> VantrelSettingsBloc::_vantrelSettingsUpdateTopPagesForPeriodEvent(
    VantrelSettingsUpdateTopPagesForPeriodEvent e, Emit emit)
{
    updateStoredSettings(*m_settings, where("_vantrelSettingsUpdateTopPagesForPeriodEvent"),
                         [&](Settings &s) {
                             s.vantrelSettings.enabledTopPagesForPeriod = e.enabledTopPagesForPeriod;
                         });
    emit(state().copyWith({.enabledTopPagesForPeriod = e.enabledTopPagesForPeriod}));
    co_return;
}
