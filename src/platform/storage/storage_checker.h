#pragma once

#include "storage/preferences_store.h"

#include <QCoro/QCoroTask>
#include <QString>

// Makes sure the preferences store opens before the local storage is created: a file that is not
// valid JSON is deleted (logged), so the store starts empty; any other failure goes to the caller.
class StorageChecker final
{
public:
    static QCoro::Task<> ensureInitialized(QString path = PreferencesStore::defaultPath());
};
