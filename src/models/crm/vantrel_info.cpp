/*
 * Turns the visitor-insight JSON into a tree: the summary holds the most visited pages and the
 * visits, and each visit holds its events. The project id, client id and reports address travel
 * unchanged down that tree because only the events use them, to build the link to a call's report.
 * Required members throw when missing, while optional ones get an empty text or the number passed
 * to intOr. A bad record at any depth aborts the whole read.
 */
#include "vantrel_info.h"

#include "i18n/translator.h"
#include "json/json_fields.h"
#include "json/json_type_error.h"

#include <QUrlQuery>
#include <cmath>

namespace {

using Json = nlohmann::ordered_json;
using namespace jsonfields;

QString textOr(const Json &json, const char *key)
{
    return stringOr(json, key, QString());
}

// A missing or null member gives fallback, but a member of another type still throws, so a
// malformed counter is not mistaken for the default.
qint64 intOr(const Json &json, const char *key, qint64 fallback)
{
    return find(json, key) ? requireInt(json, key) : fallback;
}

} // namespace

PageView PageView::fromJson(const Json &json)
{
    requireObject(json, "PageView");
    // The values fill the struct by position, so their order has to follow its declaration;
    // swapping two integers would compile and mix up the count and the times.
    return {requireInt(json, "count"), requireInt(json, "lastIner"), requireString(json, "path"),
            requireInt(json, "time"), requireString(json, "title")};
}

SessionData SessionData::fromJson(const Json &json, const QString &projectId,
                                  const QString &clientId, const QString &reports)
{
    requireObject(json, "SessionData");
    SessionData d;
    d.callee = textOr(json, "callee");
    d.caller = textOr(json, "caller");
    d.date = requireInt(json, "date");
    // The fallback -1 marks an absent duration, which keeps it apart from a real 0.
    d.duration = intOr(json, "duration", -1);
    d.status = textOr(json, "status");
    d.title = textOr(json, "title");
    d.time = intOr(json, "time", -1);
    d.type = requireString(json, "type");
    d.path = textOr(json, "path");
    if (json.contains("callId")) {
        // Values from outside are percent-encoded: they cannot add members to the address.
        const QString callId = textOr(json, "callId");
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("uniqueId"), QString::fromLatin1(QUrl::toPercentEncoding(callId)));
        query.addQueryItem(QStringLiteral("linkedId"), QString::fromLatin1(QUrl::toPercentEncoding(callId)));
        query.addQueryItem(QStringLiteral("clientId"), QString::fromLatin1(QUrl::toPercentEncoding(clientId)));
        // With project 7, client 5 and call 12 this appends
        // "call_log/7/client-card?uniqueId=12&linkedId=12&clientId=5" to reports. FullyEncoded
        // keeps the escapes in the query, so an "&" inside an id stays "%26".
        d.link = reports + u"call_log/" + QString::fromLatin1(QUrl::toPercentEncoding(projectId))
                 + u"/client-card?" + query.toString(QUrl::FullyEncoded);
    }
    return d;
}

QString SessionData::whenSessionStarted(qint64 nowSeconds) const
{
    const qint64 seconds = std::max<qint64>(nowSeconds - date, 0);
    // Each limit is exclusive and the tests run from the shortest span up: 90 s fails the first
    // and reads as less than an hour, while exactly 3600 s already reads as less than a day.
    if (seconds < 60)
        return i18n(QStringLiteral("Less than minute ago"));
    if (seconds < 3600)
        return i18n(QStringLiteral("Less than hour ago"));
    if (seconds < 86400)
        return i18n(QStringLiteral("Less than day ago"));
    if (seconds < 7 * 86400)
        return i18n(QStringLiteral("Less than week ago"));
    return i18n(QStringLiteral("More than week ago"));
}

SummarySession SummarySession::fromJson(const Json &json)
{
    requireObject(json, "SummarySession");
    SummarySession s;
    s.browser = textOr(json, "browser");
    s.dateOfSession = requireInt(json, "dateOfSession");
    s.device = textOr(json, "device");
    s.geostation = requireString(json, "geostation");
    s.operatingSystem = textOr(json, "operatingSystem");
    s.city = textOr(json, "city");
    s.countryIso = textOr(json, "countryIso");
    return s;
}

UTMSession UTMSession::fromJson(const Json &json)
{
    requireObject(json, "UTMSession");
    // All six are texts filled by position, so a swapped pair would compile and go unnoticed.
    return {requireString(json, "campaign"), requireString(json, "content"),
            requireString(json, "medium"),   requireString(json, "referral"),
            requireString(json, "source"),   requireString(json, "term")};
}

Session Session::fromJson(const Json &json, const QString &projectId, const QString &clientId,
                          const QString &reports)
{
    requireObject(json, "Session");
    Session s;
    for (const Json &event : requireList(json, "sessionData"))
        s.sessionData << SessionData::fromJson(event, projectId, clientId, reports);
    s.summarySession = SummarySession::fromJson(requireMember(json, "summarySession"));
    s.utmSession = UTMSession::fromJson(requireMember(json, "utmSession"));
    return s;
}

std::optional<SessionData> Session::getSessionDataByType() const
{
    // The first match in list order wins, whatever its date, and the caller gets a copy.
    for (const SessionData &event : sessionData)
        if (event.type == u"pageview")
            return event;
    return std::nullopt;
}

VantrelInfo VantrelInfo::fromJson(const Json &json, const QString &projectId,
                                  const QString &clientId, const QString &reports)
{
    requireObject(json, "VantrelInfo");
    VantrelInfo v;
    v.device = textOr(json, "device");
    v.browser = textOr(json, "browser");
    v.city = textOr(json, "city");
    v.countryIso = textOr(json, "countryIso");
    v.source = textOr(json, "source");
    v.medium = textOr(json, "medium");
    v.campaign = textOr(json, "campaign");
    v.content = textOr(json, "content");
    v.term = textOr(json, "term");
    v.operatingSystem = textOr(json, "operatingSystem");
    v.countOfPagesViews = intOr(json, "countOfPagesViews", 0);
    v.totalCalls = intOr(json, "totalCalls", 0);
    v.referral = textOr(json, "referral");
    v.geostation = textOr(json, "geostation");
    v.sessionsForPeriod = intOr(json, "sessionsForPeriod", 0);
    v.forPeriodCalls = intOr(json, "forPeriodCalls", 0);
    v.daysFromLastSession = intOr(json, "daysFromLastSession", 0);
    v.daysFromFirstSession = intOr(json, "daysFromFirstSession", 0);
    // An absent or null list leaves the default empty one; the check is needed because requireList
    // throws for both.
    if (find(json, "topPageviews"))
        for (const Json &page : requireList(json, "topPageviews"))
            v.topPageviews << PageView::fromJson(page);
    if (find(json, "allSessions"))
        for (const Json &session : requireList(json, "allSessions"))
            v.allSessions << Session::fromJson(session, projectId, clientId, reports);
    return v;
}

bool VantrelInfo::isEmptyData() const
{
    // The result read from an empty JSON object passes, since the fallbacks used in fromJson equal
    // the field defaults.
    return *this == VantrelInfo{};
}
