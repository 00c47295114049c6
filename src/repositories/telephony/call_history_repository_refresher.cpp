/*
 * Runs each history refresh as a detached coroutine and drops its result.
 */
#include "telephony/call_history_repository_refresher.h"

#include "async/detach.h"
#include "call_history_repository/call_history_repository.h"

namespace {
// Takes the pointer by value: the coroutine frame then owns a share of the repository, even if the
// refresher goes first.
QCoro::Task<> readThroughCache(std::shared_ptr<CallHistoryRepository> repository)
{
    (void)co_await repository->getCachedCallHistoryList();
}
} // namespace

CallHistoryRepositoryRefresher::CallHistoryRepositoryRefresher(
    std::shared_ptr<CallHistoryRepository> repository)
    : m_repository(std::move(repository))
{}

void CallHistoryRepositoryRefresher::refreshCallHistory()
{
    detach(readThroughCache(m_repository),
           QStringLiteral("CallHistoryRepository:getCachedCallHistoryList"));
}
