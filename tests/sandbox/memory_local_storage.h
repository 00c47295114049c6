#pragma once

#include "storage/local_storage.h"

#include <QHash>

// The local storage in memory: what the stores over it need, without a file or a keychain.
class MemoryLocalStorage final : public LocalStorage
{
public:
    QCoro::Task<> init() override { co_return; }
    std::optional<Map> get(const QString &key) override
    {
        const auto it = m_entries.constFind(key);
        return it == m_entries.constEnd() ? std::nullopt : std::optional<Map>(*it);
    }
    QCoro::Task<> set(QString key, Map value) override
    {
        m_entries.insert(key, std::move(value));
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        m_entries.remove(key);
        co_return;
    }

private:
    QHash<QString, Map> m_entries;
};
