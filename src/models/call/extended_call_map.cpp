/*
 * Keeps call records in a vector of pairs and finds them by scanning, which preserves insertion
 * order at a cost that grows with the number of calls. Lists handed out are copies, but their
 * record pointers still lead to the shared records.
 */
#include "call/extended_call_map.h"

#include <algorithm>

ExtendedCallMap::Record ExtendedCallMap::get(const QString &id) const
{
    for (const auto &[key, record] : m_entries)
        if (key == id)
            return record;
    return nullptr;
}

void ExtendedCallMap::insert(const QString &id, Record record)
{
    for (auto &[key, value] : m_entries)
        if (key == id) {
            // Overwriting in place keeps the entry's position and each id unique, which get()
            // relies on by stopping at the first match.
            value = std::move(record);
            return;
        }
    m_entries.emplace_back(id, std::move(record));
}

void ExtendedCallMap::remove(const QString &id)
{
    std::erase_if(m_entries, [&](const auto &entry) { return entry.first == id; });
}

QStringList ExtendedCallMap::keys() const
{
    QStringList out;
    for (const auto &entry : m_entries)
        out.append(entry.first);
    return out;
}

std::vector<ExtendedCallMap::Record> ExtendedCallMap::values() const
{
    std::vector<Record> out;
    for (const auto &entry : m_entries)
        out.push_back(entry.second);
    return out;
}
