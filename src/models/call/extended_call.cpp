/*
 * Answers what is asked of a call record: the name to show, how long it has lasted, and whether it
 * is outgoing or held. Durations are worked out from callStart and the replaceable clock at each
 * request, so nothing here has to be updated as time passes. The hold state is read through to the
 * SIP call, not stored in the record.
 */
#include "call/extended_call.h"

#include "helpers/transformer_helper.h"
#include "i18n/translator.h"

#include <QDateTime>
#include <cmath>

std::function<qint64()> &ExtendedCall::clock()
{
    // Returned by reference, so assigning to clock() replaces the source for every record in the
    // process until it is set back.
    static std::function<qint64()> now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    return now;
}

QString ExtendedCall::getName(const QString &fallback) const
{
    QString name = fallback;
    // A clientName that is set wins over the CRM name even when it is empty; the fallback serves
    // only when neither exists.
    if (clientName)
        name = *clientName;
    else if (crmCallData && crmCallData->getClientName())
        name = *crmCallData->getClientName();
    return TransformerHelper::prettyDirectionTransformer(name);
}

qint64 ExtendedCall::durationSeconds() const
{
    if (callStart == 0)
        return 0;
    // Dividing as double keeps the fraction for rounding: 1499 ms gives 1 and 1500 ms gives 2.
    return qint64(std::llround(double(clock()() - callStart) / 1000.0));
}

QString ExtendedCall::duration() const
{
    return TransformerHelper::prettyDurationTransformer(durationSeconds());
}

bool ExtendedCall::isOutgoing() const
{
    // The status decides, not extendedType, so an outgoing call stops counting as outgoing once it
    // reaches progress.
    return extendedStatus == ExtendedCallStatuses::outgoing
           || extendedStatus == ExtendedCallStatuses::connecting;
}

bool ExtendedCall::isHold() const
{
    return sipState() == CallSipState::hold;
}

std::optional<CallSipState> ExtendedCall::sipState() const
{
    // Without a SIP call there is no state, and isHold() is then false.
    if (!call)
        return std::nullopt;
    return call->lastState();
}

QStringList ExtendedCall::getOrganizations(const QStringList &fallback) const
{
    if (crmCallData && !crmCallData->getOrganizationsNames().isEmpty())
        return crmCallData->getOrganizationsNames();
    return fallback;
}

QString ExtendedCall::getDurationText(const ExtendedCall *call)
{
    if (!call)
        return {};
    if (call->extendedStatus == ExtendedCallStatuses::progress
        || call->extendedStatus == ExtendedCallStatuses::ended)
        return call->duration();
    return i18n(QStringLiteral("Waiting")) + u" ... : " + call->duration();
}

QString ExtendedCall::toString() const
{
    // The leading :: is needed because this member hides the free toString overloads.
    return u"ExtendedCall(" + id + u", " + number + u", " + ::toString(extendedStatus) + u", "
           + ::toString(extendedType) + u")";
}
