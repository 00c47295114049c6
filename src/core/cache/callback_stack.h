#pragma once

#include "cache/cache_callback.h"

#include <QList>
#include <algorithm>

// The update callbacks that readers of a MultiCallbackCache left for the next refresh.
template<typename T>
class CallbackStack
{
public:
    // Appends callback unless an equal one is there already. Callbacks whose owner is gone are
    // dropped first: they can never run again, and a new object at the old address must not be
    // mistaken for its dead predecessor.
    void push(CacheCallback<T> callback)
    {
        _list.removeIf([](const CacheCallback<T> &c) { return !c.isAlive(); });
        if (!_list.contains(callback))
            _list.append(std::move(callback));
    }
    // Removes and answers the last callback; a missing callback when the list is empty.
    CacheCallback<T> pop()
    {
        if (_list.isEmpty())
            return {};
        return _list.takeLast();
    }
    void clear() { _list.clear(); }

    [[nodiscard]] bool isEmpty() const { return _list.isEmpty(); }
    [[nodiscard]] bool isNotEmpty() const { return !_list.isEmpty(); }
    [[nodiscard]] qsizetype size() const { return _list.size(); }

private:
    QList<CacheCallback<T>> _list;
};
