/*
 * Makes chosen JSON-RPC answers of the service selectable at run time. The constructor replaces
 * seeded "/kmo" handlers with wrappers that run the seeded one and then adjust its result from the
 * member variables. handle() changes those variables, so a selection takes effect on the next
 * request without registering anything again. Dialog selections go on to the messenger, and pushed
 * frames go to the event channels. The seeded methods must be registered before this object is
 * built, and the object must outlive the use of the wrappers, which hold its address.
 */
#include "sandbox_core.h"

#include "sandbox_api.h"
#include "sandbox_events.h"
#include "sandbox_json.h"
#include "sandbox_messenger.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSandboxCore, "tpx.sandbox.core", QtInfoMsg)

namespace {

using Json = nlohmann::ordered_json;
using sandbox_json::text;

const QString kPrefix = QStringLiteral("/control/core");

// A dialog of the manager's list; direction 1 is the client, 0 the manager.
Json dialog(int index, int direction)
{
    // The identifiers come from the index: dialog 3 is "d3" with chat "c3", user "Client 3" and
    // googleClientId "GA1.2.3", so indexes must differ within a list.
    const std::string n = std::to_string(index);
    Json d = Json::object();
    d["id"] = "d" + n;
    d["external_chat_id"] = "c" + n;
    d["userName"] = "Client " + n;
    d["integrationName"] = "telegram";
    d["googleClientId"] = "GA1.2." + n;
    d["fio"] = "";
    d["phone"] = "";
    d["lastMessage"] = direction == 0 ? "We will call you back" : "Hello, is anyone there?";
    d["direction"] = direction;
    return d;
}

SandboxHttpResponse ok()
{
    return SandboxHttpResponse::json(Json{{"ok", true}});
}

SandboxHttpResponse badRequest(const char *message)
{
    return SandboxHttpResponse::json(Json{{"error", message}}, 400);
}

} // namespace

SandboxCore::SandboxCore(SandboxApi &api) : m_api(api)
{
    // The seeded answers stay the judges of a well-formed request; the selection replaces only
    // the result of one that passed.
    const QString kmo = QStringLiteral("/kmo");
    const auto wrap = [this, kmo](const char *method, auto change) {
        const QString name = QString::fromLatin1(method);
        // The seeded handler is copied before the name is registered again; looked up inside the
        // wrapper, it would be the wrapper itself and recurse without end.
        const SandboxApi::RpcHandler seeded = m_api.method(kmo, name);
        m_api.registerMethod(kmo, name, [seeded, change](const Json &e) {
            SandboxHttpResponse response = seeded(e);
            Json body = Json::parse(response.body.constData(),
                                    response.body.constData() + response.body.size(), nullptr,
                                    false);
            // An error status, a body that does not parse and an RPC error without a result go
            // back unchanged, so change() can count on an object with a result.
            if (response.status != 200 || !body.is_object() || !body.contains("result"))
                return response;
            return change(std::move(body));
        });
    };
    wrap("checkVersion", [this](Json body) {
        if (m_severity != u"none")
            body["result"] = Json{{"severity", m_severity.toStdString()}};
        return SandboxHttpResponse::json(body);
    });
    wrap("checkProjectStatusAndIsKmoEnabled", [this](Json body) {
        // A request that the seeded handler refused does not get here, so the 503 replaces only a
        // success. While the selection is still "seeded", no branch applies and the seeded result
        // goes back.
        if (m_project == u"fail")
            return SandboxHttpResponse::text(503, "project status is not available");
        if (m_project == u"active")
            body["result"] = Json{{"newBilling", true},
                                  {"kmoProductEnabled", true},
                                  {"projectStatus", "active"},
                                  {"isKmoEnabled", true}};
        else if (m_project == u"inactive")
            body["result"] = Json{{"newBilling", true},
                                  {"kmoProductEnabled", true},
                                  {"projectStatus", "archive"}};
        return SandboxHttpResponse::json(body);
    });
    wrap("saveSettings", [this](Json body) {
        body["result"] = m_settingsAccepted;
        return SandboxHttpResponse::json(body);
    });
    // A wrapper round a missing method would make it look registered and then call an empty
    // handler, so this one is wrapped only if the api has it.
    if (m_api.method(kmo, QStringLiteral("setTellafonCallStatisticsRedis")))
        wrap("setTellafonCallStatisticsRedis", [this](Json body) {
            if (!m_statisticsOk)
                body["result"] = "NOT SAVED";
            return SandboxHttpResponse::json(body);
        });
}

bool SandboxCore::handles(const QString &path)
{
    // The slash is part of the test so that a path such as "/control/corex" is not claimed.
    return path == kPrefix || path.startsWith(kPrefix + u'/');
}

nlohmann::ordered_json SandboxCore::selections() const
{
    // queue and opened are read back from the messenger, which holds the dialogs; until
    // setMessenger() is called they show as 0 and an empty list.
    return Json{{"queue", m_messenger ? m_messenger->queueSize() : 0},
                {"opened", m_messenger ? m_messenger->openedOf(QStringLiteral("mgr-77"))
                                       : Json::array()},
                {"dialogsFail", m_dialogsFail},
                {"severity", m_severity.toStdString()},
                {"project", m_project.toStdString()},
                {"statisticsOk", m_statisticsOk},
                {"settingsAccepted", m_settingsAccepted}};
}

SandboxHttpResponse SandboxCore::handle(const SandboxHttpRequest &request, SandboxEvents &events)
{
    const QString action = request.path.mid(kPrefix.size());
    if (request.method == "GET" && action.isEmpty())
        return SandboxHttpResponse::json(selections());
    if (request.method != "POST")
        return SandboxHttpResponse::json(Json{{"error", "unknown control request"}}, 404);
    const Json body = request.body.isEmpty()
                          ? Json::object()
                          : Json::parse(request.body.constData(),
                                        request.body.constData() + request.body.size(), nullptr,
                                        false);
    if (!body.is_object())
        return badRequest("the body must be a JSON object");

    if (action == u"/dialogs") {
        // fail is read on each call with false as the default, so {"queue": 5} also ends an
        // earlier failure.
        m_dialogsFail = body.value("fail", false);
        // -1 and a null opened are passed on when the body does not name them; -1 cannot be a
        // requested queue, whose range is 0 to 1000.
        int queue = -1;
        Json opened;
        if (body.contains("queue")) {
            if (!body["queue"].is_number_integer())
                return badRequest("queue must be an integer");
            queue = body["queue"].get<int>();
            if (queue < 0 || queue > 1000)
                return badRequest("queue must be 0 to 1000");
        }
        if (body.contains("opened")) {
            if (!body["opened"].is_array())
                return badRequest("opened must be a list");
            opened = body["opened"];
        } else if (body.contains("fromClient") || body.contains("fromManager")) {
            const int fromClient = body.value("fromClient", 0);
            const int fromManager = body.value("fromManager", 0);
            if (fromClient < 0 || fromManager < 0 || fromClient + fromManager > 1000)
                return badRequest("fromClient and fromManager must be 0 to 1000");
            opened = Json::array();
            // The client's dialogs come first: fromClient 2 and fromManager 1 give d1 and d2 with
            // direction 1 and d3 with direction 0.
            for (int i = 0; i < fromClient + fromManager; ++i)
                opened.push_back(dialog(i + 1, i < fromClient ? 1 : 0));
        }
        if (m_messenger) {
            m_messenger->setCountsFail(m_dialogsFail);
            m_messenger->replaceDialogs(queue, opened);
        }
        return ok();
    }
    if (action == u"/version") {
        const QString severity = text(body.value("severity", Json()));
        if (severity.isEmpty())
            return badRequest("severity is required");
        // Any text but an empty one is taken, known severity or not; "none" brings the seeded
        // answer back.
        m_severity = severity;
        return ok();
    }
    if (action == u"/project") {
        if (body.value("fail", false))
            m_project = QStringLiteral("fail");
        else if (body.contains("active") && body["active"].is_boolean())
            m_project = body["active"].get<bool>() ? QStringLiteral("active")
                                                   : QStringLiteral("inactive");
        else
            return badRequest("active (bool) or fail is required");
        return ok();
    }
    if (action == u"/statistics") {
        m_statisticsOk = body.value("ok", true);
        return ok();
    }
    if (action == u"/settings") {
        m_settingsAccepted = body.value("accept", true);
        return ok();
    }
    if (action == u"/push") {
        const QString eventId = text(body.value("eventid", Json()));
        QString channel = text(body.value("channel", Json()));
        // This holds for raw frames too: one without channel and eventid goes to "4242".
        if (channel.isEmpty())
            channel = eventId == u"message_from_nexa" ? QStringLiteral("mgr-77")
                                                       : QStringLiteral("4242");
        QString frame;
        if (body.contains("raw")) {
            frame = text(body["raw"]);
        } else {
            if (eventId.isEmpty())
                return badRequest("eventid is required");
            // ordered_json keeps insertion order, so eventid leads the frame. text may be any JSON
            // value and is left out altogether when the body has none.
            Json f = Json::object();
            f["eventid"] = eventId.toStdString();
            if (body.contains("text"))
                f["text"] = body["text"];
            frame = QString::fromStdString(f.dump());
        }
        qCInfo(lcSandboxCore).noquote() << "push" << eventId << "on" << channel;
        return SandboxHttpResponse::json(Json{{"delivered", events.push(channel, frame)}});
    }
    return SandboxHttpResponse::json(Json{{"error", "unknown control request"}}, 404);
}
