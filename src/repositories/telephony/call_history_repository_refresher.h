#pragma once

#include "telephony/call_history_refresher.h"

#include <memory>

class CallHistoryRepository;

// The call state machine's history refresh over the real repository: a cached read without a
// callback that nobody awaits. It starts the background refresh of a stale value, or the first
// fetch when nothing is cached.
class CallHistoryRepositoryRefresher final : public CallHistoryRefresher
{
public:
    explicit CallHistoryRepositoryRefresher(std::shared_ptr<CallHistoryRepository> repository);

    void refreshCallHistory() override;

private:
    std::shared_ptr<CallHistoryRepository> m_repository;
};
