/*
 * Lets another process drive the far-end phone over HTTP with JSON: place a call, hang up, read
 * the status. Each accepted connection hands its requests to handle(), which checks the body,
 * picks the command by method and path, and answers at once. A call may carry an announcement,
 * whose frames announce() posts to a local port one by one after the call starts ringing or is
 * answered. That part runs later from signals, after the HTTP response has been built.
 */
#include "far_end_command_server.h"

#include "far_end_phone.h"
#include "sandbox_http_connection.h"
#include "sandbox_tls_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
using Json = nlohmann::ordered_json;

// Gives an empty string for a missing key and for a value of another type, so callers need only
// one check.
QString text(const Json &body, const char *key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
}
} // namespace

FarEndCommandServer::FarEndCommandServer(FarEndPhone &phone, QObject *parent)
    : QObject(parent)
    , m_phone(phone)
    , m_server(new SandboxTlsServer(std::nullopt, this))
    , m_network(new QNetworkAccessManager(this))
{
    connect(m_server, &SandboxTlsServer::connectionReady, this, [this](QTcpSocket *socket) {
        new SandboxHttpConnection(
            socket, [this](const SandboxHttpRequest &r) { return handle(r); }, this);
    });
}

bool FarEndCommandServer::start(quint16 port)
{
    return m_server->start(port);
}

quint16 FarEndCommandServer::port() const
{
    return m_server->port();
}

SandboxHttpResponse FarEndCommandServer::handle(const SandboxHttpRequest &request)
{
    // An empty body counts as an empty object, so status and hangup need none. Parsing runs
    // without exceptions: malformed JSON gives a discarded value, which fails the object check
    // below and is answered with 400, whatever the path.
    const Json body
        = request.body.isEmpty()
              ? Json::object()
              : Json::parse(request.body.constData(),
                            request.body.constData() + request.body.size(), nullptr, false);
    if (!body.is_object())
        return SandboxHttpResponse::json(Json{{"error", "the body must be a JSON object"}}, 400);

    if (request.method == "POST" && request.path == u"/phone/call") {
        const QString from = text(body, "from");
        const QString to = text(body, "to");
        if (from.isEmpty() || to.isEmpty())
            return SandboxHttpResponse::json(Json{{"error", "from and to are required"}}, 400);
        // The user agent refuses a malformed target itself; nothing here reaches a header as is.
        const auto call = m_phone.callUser(from, to);
        const auto it = body.find("announce");
        if (call && it != body.end() && it->is_object()) {
            // Once, when the call rings (or is answered at once); never when it failed first.
            const Json announcement = *it;
            // The slot has to disconnect itself, but its handle exists only once connect()
            // returns. The shared holder is captured first and filled by the assignment.
            auto connection = std::make_shared<QMetaObject::Connection>();
            // Held weakly so that waiting for a state change does not keep the call alive.
            std::weak_ptr<SipCall> weak = call;
            *connection = connect(
                &m_phone, &FarEndPhone::callChanged, this,
                [this, weak, connection, announcement](const QString &,
                                                       const std::shared_ptr<SipCall> &changed,
                                                       SipCallStateKind state) {
                    if (changed != weak.lock())
                        return;
                    // Ringing or answered announces and then disconnects, so a Confirmed after
                    // Progress does not announce twice. Ended or Failed only disconnects; other
                    // states keep waiting.
                    if (state == SipCallStateKind::Progress || state == SipCallStateKind::Confirmed)
                        announce(announcement);
                    else if (state != SipCallStateKind::Ended && state != SipCallStateKind::Failed)
                        return;
                    disconnect(*connection);
                });
        }
        // Without a call the answer is 409 with an empty id, and the announcement is dropped.
        return SandboxHttpResponse::json(
            Json{{"ok", bool(call)}, {"call", call ? call->id().toStdString() : std::string()}},
            call ? 200 : 409);
    }
    if (request.method == "POST" && request.path == u"/phone/hangup") {
        m_phone.hangupAll();
        return SandboxHttpResponse::json(Json{{"ok", true}});
    }
    if (request.method == "GET" && request.path == u"/phone/status") {
        Json lines = Json::array();
        for (const QString &n : m_phone.numbers())
            lines.push_back(
                Json{{"number", n.toStdString()}, {"registered", m_phone.isRegistered(n)}});
        Json calls = Json::array();
        // A call with no recorded cause is listed with status 0.
        for (const FarEndPhone::CallRecord &r : m_phone.calls())
            calls.push_back(Json{{"line", r.line.toStdString()},
                                 {"remote", r.remote.toStdString()},
                                 {"incoming", r.incoming},
                                 {"state", toString(r.state).toStdString()},
                                 {"status", r.cause ? r.cause->statusCode : 0}});
        return SandboxHttpResponse::json(Json{
            {"lines", lines}, {"calls", calls}, {"tones", m_phone.receivedTones().toStdString()}});
    }
    return SandboxHttpResponse::json(Json{{"error", "unknown command"}}, 404);
}

// Sends the first frame, then calls itself with the remainder once the reply has finished. Frames
// [a, b, c] go out as a, then b, then c, and the empty list ends the chain.
void FarEndCommandServer::announce(const Json &announcement)
{
    // A missing port becomes 0, which the range check rejects without a message.
    const int port = announcement.value("port", 0);
    const auto frames = announcement.find("frames");
    if (port <= 0 || port > 65535 || frames == announcement.end() || !frames->is_array()
        || frames->empty())
        return;
    // Only ever this machine's loopback; one frame after the other, in order.
    const QUrl url(u"http://127.0.0.1:" + QString::number(port) + u"/control/events/push");
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setTransferTimeout(10000);
    const Json push
        = {{"channel", announcement.value("channel", std::string())}, {"frame", frames->front()}};
    // The argument is const, so the sent frame is taken off a copy; the push above already holds
    // its own copy of it.
    Json rest = announcement;
    rest["frames"].erase(rest["frames"].begin());
    QNetworkReply *reply = m_network->post(request, QByteArray::fromStdString(push.dump()));
    // Waiting for finished keeps the frames in order, since parallel posts could overtake each
    // other. The signal also comes after an error, so a failed frame is skipped and the next one
    // is still sent.
    connect(reply, &QNetworkReply::finished, this, [this, reply, rest] {
        reply->deleteLater();
        announce(rest);
    });
}
