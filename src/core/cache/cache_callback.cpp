#include "cache_callback.h"

quint64 nextCacheCallbackId()
{
    // One thread uses the caches (the event loop's), so a plain counter is enough.
    static quint64 last = 0;
    return ++last;
}
