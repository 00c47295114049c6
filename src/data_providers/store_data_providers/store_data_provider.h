#pragma once

#include "storage/local_storage.h"

#include <QString>
#include <memory>

// Base of the stores over the one local storage. Their reads answer at once and give nothing for
// a missing or unreadable entry; their writes hand the map to the storage and do not wait for the
// disk (a read right after already sees the change).
class StoreDataProvider
{
public:
    explicit StoreDataProvider(std::shared_ptr<LocalStorage> localStorage);
    virtual ~StoreDataProvider() = default;

protected:
    // Stores value under key without waiting; the storage logs its own failures.
    void store(const QString &key, LocalStorage::Map value, const QString &where);

    std::shared_ptr<LocalStorage> localStorage;
};
