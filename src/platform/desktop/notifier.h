#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// A platform's desktop notifier.
class Notifier
{
public:
    virtual ~Notifier() = default;

    virtual QCoro::Task<> init() = 0;
    virtual QCoro::Task<> show(QString title, QString body, bool isSound) = 0;
    virtual QCoro::Task<> clear() = 0;
    virtual QCoro::Task<> requestPermissions() = 0;

    // The process's one notifier of the running platform.
    static Notifier &create();
};
