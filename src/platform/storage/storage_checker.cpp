/*
 * Tries the preferences file once by opening it: a format error is logged, the file is renamed and
 * its new path is returned; a StorageError from the opening passes to the caller.
 */
#include "storage_checker.h"

#include "logging/app_logs.h"
#include "storage/preferences_format_error.h"

#include <QDateTime>
#include <QFile>

QCoro::Task<std::optional<QString>> StorageChecker::ensureInitialized(QString path)
{
    appLogs->d(QStringLiteral("StorageChecker:ensureInitialized"));
    try {
        // The returned pointer is dropped at once, since only the loading matters here.
        PreferencesStore::open(path);
        co_return std::nullopt;
    } catch (const PreferencesFormatError &error) {
        appLogs->e(QStringLiteral("StorageChecker:ensureInitialized"), LogError(error));
    }
    const QString aside
        = path + u".damaged-" + QDateTime::currentDateTimeUtc().toString(u"yyyyMMddHHmmss");
    QFile file(path);
    // QFile::rename does not overwrite an existing target, so a file set aside in the same second
    // stays and this throws.
    if (!file.rename(aside))
        throw StorageError(u"cannot move the damaged preferences file aside: "
                           + file.errorString());
    co_return aside;
}
