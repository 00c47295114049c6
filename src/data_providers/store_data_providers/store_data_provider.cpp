/*
 * Passes each write to the shared storage as a detached task, so the caller continues without
 * awaiting its end.
 */
#include "store_data_provider.h"

#include "async/detach.h"

StoreDataProvider::StoreDataProvider(std::shared_ptr<LocalStorage> localStorage)
    : localStorage(std::move(localStorage))
{}

void StoreDataProvider::store(const QString &key, LocalStorage::Map value, const QString &where)
{
    detach(localStorage->set(key, std::move(value)), where);
}
