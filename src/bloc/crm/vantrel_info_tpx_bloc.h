#pragma once

#include "base/abstract_events_bloc.h"
#include "crm/vantrel_info_tpx_state.h"

#include <functional>
#include <optional>

class VantrelInfoLookup;

// The visitor-insight panel's state holder: loads the summary of a client id, refreshes it
// without a loading state when the service says the visitor is on the site ("live") or the
// connection returns, and learns the caller's client id from a "call" frame for its number.
class VantrelInfoTPXBloc final : public AbstractEventsBloc<VantrelInfoTPXEvent, VantrelInfoTPXState>
{
public:
    // number: the call's number on the call screen (none on the visitor-insight page).
    VantrelInfoTPXBloc(VantrelInfoLookup &repository, EventsRepository &events,
                       std::optional<QString> number);

    void onCallEvent(const QString &clientId, const QString &caller, const QString &to) override;
    void onLiveEvent(const QString &clientId) override;
    void onInternetOnline() override;

    // Tests fix the clock (milliseconds since the epoch).
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }
    [[nodiscard]] qint64 nowMs() const { return m_nowMs(); }

private:
    QCoro::Task<> _requestVantrelInfoTPXEvent(VantrelInfoTPXRequestEvent e, Emit emit);
    QCoro::Task<> _addClientLiveInSiteEvent(VantrelInfoTPXAddClientLiveInSiteEvent e, Emit emit);
    QCoro::Task<> _showMessageErrorEvent(VantrelInfoTPXShowErrorMessageEvent e, Emit emit);

    VantrelInfoLookup &m_repository;
    std::optional<QString> m_number;
    std::function<qint64()> m_nowMs;
};
