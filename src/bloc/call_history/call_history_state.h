#pragma once

#include "call_history/call_history.h"
#include "user/user.h"

#include <QString>
#include <variant>

struct CallHistoryLoadingState
{
    bool operator==(const CallHistoryLoadingState &) const = default;
};

struct CallHistoryLoadedState
{
    CallHistory callHistory;
    // The signed-in user at the time of the emit.
    User user;
    bool operator==(const CallHistoryLoadedState &) const = default;
};

struct CallHistoryErrorState
{
    // The failure's text, for the alert.
    QString message;
    bool operator==(const CallHistoryErrorState &) const = default;
};

using CallHistoryState
    = std::variant<CallHistoryLoadingState, CallHistoryLoadedState, CallHistoryErrorState>;

struct CallHistoryLoadEvent
{};
// A background refresh of a load brought a newer history.
struct CallHistoryDeferredUpdateEvent
{
    CallHistory callHistory;
};

using CallHistoryEvent = std::variant<CallHistoryLoadEvent, CallHistoryDeferredUpdateEvent>;
