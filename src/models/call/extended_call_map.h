#pragma once

#include "call/extended_call.h"

#include <QString>
#include <memory>
#include <vector>

// Call records by call id, in insertion order ("the first remaining call" and the look-ups by
// number depend on that order). Replacing a record under a known id keeps its place.
class ExtendedCallMap
{
public:
    using Record = std::shared_ptr<ExtendedCall>;

    [[nodiscard]] Record get(const QString &id) const;
    [[nodiscard]] bool contains(const QString &id) const { return bool(get(id)); }
    void insert(const QString &id, Record record);
    void remove(const QString &id);
    void clear() { m_entries.clear(); }
    [[nodiscard]] int size() const { return int(m_entries.size()); }
    [[nodiscard]] bool isEmpty() const { return m_entries.empty(); }
    [[nodiscard]] QStringList keys() const;
    [[nodiscard]] std::vector<Record> values() const;
    [[nodiscard]] Record first() const
    {
        return m_entries.empty() ? nullptr : m_entries.front().second;
    }

private:
    std::vector<std::pair<QString, Record>> m_entries;
};
