#pragma once

#include "call/crm_call_data.h"
#include "call/extended_call_statuses.h"
#include "call/extended_call_types.h"
#include "call/voip_call.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// One record per call, shared by every state that holds it and changed in place; records are
// compared by identity (hold them by shared_ptr and compare the pointers).
class ExtendedCall
{
public:
    ExtendedCallStatuses extendedStatus = ExtendedCallStatuses::init;
    ExtendedCallTypes extendedType = ExtendedCallTypes::outgoing;
    QString id;
    QString number;
    std::optional<QString> clientId;
    std::shared_ptr<VoIPCall> call;
    qint64 callStart = 0; // ms since the epoch; 0: not started
    std::optional<QString> clientName;
    std::optional<CRMCallData> crmCallData;

    // The clock the durations read (ms since the epoch); tests replace it.
    static std::function<qint64()> &clock();

    [[nodiscard]] QString getName(const QString &fallback) const;
    // Whole seconds since callStart, rounded half away from zero (0 when not started).
    [[nodiscard]] qint64 durationSeconds() const;
    [[nodiscard]] QString duration() const;
    [[nodiscard]] bool isOutgoing() const;
    [[nodiscard]] bool isIncoming() const
    {
        return extendedStatus == ExtendedCallStatuses::incoming;
    }
    [[nodiscard]] bool isHold() const;
    [[nodiscard]] bool isNotSpy() const { return extendedType != ExtendedCallTypes::deepLinkSpy; }
    [[nodiscard]] QStringList getOrganizations(const QStringList &fallback) const;
    // The SIP state of the user agent's last notification for this call.
    [[nodiscard]] std::optional<CallSipState> sipState() const;

    // The duration shown for a call: "" for none; the duration once answered or ended; otherwise
    // "Waiting ... : " and the duration.
    static QString getDurationText(const ExtendedCall *call);

    // For log lines: "ExtendedCall(id, number, status, type)".
    [[nodiscard]] QString toString() const;
};
