#pragma once

// Reloads the call history after a call ended (not awaited by the caller).
class CallHistoryRefresher
{
public:
    virtual ~CallHistoryRefresher() = default;
    virtual void refreshCallHistory() = 0;
};
