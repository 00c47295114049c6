#include "storage_checker.h"

#include "logging/app_logs.h"
#include "storage/preferences_format_error.h"

#include <QFile>

QCoro::Task<> StorageChecker::ensureInitialized(QString path)
{
    appLogs->d(QStringLiteral("StorageChecker:ensureInitialized"));
    try {
        PreferencesStore::open(path);
        co_return;
    } catch (const PreferencesFormatError &error) {
        appLogs->e(QStringLiteral("StorageChecker:ensureInitialized"), LogError(error));
    }
    QFile file(path);
    if (file.exists() && !file.remove())
        throw StorageError(u"cannot delete the broken preferences file: " + file.errorString());
}
