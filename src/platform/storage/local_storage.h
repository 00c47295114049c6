#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// The one key-value store of the process: JSON maps under text keys. Reads answer at once from
// memory and already see writes that were not awaited. After init() no operation throws: failures
// are logged at error level and swallowed.
class LocalStorage
{
public:
    using Map = nlohmann::ordered_json;

    virtual ~LocalStorage() = default;

    // Opens the store; called once, before any other operation. A second call fails.
    virtual QCoro::Task<> init() = 0;
    // The map stored under key; nothing when there is none or it cannot be read.
    virtual std::optional<Map> get(const QString &key) = 0;
    // Stores the map (a JSON object) under key.
    virtual QCoro::Task<> set(QString key, Map value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};
