#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Runs a coroutine that nobody awaits. An error that escapes it is logged at error level and
// reported as uncaught under where ("Class:method"), instead of vanishing with the task.
void detach(QCoro::Task<> task, const QString &where);
