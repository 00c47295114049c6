#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// The visitor-insight summary of one web-site visitor (known by the client id the site's tracking
// gives it) and its parts. Every reader throws JsonTypeError for a missing required member or a
// member of another type; texts with a default read missing or null as empty, counters as 0.

// One of the most visited pages.
struct PageView
{
    qint64 count = 0;
    qint64 lastIner = 0; // last visit, Unix seconds
    QString path;        // host and path, no scheme
    qint64 time = 0;     // seconds on the page
    QString title;

    static PageView fromJson(const nlohmann::ordered_json &json);
    bool operator==(const PageView &) const = default;
};

// One event of a visit: a page view or a call.
struct SessionData
{
    QString callee;
    QString caller;
    qint64 date = 0; // Unix seconds
    qint64 duration = -1;
    QString status;
    QString title;
    qint64 time = -1;
    QString type; // "pageview" or "call"
    QString path;
    // The call's client-card report address (empty without a call id).
    QString link;

    // reports: the reports address, ending with "/".
    static SessionData fromJson(const nlohmann::ordered_json &json, const QString &projectId,
                                const QString &clientId, const QString &reports);
    // How long ago the event was, in words, as of nowSeconds (a clock behind the event: 0 s).
    [[nodiscard]] QString whenSessionStarted(qint64 nowSeconds) const;

    // Title, time and link are not compared.
    bool operator==(const SessionData &o) const
    {
        return callee == o.callee && caller == o.caller && date == o.date
               && duration == o.duration && status == o.status && type == o.type
               && path == o.path;
    }
};

struct SummarySession
{
    QString browser;
    qint64 dateOfSession = 0;
    QString device;
    QString geostation;
    QString operatingSystem;
    QString city;
    QString countryIso;

    static SummarySession fromJson(const nlohmann::ordered_json &json);
    bool operator==(const SummarySession &) const = default;
};

struct UTMSession
{
    QString campaign;
    QString content;
    QString medium;
    QString referral;
    QString source;
    QString term;

    static UTMSession fromJson(const nlohmann::ordered_json &json);
    bool operator==(const UTMSession &) const = default;
};

// One visit.
struct Session
{
    QList<SessionData> sessionData;
    SummarySession summarySession;
    UTMSession utmSession;

    static Session fromJson(const nlohmann::ordered_json &json, const QString &projectId,
                            const QString &clientId, const QString &reports);
    // The first page view of the visit.
    [[nodiscard]] std::optional<SessionData> getSessionDataByType() const;
    bool operator==(const Session &) const = default;
};

struct VantrelInfo
{
    QString device;
    QString browser;
    QString city;
    QString countryIso;
    QString source;
    QString medium;
    QString campaign;
    QString content;
    QString term;
    QString operatingSystem;
    qint64 countOfPagesViews = 0;
    qint64 totalCalls = 0;
    QString referral;
    QString geostation;
    qint64 sessionsForPeriod = 0;
    qint64 forPeriodCalls = 0;
    qint64 daysFromLastSession = 0;
    qint64 daysFromFirstSession = 0;
    QList<PageView> topPageviews;
    QList<Session> allSessions;

    static VantrelInfo fromJson(const nlohmann::ordered_json &json, const QString &projectId,
                                const QString &clientId, const QString &reports);
    // No list entry, every text empty and every counter 0.
    [[nodiscard]] bool isEmptyData() const;
    bool operator==(const VantrelInfo &) const = default;
};
