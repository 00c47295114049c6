/*
 * Loads the data on a site visitor who is calling and keeps track of whether the visitor is on the
 * site. A call event from the expected number starts the first load. Once loaded, live events and
 * reconnects fetch the data again without passing through the loading state, so the card stays
 * visible meanwhile. The live mark and its time sit in the loaded state itself, so each refresh
 * has to carry them over. A failed load or refresh puts the error state in place of the card.
 */
#include "crm/vantrel_info_tpx_bloc.h"

#include "api_exception.h"
#include "crm/vantrel_info_lookup.h"
#include "logging/log_error.h"

#include <QDateTime>

namespace {

// The error must not be null; both handlers test it before they call this.
QString messageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.message();
    } catch (...) {
        return LogError::fromPointer(error).text;
    }
}

} // namespace

VantrelInfoTPXBloc::VantrelInfoTPXBloc(VantrelInfoLookup &repository, EventsRepository &events,
                                       std::optional<QString> number)
    : AbstractEventsBloc(VantrelInfoTPXEmptyState{}, events)
    , m_repository(repository)
    , m_number(std::move(number))
    , m_nowMs([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    on<VantrelInfoTPXRequestEvent>(&VantrelInfoTPXBloc::_requestVantrelInfoTPXEvent);
    on<VantrelInfoTPXAddClientLiveInSiteEvent>(&VantrelInfoTPXBloc::_addClientLiveInSiteEvent);
    on<VantrelInfoTPXShowErrorMessageEvent>(&VantrelInfoTPXBloc::_showMessageErrorEvent);
}

void VantrelInfoTPXBloc::onCallEvent(const QString &clientId, const QString &caller,
                                     const QString &to)
{
    appLogs->d(u"VantrelInfoTPXBloc:onCallEvent clientId:" + clientId + u" number:" + caller
               + u" to:" + to);
    // Only an empty card reacts, so further events of the same call do not load again. Without a
    // number set, call events never start a load.
    if (std::holds_alternative<VantrelInfoTPXEmptyState>(state()) && m_number
        && caller == *m_number)
        add(VantrelInfoTPXRequestEvent{clientId});
}

void VantrelInfoTPXBloc::onLiveEvent(const QString &clientId)
{
    appLogs->d(u"VantrelInfoTPXBloc:onLiveEvent clientId:" + clientId);
    const auto *loaded = std::get_if<VantrelInfoTPXLoadedState>(&state());
    // A live notice about another visitor, or one that comes before the data is loaded, is
    // ignored.
    if (loaded && loaded->clientId == clientId)
        add(VantrelInfoTPXAddClientLiveInSiteEvent{clientId, true});
}

void VantrelInfoTPXBloc::onInternetOnline()
{
    AbstractEventsBloc::onInternetOnline();
    // A reconnect refreshes the data, but does not say the visitor is on the site.
    if (const auto *loaded = std::get_if<VantrelInfoTPXLoadedState>(&state()); loaded && !isClosed())
        add(VantrelInfoTPXAddClientLiveInSiteEvent{loaded->clientId, false});
}

QCoro::Task<> VantrelInfoTPXBloc::_requestVantrelInfoTPXEvent(VantrelInfoTPXRequestEvent e,
                                                              Emit emit)
{
    const QString where = QStringLiteral("VantrelInfoTPXBloc:_requestVantrelInfoTPXEvent");
    appLogs->d(where + u" clientId:" + e.clientId);
    // An empty id puts the card back to empty, where the next matching call event can start a
    // load.
    if (e.clientId.isEmpty()) {
        emit(VantrelInfoTPXEmptyState{});
        co_return;
    }
    emit(VantrelInfoTPXLoadingState{});
    std::exception_ptr failure;
    try {
        const VantrelInfo info = co_await m_repository.getTPXVantrelInfo(e.clientId);
        if (emit.isDone())
            co_return;
        // A first load starts with the live mark off and its time at 0; only a live event turns it
        // on.
        emit(VantrelInfoTPXLoadedState{e.clientId, info, m_repository.getVantrelSettings(), false,
                                       0});
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || emit.isDone())
        co_return;
    appLogs->e(where, LogError::fromPointer(failure));
    emit(VantrelInfoTPXErrorState{messageOf(failure), true});
}

QCoro::Task<> VantrelInfoTPXBloc::_addClientLiveInSiteEvent(
    VantrelInfoTPXAddClientLiveInSiteEvent e, Emit emit)
{
    const QString where = QStringLiteral("VantrelInfoTPXBloc:_addClientLiveInSiteEvent");
    appLogs->d(where);
    std::exception_ptr failure;
    try {
        const VantrelInfo info = co_await m_repository.getTPXVantrelInfo(e.clientId);
        if (emit.isDone())
            co_return;
        VantrelInfoTPXLoadedState next{e.clientId, info, m_repository.getVantrelSettings(), false,
                                       0};
        // Read after the wait, so a mark set while the request was running is kept.
        const auto *before = std::get_if<VantrelInfoTPXLoadedState>(&state());
        // A live event at time 5000 gives isLive true and liveTimeMs 5000; a reconnect at 9000
        // fetches new data but keeps true and 5000.
        if (e.live) {
            next.isLive = true;
            next.liveTimeMs = m_nowMs();
        } else if (before && before->clientId == e.clientId) {
            next.isLive = before->isLive;
            next.liveTimeMs = before->liveTimeMs;
        }
        emit(next);
    } catch (...) {
        failure = std::current_exception();
    }
    // An ended handler leaves the current state alone, even when its request failed.
    if (!failure || emit.isDone())
        co_return;
    appLogs->e(where, LogError::fromPointer(failure));
    emit(VantrelInfoTPXErrorState{messageOf(failure), true});
}

QCoro::Task<> VantrelInfoTPXBloc::_showMessageErrorEvent(VantrelInfoTPXShowErrorMessageEvent e,
                                                         Emit emit)
{
    appLogs->d(QStringLiteral("VantrelInfoTPXBloc:_showMessageErrorEvent"));
    emit(VantrelInfoTPXErrorState{e.message, e.showError});
    co_return;
}
