/*
 * Reads the fields that both kinds of call record share and derives the texts to show from them.
 * readCommon fills the raw fields once; after that the getters compute on demand and store
 * nothing. The raw type decides the direction, the direction picks the other party's number, and
 * that number feeds both the cleared and the formatted form.
 */
#include "call_history/call_abstract.h"

#include "helpers/transformer_helper.h"
#include "json/json_fields.h"

#include <QDateTime>

QString CallAbstract::optionalText(const nlohmann::ordered_json &json, const char *key)
{
    const nlohmann::ordered_json *value = jsonfields::find(json, key);
    if (!value)
        return {};
    // A string is returned as its plain text; dumped like the other kinds, it would come back in
    // JSON quotes.
    if (value->is_string())
        return jsonfields::toQString(value->get_ref<const std::string &>());
    return QString::fromStdString(jsonfields::dump(*value));
}

void CallAbstract::readCommon(CallAbstract &call, const nlohmann::ordered_json &json,
                              const char *callerKey)
{
    jsonfields::requireObject(json, "a call record");
    call.clientId = optionalText(json, "client_id");
    call.calldate = jsonfields::requireString(json, "calldate");
    call.caller = optionalText(json, callerKey);
    call.dst = optionalText(json, "dst");
    call.callType = optionalText(json, "call_type");
    call.disposition = optionalText(json, "disposition");
    call.clientName = optionalText(json, "client_name");
}

QString CallAbstract::getCallType() const
{
    if (callType == u"in" || callType == u"transitin")
        return QStringLiteral("incoming");
    if (callType == u"out" || callType == u"transitout")
        return QStringLiteral("outgoing");
    if (callType == u"callback")
        return QStringLiteral("callback");
    return QStringLiteral("internal");
}

QString CallAbstract::getCallerNumber() const
{
    return getCallType() == u"outgoing" ? dst : caller;
}

QString CallAbstract::getClearedPhoneNumber() const
{
    return TransformerHelper::clearedPhoneNumber(getCallerNumber());
}

QString CallAbstract::getFormattedCallerNumber() const
{
    return TransformerHelper::prettyDirectionTransformer(getCallerNumber());
}

QString CallAbstract::getCallTime() const
{
    return getCallTime(QDate::currentDate());
}

QString CallAbstract::getCallTime(const QDate &today) const
{
    // The service writes "YYYY-MM-DD HH:MM:SS"; an ISO form with a T, fractions or a zone is read
    // as well, a zone converted to local time.
    QString iso = calldate.trimmed();
    // The date "YYYY-MM-DD" fills indexes 0 to 9, so the separator sits at index 10; the size is
    // tested first because a shorter text has no such character.
    if (iso.size() > 10 && iso[10] == u' ')
        iso[10] = u'T';
    const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return calldate;
    const QDateTime local = parsed.toLocalTime();
    // The day is compared after the shift to local time: 23:30 UTC is 02:30 on the next day at
    // UTC+3, and it is that next day that has to match today.
    if (local.date() == today)
        return local.toString(QStringLiteral("HH:mm"));
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

bool CallAbstract::operator==(const CallAbstract &other) const
{
    return clientId == other.clientId && calldate == other.calldate && caller == other.caller
           && dst == other.dst && callType == other.callType && disposition == other.disposition
           && clientName == other.clientName;
}
