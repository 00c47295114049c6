/*
 * Runs a media task to its end and turns the outcome into fields of a shared completion record, so
 * that no exception leaves the coroutine. The two entry points start the matching coroutine and
 * drop its handle.
 */
#include "sip_completion.h"

namespace {
QCoro::Task<> runText(QCoro::Task<QString> task, std::shared_ptr<SipCompletion> completion,
                      std::shared_ptr<void> keepAlive)
{
    try {
        completion->value = co_await std::move(task);
    } catch (const std::exception &e) {
        completion->error = QString::fromUtf8(e.what());
    } catch (...) {
        completion->error = QStringLiteral("unknown error");
    }
    // An exception with an empty what() would otherwise leave neither value nor error.
    if (completion->error.isEmpty() && !completion->value)
        completion->error = QStringLiteral("no result");
    // Set before the signal, so a slot run by finished() already sees the outcome.
    completion->done = true;
    Q_EMIT completion->finished();
    keepAlive.reset();
}

QCoro::Task<> runVoid(QCoro::Task<> task, std::shared_ptr<SipCompletion> completion,
                      std::shared_ptr<void> keepAlive)
{
    try {
        co_await std::move(task);
        // An engaged but empty string marks success, as there is no text to return.
        completion->value = QString();
    } catch (const std::exception &e) {
        completion->error = QString::fromUtf8(e.what());
    } catch (...) {
        completion->error = QStringLiteral("unknown error");
    }
    completion->done = true;
    Q_EMIT completion->finished();
    keepAlive.reset();
}
} // namespace

void runIntoCompletion(QCoro::Task<QString> task, std::shared_ptr<SipCompletion> completion,
                       std::shared_ptr<void> keepAlive)
{
    runText(std::move(task), std::move(completion), std::move(keepAlive));
}

void runIntoCompletion(QCoro::Task<> task, std::shared_ptr<SipCompletion> completion,
                       std::shared_ptr<void> keepAlive)
{
    runVoid(std::move(task), std::move(completion), std::move(keepAlive));
}
