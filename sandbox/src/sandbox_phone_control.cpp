/*
 * Answers the control requests of a simulated telephone: storing the port where the phone listens,
 * reporting the state, and starting a call to the signed-in user. A call takes its target from the
 * request or from signedInLine, builds the event frames and adjusts them, then either pushes them
 * itself or posts them to the phone, which pushes them back later. The post is asynchronous, so
 * the HTTP answer goes out before the phone has replied. m_last carries the outcome from that late
 * reply to a later GET.
 */
#include "sandbox_phone_control.h"

#include "sandbox.h"
#include "sandbox_api.h"
#include "sandbox_crm.h"
#include "sandbox_events.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcSandboxPhone, "tpx.sandbox.phone", QtInfoMsg)

namespace {
using Json = nlohmann::ordered_json;

// Gives an empty string for a missing key and for a value of another type, so a "from" of 100
// without quotes ends as a 400 in call, because isDialable refuses an empty string.
QString text(const Json &body, const char *key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
}

// A number or SIP login as the far end dials it: no separators, quotes or line breaks that
// could change a SIP message or the JSON around it.
bool isDialable(const QString &value)
{
    if (value.isEmpty() || value.size() > 64)
        return false;
    // The 0x80 limit is needed because isLetterOrNumber is true for letters and digits of any
    // script. So "+49-30.1" passes, while "49 30" fails on its space.
    for (const QChar c : value)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'+' && c != u'_' && c != u'-'
            && c != u'.')
            return false;
    return true;
}

SandboxHttpResponse badRequest(const char *reason)
{
    return SandboxHttpResponse::json(Json{{"error", reason}}, 400);
}
} // namespace

SandboxPhoneControl::SandboxPhoneControl(Sandbox &sandbox, QObject *parent)
    : QObject(parent)
    , m_sandbox(sandbox)
    , m_network(new QNetworkAccessManager(this))
    , m_last(Json::object())
{}

// The slash in the prefix keeps a path such as "/control/phonebook" from being taken for one of
// these.
bool SandboxPhoneControl::handles(const QString &path)
{
    return path == u"/control/phone" || path.startsWith(u"/control/phone/");
}

SandboxHttpResponse SandboxPhoneControl::handle(const SandboxHttpRequest &request)
{
    // With exceptions off, a malformed body becomes a discarded value, which is not an object and
    // gets the 400 below. An empty body counts as {}, so a GET needs none.
    const Json body
        = request.body.isEmpty()
              ? Json::object()
              : Json::parse(request.body.constData(),
                            request.body.constData() + request.body.size(), nullptr, false);
    if (!body.is_object())
        return badRequest("the body must be a JSON object");
    if (request.method == "GET" && request.path == u"/control/phone")
        return SandboxHttpResponse::json(
            Json{{"attached", m_phonePort != 0}, {"port", m_phonePort}, {"last", m_last}});
    if (request.method == "POST" && request.path == u"/control/phone/attach") {
        const int port = body.value("port", 0);
        // The check runs on the int, before the narrowing to quint16 could turn 65616 into 80.
        // Zero is refused since m_phonePort == 0 stands for no phone.
        if (port <= 0 || port > 65535)
            return badRequest("port must be a port number");
        // Only a port: the far-end phone always runs on this machine's loopback.
        m_phonePort = quint16(port);
        qCInfo(lcSandboxPhone) << "far-end phone attached on port" << port;
        return SandboxHttpResponse::json(Json{{"ok", true}});
    }
    if (request.method == "POST" && request.path == u"/control/phone/call")
        return call(body);
    return SandboxHttpResponse::json(Json{{"error", "unknown control request"}}, 404);
}

std::pair<QString, qint64> SandboxPhoneControl::signedInLine() const
{
    const SandboxSeed &seed = m_sandbox.api().seed();
    QString sip;
    const QList<SandboxHttpRequest> asked
        = m_sandbox.api().requestsFor(QStringLiteral("tpxApplicationAuthSips"));
    // Walks the requests from the end of the list and stops at the first that names a login; of
    // its "sips" list just the first entry counts.
    for (auto it = asked.crbegin(); it != asked.crend() && sip.isEmpty(); ++it) {
        const Json envelope = Json::parse(it->body.constData(),
                                          it->body.constData() + it->body.size(), nullptr, false);
        if (envelope.is_object() && envelope.contains("params") && envelope["params"].is_object()) {
            const Json sips = envelope["params"].value("sips", Json());
            if (sips.is_array() && !sips.empty() && sips[0].is_string())
                sip = QString::fromStdString(sips[0].get<std::string>());
        }
    }
    for (const SandboxSeed::User &user : seed.users())
        for (const Json &account : user.accounts) {
            if (!account.value("tpxProductEnabled", false))
                continue;
            for (const Json &s : account.value("sipForTpx", Json::array())) {
                const QString name
                    = s.is_string() ? QString::fromStdString(s.get<std::string>()) : QString();
                // Without a requested login the first listed one wins. If enabled account 7 lists
                // "a1" and "a2", the result is {"a1", 7} with no request and {"a2", 7} after a
                // request for "a2".
                if (!name.isEmpty() && (sip.isEmpty() || name == sip))
                    return {name, account.value("id", qint64(0))};
            }
        }
    // No enabled account lists the login. The id 0 makes call refuse, unless the command names an
    // account itself.
    return {sip, 0};
}

SandboxHttpResponse SandboxPhoneControl::call(const Json &body)
{
    const QString from = text(body, "from");
    if (!isDialable(from))
        return badRequest("from must be a number");
    auto [to, account] = signedInLine();
    if (body.contains("to"))
        to = text(body, "to");
    if (body.contains("account") && body["account"].is_number_integer())
        account = body["account"].get<qint64>();
    if (!isDialable(to) || account <= 0)
        return badRequest("no signed-in SIP login to call");

    // What the service tells the application about a call before it rings: who calls whom, what
    // the CRM knows of the caller and, for a visitor of the site, that the visitor is there now.
    // The command may name the client id and the caller's name itself.
    const std::string caller = from.toStdString();
    Json frames = sandbox_crm::callerFrames(from, to);
    for (Json &frame : frames) {
        Json &payload = frame["text"];
        if (frame["eventid"] == "call" && body.contains("clientId"))
            payload["clientId"] = text(body, "clientId").toStdString();
        // Names are replaced key by key, so one the command leaves out keeps the value
        // callerFrames gave it.
        if (frame["eventid"] == "crmData")
            for (const char *key : {"firstName", "lastName"})
                if (body.contains(key))
                    payload[key] = text(body, key).toStdString();
    }
    const QString channel = QString::number(account);
    int delivered = 0;
    // Set before posting, so a GET shows this call with a null answer until the phone replies;
    // without a phone it stays null.
    m_last = Json{{"from", caller}, {"to", to.toStdString()}, {"answer", nullptr}};
    if (m_phonePort == 0) {
        // No phone to ring: the frames alone, at once.
        for (const Json &frame : frames)
            delivered += m_sandbox.events().push(channel, QString::fromStdString(frame.dump()));
    } else {
        // The service speaks of a call once it rings, so the phone hands the frames back to
        // this control interface (events/push) when its call rings.
        QNetworkRequest request(
            QUrl(u"http://127.0.0.1:" + QString::number(m_phonePort) + u"/phone/call"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setTransferTimeout(10000);
        const Json command = {{"from", caller},
                              {"to", to.toStdString()},
                              {"announce",
                               {{"port", m_sandbox.controlPort()},
                                {"channel", channel.toStdString()},
                                {"frames", frames}}}};
        QNetworkReply *reply = m_network->post(request, QByteArray::fromStdString(command.dump()));
        QPointer<SandboxPhoneControl> self(this);
        connect(reply, &QNetworkReply::finished, this, [self, reply] {
            reply->deleteLater();
            if (!self)
                return;
            const QByteArray answer = reply->readAll();
            const Json parsed = Json::parse(answer.toStdString(), nullptr, false);
            // A refused connection has no JSON body, so the reply's error text is stored here
            // instead.
            self->m_last["answer"]
                = parsed.is_discarded() ? Json(reply->errorString().toStdString()) : parsed;
            qCInfo(lcSandboxPhone).noquote() << "far-end phone answered" << answer;
        });
    }
    // "frames" stays 0 when a phone is attached, as the phone pushes them later.
    return SandboxHttpResponse::json(Json{{"frames", delivered},
                                          {"channel", channel.toStdString()},
                                          {"to", to.toStdString()},
                                          {"phone", m_phonePort != 0}});
}
