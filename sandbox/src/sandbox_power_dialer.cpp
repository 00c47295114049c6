/*
 * Plays a power dialer over per-staff queues of rows: a row request takes the front row of its
 * queue, and control commands replace, reset, list or stall those queues. install creates one
 * shared object and binds it into the handlers; after that the row routes lead to nextRow and the
 * control paths to control. Both work on m_queues, m_stalled and m_held, so a command changes what
 * the next row request sees. Event frames take a separate path, through signedInLine to the
 * account's channel, and leave the queues alone.
 */
#include "sandbox_power_dialer.h"

#include "sandbox_api.h"
#include "sandbox_events.h"
#include "sandbox_json.h"

#include <QFile>
#include <QLoggingCategory>
#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcSandboxPowerDialer, "tpx.sandbox.powerdialer", QtInfoMsg)

namespace {
using Json = nlohmann::ordered_json;
using sandbox_json::sameText;
using sandbox_json::text;

const char *const kEvents[] = {"staffWasAddedToPowerDialer", "staffWasRemovedFromPowerDialer",
                               "powerDialerHasNewNumbers"};

SandboxHttpResponse refusal(int status, const char *message)
{
    return SandboxHttpResponse::json(Json{{"message", message}}, status);
}

// A malformed body comes back as a discarded value without an exception, so the caller must test
// is_object before using it.
Json parsedBody(const SandboxHttpRequest &request)
{
    if (request.body.isEmpty())
        return Json::object();
    return Json::parse(request.body.constData(), request.body.constData() + request.body.size(),
                       nullptr, false);
}

Json seededQueues()
{
    // A missing or malformed resource gives {}, and reset then leaves no queues.
    QFile file(QStringLiteral(":/sandbox/power_dialer.json"));
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    const QByteArray bytes = file.readAll();
    Json seed = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    return seed.is_object() ? seed : Json::object();
}
} // namespace

void SandboxPowerDialer::install(SandboxApi &api, SandboxEvents &events)
{
    // The handlers below each copy this pointer, so the dialer lives as long as one of them does.
    const auto dialer = std::make_shared<SandboxPowerDialer>(api, events);
    for (const SandboxSeed::User &user : api.seed().users())
        for (const Json &account : user.accounts) {
            // Accounts without a positive staff id get no route. The id is bound into the handler,
            // so nextRow need not parse it from the path.
            const qint64 staffId = account.value("staffId", qint64(0));
            if (staffId <= 0)
                continue;
            api.registerRoute("GET",
                              u"/power-dialer/campaign-rows/staffs/" + QString::number(staffId),
                              [dialer, staffId](const SandboxHttpRequest &r) {
                                  return dialer->nextRow(staffId, r);
                              });
        }
    // Two verbs by five paths make ten registrations for one handler; control picks the valid
    // pairs and answers 404 for the others, such as GET on /control/power-dialer/reset.
    for (const char *verb : {"GET", "POST"})
        for (const char *path : {"/control/power-dialer", "/control/power-dialer/queue",
                                 "/control/power-dialer/reset", "/control/power-dialer/frame",
                                 "/control/power-dialer/stall"})
            api.registerControl(verb, QString::fromLatin1(path),
                                [dialer](const SandboxHttpRequest &r) { return dialer->control(r); });
}

SandboxPowerDialer::SandboxPowerDialer(SandboxApi &api, SandboxEvents &events)
    : m_api(api)
    , m_events(events)
{
    reset();
}

// Drops the queues and the hand-out record but touches neither the stall nor the held requests. A
// staff id seeded twice keeps its later rows, as insert replaces.
void SandboxPowerDialer::reset()
{
    m_queues.clear();
    m_handedOut = Json::array();
    const Json seed = seededQueues();
    for (const Json &staff : seed.value("staffs", Json::array())) {
        QList<Json> rows;
        for (const Json &row : staff.value("rows", Json::array()))
            rows << row;
        m_queues.insert(staff.value("staffId", qint64(0)), rows);
    }
}

const SandboxPowerDialer::Json *SandboxPowerDialer::accountOfStaff(qint64 staffId) const
{
    for (const SandboxSeed::User &user : m_api.seed().users())
        for (const Json &account : user.accounts)
            if (account.value("staffId", qint64(0)) == staffId)
                return &account;
    return nullptr;
}

// Checks the credentials, then holds the request or takes a row. It runs a second time for a held
// request once the stall ends, so the checks are repeated then.
SandboxHttpResponse SandboxPowerDialer::nextRow(qint64 staffId, const SandboxHttpRequest &request)
{
    // The gateway: the key and the project must be the staff's own.
    const Json *account = accountOfStaff(staffId);
    const QString key = QString::fromUtf8(request.header("auth-key"));
    if (key.isEmpty())
        return refusal(401, "No API key found in request");
    // The null test comes first and also protects the account access in the project check below.
    if (!account || !sameText(key, text(account->value("kongAuthKey", Json()))))
        return refusal(401, "Invalid authentication credentials");
    if (request.header("x-project-id") != QByteArray::number(account->value("id", qint64(-1))))
        return refusal(403, "Access denied");

    // Placed after the credential checks, so a refused request is answered at once even during a
    // stall.
    if (m_stalled) {
        SandboxHttpResponse held;
        // Nothing leaves the queue while a request is held: the row is picked on release, from the
        // queue as it is then. The request is captured by value because the reference need not
        // outlast this call.
        held.later = [this, staffId, request](SandboxHttpResponse::Reply reply) {
            m_held << [this, staffId, request, reply] { reply(nextRow(staffId, request)); };
        };
        qCInfo(lcSandboxPowerDialer) << "campaign row request of staff" << staffId << "held";
        return held;
    }

    // operator[] adds an empty queue for a staff id that has none, so that id then shows up in the
    // queue listing.
    QList<Json> &queue = m_queues[staffId];
    Json body = Json::object();
    if (queue.isEmpty()) {
        // No row for the person: the service answers without one.
        body["isLastNumber"] = true;
        qCInfo(lcSandboxPowerDialer) << "no campaign row left for staff" << staffId;
        return SandboxHttpResponse::json(body);
    }
    const Json row = queue.takeFirst();
    Json campaignRow = Json::object();
    campaignRow["id"] = row.value("id", Json());
    campaignRow["phone_number"] = row.value("phone_number", Json());
    campaignRow["fio"] = row.value("fio", Json(""));
    body["campaignRow"] = std::move(campaignRow);
    // Read after takeFirst, so it tells whether this row was the last: with two rows queued the
    // answers say false, then true, and a third request gets true without a row.
    body["isLastNumber"] = queue.isEmpty();
    m_handedOut.push_back(Json{{"staffId", staffId}, {"row", row}});
    qCInfo(lcSandboxPowerDialer).noquote()
        << "campaign row" << QString::fromStdString(row.value("id", Json()).dump()) << "to staff"
        << staffId << "(" << queue.size() << "left)";
    return SandboxHttpResponse::json(body);
}

std::pair<QString, qint64> SandboxPowerDialer::signedInLine() const
{
    const QList<SandboxHttpRequest> asked
        = m_api.requestsFor(QStringLiteral("tpxApplicationAuthSips"));
    QString sip;
    // From the end of the list, the first request with a usable login decides; without one, sip
    // stays empty and the first login of an enabled account is taken below.
    for (auto it = asked.crbegin(); it != asked.crend() && sip.isEmpty(); ++it) {
        const Json envelope = Json::parse(it->body.constData(),
                                          it->body.constData() + it->body.size(), nullptr, false);
        if (envelope.is_object() && envelope.contains("params") && envelope["params"].is_object()) {
            const Json sips = envelope["params"].value("sips", Json());
            if (sips.is_array() && !sips.empty() && sips[0].is_string())
                sip = text(sips[0]);
        }
    }
    for (const SandboxSeed::User &user : m_api.seed().users())
        for (const Json &account : user.accounts) {
            if (!account.value("tpxProductEnabled", false))
                continue;
            for (const Json &s : account.value("sipForTpx", Json::array()))
                if (!text(s).isEmpty() && (sip.isEmpty() || text(s) == sip))
                    return {text(s), account.value("id", qint64(0))};
        }
    return {sip, 0};
}

SandboxHttpResponse SandboxPowerDialer::control(const SandboxHttpRequest &request)
{
    const Json body = parsedBody(request);
    if (!body.is_object())
        return SandboxHttpResponse::json(Json{{"error", "the body must be a JSON object"}}, 400);
    const QString &path = request.path;
    if (request.method == "GET" && path == u"/control/power-dialer") {
        Json queues = Json::array();
        for (auto it = m_queues.cbegin(); it != m_queues.cend(); ++it) {
            Json rows = Json::array();
            for (const Json &row : it.value())
                rows.push_back(row);
            queues.push_back(Json{{"staffId", it.key()}, {"rows", rows}});
        }
        return SandboxHttpResponse::json(Json{{"queues", queues}, {"handedOut", m_handedOut}});
    }
    if (request.method == "POST" && path == u"/control/power-dialer/reset") {
        reset();
        return SandboxHttpResponse::json(Json{{"ok", true}});
    }
    if (request.method == "POST" && path == u"/control/power-dialer/queue") {
        const Json rows = body.value("rows", Json());
        // The rows themselves are not checked; nextRow fills a missing id or phone_number with
        // null and a missing fio with an empty string.
        if (!body.value("staffId", Json()).is_number_integer() || !rows.is_array())
            return SandboxHttpResponse::json(Json{{"error", "staffId and rows are required"}}, 400);
        QList<Json> queue;
        for (const Json &row : rows)
            queue << row;
        m_queues.insert(body["staffId"].get<qint64>(), queue);
        return SandboxHttpResponse::json(Json{{"ok", true}, {"rows", queue.size()}});
    }
    if (request.method == "POST" && path == u"/control/power-dialer/stall") {
        const Json stall = body.value("stall", Json());
        if (!stall.is_boolean())
            return SandboxHttpResponse::json(Json{{"error", "stall must be true or false"}}, 400);
        // Cleared before the release loop, or nextRow would hold the same requests again.
        m_stalled = stall.get<bool>();
        const qsizetype held = m_held.size();
        // The list is swapped out first, so a request held anew while the answers run goes into a
        // fresh list rather than the one being walked.
        if (!m_stalled)
            for (const auto &answer : std::exchange(m_held, {}))
                answer();
        return SandboxHttpResponse::json(Json{{"ok", true}, {"released", m_stalled ? 0 : held}});
    }
    if (request.method == "POST" && path == u"/control/power-dialer/frame") {
        const QString event = text(body.value("event", Json()));
        bool known = false;
        for (const char *name : kEvents)
            known = known || event == QLatin1String(name);
        if (!known)
            return SandboxHttpResponse::json(Json{{"error", "unknown power-dialer event"}}, 400);
        auto [sip, account] = signedInLine();
        // The login and the account are overridden separately: naming one leaves the other at its
        // default.
        if (body.contains("sipname"))
            sip = text(body["sipname"]);
        if (body.contains("account") && body["account"].is_number_integer())
            account = body["account"].get<qint64>();
        if (account <= 0)
            return SandboxHttpResponse::json(Json{{"error", "no account to tell"}}, 400);
        const Json frame = {{"eventid", event.toStdString()}, {"sipname", sip.toStdString()}};
        const int delivered
            = m_events.push(QString::number(account), QString::fromStdString(frame.dump()));
        return SandboxHttpResponse::json(Json{{"delivered", delivered}, {"frame", frame}});
    }
    return SandboxHttpResponse::json(Json{{"error", "unknown control request"}}, 404);
}
