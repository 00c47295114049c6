/*
 * Keeps each Map under its key in a std::map that lives as long as the object. The coroutines
 * never suspend, so a change is visible to get once the call to set or remove returns.
 */
#pragma once

#include "storage/local_storage.h"

#include <map>

// The local storage in memory.
class MemoryStorage final : public LocalStorage
{
public:
    QCoro::Task<> init() override { co_return; }
    std::optional<Map> get(const QString &key) override
    {
        const auto it = m_map.find(key);
        return it == m_map.end() ? std::nullopt : std::optional<Map>(it->second);
    }
    QCoro::Task<> set(QString key, Map value) override
    {
        m_map[key] = std::move(value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        m_map.erase(key);
        co_return;
    }

private:
    std::map<QString, Map> m_map;
};
