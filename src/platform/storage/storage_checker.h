#pragma once

#include "storage/preferences_store.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Makes sure the preferences store opens before the local storage is created. A file that is not
// a JSON object is never deleted: it is moved aside (logged), so the store starts empty and the
// file stays for a person to look at; the answer is where it went. A file that cannot be read
// (permissions, a folder in its place) throws StorageError: starting anew over it would sign the
// person out for a passing fault.
class StorageChecker final
{
public:
    static QCoro::Task<std::optional<QString>>
    ensureInitialized(QString path = PreferencesStore::defaultPath());
};
