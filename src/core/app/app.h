#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Base of the process-wide services. ensureInitialized() runs initialization() once the service
// suits the platform; a second caller during an initialisation returns at once without waiting.
class App
{
public:
    virtual ~App() = default;

    virtual bool isPlatformCompliant() { return true; }
    virtual QCoro::Task<bool> initialization() = 0;

    QCoro::Task<> ensureInitialized();

    [[nodiscard]] bool isInitialized() const { return m_initialized; }
    [[nodiscard]] bool isInitializing() const { return m_initializing; }
    // The running object's class name, for log lines.
    [[nodiscard]] QString className() const;

    // The text form of the platform this build runs on.
    static QString currentPlatform();

private:
    bool m_initialized = false;
    bool m_initializing = false;
};
