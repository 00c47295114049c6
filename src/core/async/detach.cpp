#include "detach.h"

#include "reporting/error_reporter.h"

namespace {
QCoro::Task<> runDetached(QCoro::Task<> task, QString where)
{
    try {
        co_await std::move(task);
    } catch (...) {
        handleUncaught(std::current_exception(), where);
    }
}
} // namespace

void detach(QCoro::Task<> task, const QString &where)
{
    // The returned task is dropped on purpose: QCoro keeps a suspended frame alive until it ends.
    runDetached(std::move(task), where);
}
