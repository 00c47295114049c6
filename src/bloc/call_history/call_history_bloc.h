#pragma once

#include "base/abstract_internet_bloc.h"
#include "call/voip_state.h"
#include "call_history/call_history_state.h"

#include <QMetaObject>
#include <QPointer>
#include <optional>

class CallHistoryRepository;
class UserRepository;
class VoIPBloc;

// The call-history tab's state holder: it loads the history through the repository's cache (the
// cached value at once, the background refresh later as a deferred update), and loads again
// after every ended or busy call and when connectivity returns. Lives as long as the tab.
class CallHistoryBloc final : public AbstractInternetBloc<CallHistoryEvent, CallHistoryState>
{
public:
    // voIPBloc may be null (no reload after calls then); each must outlive the state holder.
    CallHistoryBloc(CallHistoryRepository &repository, UserRepository &users, VoIPBloc *voIPBloc);

    void addListeners() override;
    void removeListeners() override;
    void onInternetOnline() override;

private:
    QCoro::Task<> _onCallHistoryLoadEvent(CallHistoryLoadEvent e, Emit emit);
    QCoro::Task<> _onCallHistoryDeferredUpdateEvent(CallHistoryDeferredUpdateEvent e, Emit emit);
    void onVoIPState(const VoIPState &state);

    CallHistoryRepository &m_repository;
    UserRepository &m_users;
    QPointer<VoIPBloc> m_voIPBloc;
    std::optional<VoIPState> m_previousVoIPState;
    std::optional<VoIPState> m_lastVoIPState;
    QMetaObject::Connection m_voIPSubscription;
};
