#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// Bounded waits on media operations: the operation runs in a task of its own that records its
// outcome here; the caller waits for finished() at most as long as it chooses. A task that outlives
// the wait writes into this shared record and touches nothing else.
class SipCompletion : public QObject
{
    Q_OBJECT
public:
    bool done = false;
    std::optional<QString> value; // the text result of offer/answer steps
    QString error;                // non-empty when the operation threw

Q_SIGNALS:
    void finished();
};

// Starts task; its outcome lands in completion. keepAlive holds what the task needs alive.
void runIntoCompletion(QCoro::Task<QString> task, std::shared_ptr<SipCompletion> completion,
                       std::shared_ptr<void> keepAlive);
void runIntoCompletion(QCoro::Task<> task, std::shared_ptr<SipCompletion> completion,
                       std::shared_ptr<void> keepAlive);
