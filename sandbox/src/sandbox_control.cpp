/*
 * Answers the sandbox's control requests by turning each into calls on the running sandbox. The
 * server hands over a socket, an HTTP connection object wraps it, and each request comes back
 * through handle(). There the phone, core and messenger modules are asked first, by path, and
 * receive the request untouched. What is left has its body parsed once, is matched against the
 * built-in commands, then against routes registered with the api, and ends in a 404. The state
 * that commands change lives in the api, the events object and the sandbox, not here.
 */
#include "sandbox_control.h"

#include "sandbox.h"
#include "sandbox_api.h"
#include "sandbox_events.h"
#include "sandbox_http_connection.h"
#include "sandbox_core.h"
#include "sandbox_messenger.h"
#include "sandbox_phone_control.h"
#include "sandbox_tls_server.h"

namespace {
using Json = nlohmann::ordered_json;

SandboxHttpResponse badRequest(const char *reason)
{
    return SandboxHttpResponse::json(Json{{"error", reason}}, 400);
}

// A missing key and a value that is not a string both give an empty string, so callers need only
// one isEmpty() check.
QString text(const Json &body, const char *key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
}
} // namespace

SandboxControl::SandboxControl(Sandbox &sandbox, QObject *parent)
    : QObject(parent)
    , m_sandbox(sandbox)
    , m_server(new SandboxTlsServer(std::nullopt, this))
    , m_phone(new SandboxPhoneControl(sandbox, this))
{
    connect(m_server, &SandboxTlsServer::connectionReady, this, [this](QTcpSocket *socket) {
        new SandboxHttpConnection(
            socket, [this](const SandboxHttpRequest &r) { return handle(r); }, this);
    });
}

bool SandboxControl::start(quint16 port)
{
    return m_server->start(port);
}

quint16 SandboxControl::port() const
{
    return m_server->port();
}

SandboxHttpResponse SandboxControl::handle(const SandboxHttpRequest &request)
{
    const QByteArray &verb = request.method;
    const QString &path = request.path;
    // These modules take the raw request and must be asked before the JSON check below, which
    // could answer 400 in their place.
    if (SandboxPhoneControl::handles(path))
        return m_phone->handle(request);
    if (SandboxCore::handles(path))
        return m_sandbox.core().handle(request, m_sandbox.events());
    if (SandboxMessenger::handles(path))
        return m_sandbox.messenger().handle(request);
    // An empty body counts as {}, so commands without parameters need none. With exceptions off a
    // failed parse gives a discarded value, which is not an object; "{" and "[1]" therefore both
    // end in the 400 below, and the code further down can rely on an object.
    Json body = request.body.isEmpty()
                    ? Json::object()
                    : Json::parse(request.body.constData(),
                                  request.body.constData() + request.body.size(), nullptr, false);
    if (!body.is_object())
        return badRequest("the body must be a JSON object");
    SandboxApi &api = m_sandbox.api();
    SandboxEvents &events = m_sandbox.events();

    if (verb == "GET" && path == u"/control/status") {
        return SandboxHttpResponse::json(Json{{"https", m_sandbox.httpsPort()},
                                              {"events", m_sandbox.eventsPort()},
                                              {"control", m_sandbox.controlPort()},
                                              {"ca", m_sandbox.caPath().toStdString()}});
    }
    if (path == u"/control/requests") {
        if (verb == "DELETE") {
            api.clearRequests();
            return SandboxHttpResponse::json(Json{{"ok", true}});
        }
        const QString method = request.query.queryItemValue(QStringLiteral("method"));
        Json list = Json::array();
        for (const SandboxHttpRequest &r :
             method.isEmpty() ? api.requests() : api.requestsFor(method))
            list.push_back(r.toJson());
        return SandboxHttpResponse::json(list);
    }
    if (verb == "GET" && path == u"/control/state")
        return SandboxHttpResponse::json(api.state());
    if (verb == "POST" && path == u"/control/fault") {
        SandboxApi::Fault fault;
        const QString kind = text(body, "kind");
        if (kind == u"status")
            fault.kind = SandboxApi::Fault::Kind::Status;
        else if (kind == u"drop")
            fault.kind = SandboxApi::Fault::Kind::Drop;
        else if (kind == u"body")
            fault.kind = SandboxApi::Fault::Kind::Body;
        else
            return badRequest("kind must be status, drop or body");
        // A fault that names only its kind has an empty path, method and body, status 500 and
        // times 1.
        fault.path = text(body, "path");
        fault.method = text(body, "method");
        fault.status = body.value("status", 500);
        fault.body = text(body, "body").toUtf8();
        fault.times = body.value("times", 1);
        api.addFault(fault);
        return SandboxHttpResponse::json(Json{{"ok", true}});
    }
    if (verb == "POST" && path == u"/control/https") {
        if (body.contains("refuse"))
            m_sandbox.setHttpsRefusing(body.value("refuse", false));
        if (body.contains("stall"))
            m_sandbox.setHttpsStalling(body.value("stall", 0));
        return SandboxHttpResponse::json(Json{{"ok", true}});
    }
    if (verb == "DELETE" && path == u"/control/faults") {
        api.clearFaults();
        // The connection-level switches are set outside the api's fault list, so they are reset
        // one by one; a new switch must be added here or it would outlast the clearing.
        m_sandbox.setHttpsRefusing(false);
        m_sandbox.setHttpsStalling(0);
        events.setRefusing(false);
        events.setStalling(0);
        return SandboxHttpResponse::json(Json{{"ok", true}});
    }
    if (verb == "POST" && path == u"/control/answer") {
        const QString method = text(body, "method");
        // The test is for the key and not its value, so null, false or an empty string can be
        // scripted as the answer.
        if (method.isEmpty() || !body.contains("body"))
            return badRequest("method and body are required");
        api.setAnswer(method, body["body"]);
        return SandboxHttpResponse::json(Json{{"ok", true}});
    }
    if (verb == "DELETE" && path == u"/control/answers") {
        api.clearAnswers();
        return SandboxHttpResponse::json(Json{{"ok", true}});
    }
    if (verb == "GET" && path == u"/control/events") {
        Json channels = Json::array();
        for (const QString &c : events.channels())
            channels.push_back(Json{{"channel", c.toStdString()}, {"open", events.openCount(c)}});
        Json handshakes = Json::array();
        for (const SandboxEvents::Handshake &h : events.handshakes())
            handshakes.push_back(
                Json{{"channel", h.channel.toStdString()}, {"raw", h.raw.toStdString()}});
        return SandboxHttpResponse::json(Json{{"channels", channels}, {"handshakes", handshakes}});
    }
    if (verb == "POST" && path.startsWith(u"/control/events/")) {
        // Whatever follows the prefix is the action: "/control/events/push" gives "push". An
        // action that none of the tests match falls through to the registered routes and the 404.
        const QString action = path.mid(QStringLiteral("/control/events/").size());
        const QString channel = text(body, "channel");
        if (action == u"push") {
            QString frame = text(body, "text");
            // A frame wins over text when both are sent and is passed on as compact JSON, while
            // text goes out as it stands. {"frame": {}} becomes "{}" and so passes the emptiness
            // check.
            if (body.contains("frame"))
                frame = QString::fromStdString(body["frame"].dump());
            if (channel.isEmpty() || frame.isEmpty())
                return badRequest("channel and frame (or text) are required");
            return SandboxHttpResponse::json(Json{{"delivered", events.push(channel, frame)}});
        }
        if (action == u"drop")
            return SandboxHttpResponse::json(Json{{"dropped", events.drop(channel)}});
        if (action == u"close")
            return SandboxHttpResponse::json(Json{{"closed", events.close(channel)}});
        if (action == u"refuse") {
            events.setRefusing(body.value("refuse", false));
            return SandboxHttpResponse::json(Json{{"ok", true}});
        }
        if (action == u"stall") {
            events.setStalling(body.value("connections", 0));
            return SandboxHttpResponse::json(Json{{"ok", true}});
        }
    }
    // Registered routes come last, so they cannot replace a built-in command. The handler gets the
    // original request, not the parsed body, but a body that is neither empty nor a JSON object
    // has been refused by now.
    if (const SandboxApi::RouteHandler extra = api.control(verb, path))
        return extra(request);
    return SandboxHttpResponse::json(Json{{"error", "unknown control request"}}, 404);
}
