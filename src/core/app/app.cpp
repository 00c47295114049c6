/*
 * Runs a service's start-up at most once at a time; a false result or an exception allows a retry.
 */
#include "app.h"

#include "logging/app_logs.h"
#include "type_name.h"

#include <QSysInfo>

QString App::className() const
{
    return classNameOf(*this);
}

QString App::currentPlatform()
{
    return QSysInfo::productType();
}

QCoro::Task<> App::ensureInitialized()
{
    if (!isPlatformCompliant()) {
        const QString name = className();
        appLogs->w(name + u": " + name + u" is not current platform (" + currentPlatform()
                   + u") compliant");
        co_return;
    }
    if (m_initialized || m_initializing)
        co_return;
    m_initializing = true;
    try {
        m_initialized = co_await initialization();
    } catch (...) {
        // Cleared before rethrowing; left set, it would make every later call return early without
        // initialising.
        m_initializing = false;
        throw;
    }
    m_initializing = false;
}
