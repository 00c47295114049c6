#include "detach.h"

#include "logging/app_logs.h"
#include "reporting/error_reporter.h"

namespace {
QCoro::Task<> runDetached(QCoro::Task<> task, QString where)
{
    try {
        co_await std::move(task);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLogs->e(where, LogError::fromPointer(error));
        errorReporter->captureUncaught(error, where);
    }
}
} // namespace

void detach(QCoro::Task<> task, const QString &where)
{
    // The returned task is dropped on purpose: QCoro keeps a suspended frame alive until it ends.
    runDetached(std::move(task), where);
}
