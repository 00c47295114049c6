/*
 * Answers two kinds of look-up from tables the test fills, keyed by number or client id. A look-up
 * logs its key, waits out any delay, then throws the stored failure or returns the stored entry.
 * Both kinds share the delays and failures tables, so equal keys affect both.
 */
#pragma once

#include "api_exception.h"
#include "crm/vantrel_info_lookup.h"
#include "error_response.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <QStringList>
#include <chrono>

// A look-up whose answers and their delays the test sets per number or client id.
class FakeVantrelInfoLookup final : public VantrelInfoLookup
{
public:
    QCoro::Task<CRMCallData> getCallerDataFromCRM(QString number, std::optional<QString>,
                                                  std::optional<QString>,
                                                  std::optional<QString>) override
    {
        asked << number;
        // Without a delay the answer comes without suspending; a positive one needs a running
        // event loop.
        const int delay = delays.value(number, 0);
        if (delay > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
        // Checked after the wait, so a failure added meanwhile counts, and it wins over a stored
        // caller.
        if (failures.contains(number))
            throw ErrorResponse(failures.value(number));
        // An unknown number gives default data, not an error.
        CRMCallData copy = callers.value(number);
        co_return copy;
    }
    QCoro::Task<VantrelInfo> getTPXVantrelInfo(QString clientId) override
    {
        insightAsked << clientId;
        const int delay = delays.value(clientId, 0);
        if (delay > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
        if (failures.contains(clientId))
            throw ErrorResponse(failures.value(clientId));
        VantrelInfo copy = visitors.value(clientId);
        co_return copy;
    }
    VantrelSettings getVantrelSettings() const override { return settings; }

    QHash<QString, CRMCallData> callers;
    QHash<QString, VantrelInfo> visitors;
    QHash<QString, int> delays;
    QHash<QString, QString> failures;
    VantrelSettings settings;
    QStringList asked;
    QStringList insightAsked;
};

inline CRMCallData crmPerson(const QString &first, const QString &last, qint64 id = 7)
{
    CRMCallData data;
    data.id = id;
    data.firstName = first;
    data.lastName = last;
    return data;
}
