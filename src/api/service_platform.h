#pragma once

#include <QString>

// The running platform as requests name it to the service: "windows" or "linux".
inline QString servicePlatformName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}
