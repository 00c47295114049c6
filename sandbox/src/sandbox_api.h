#pragma once

#include "sandbox_http_message.h"
#include "sandbox_seed.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

// The service's HTTPS API as the sandbox plays it: JSON-RPC methods on their paths, answered from
// the seeded demo data, plus scripted answers and injected failures for tests and demos. Every
// request is recorded as it arrived (header spelling and order, raw body).
class SandboxApi
{
public:
    using Json = nlohmann::ordered_json;

    // A failure injected into matching requests (empty path or method: any).
    struct Fault
    {
        enum class Kind {
            Status, // answer with status and body
            Drop,   // close the connection without an answer
            Body,   // answer 200 with body as it stands (not JSON, a list, ...)
        };
        Kind kind = Kind::Status;
        QString path;
        QString method;
        int status = 500;
        QByteArray body;
        int times = 1; // -1: until cleared
    };

    // Answers one JSON-RPC request (the parsed body); the sandbox checks the envelope first.
    using RpcHandler = std::function<SandboxHttpResponse(const Json &envelope)>;
    // Answers one plain request of a path.
    using RouteHandler = std::function<SandboxHttpResponse(const SandboxHttpRequest &)>;

    explicit SandboxApi(SandboxSeed seed);

    SandboxHttpResponse handle(const SandboxHttpRequest &request);

    void addFault(const Fault &fault);
    void clearFaults();
    // The whole answer body of a JSON-RPC method from now on (until cleared), instead of the
    // seeded behaviour.
    void setAnswer(const QString &method, Json body);
    void clearAnswers();

    // Later parts of the service add their methods and routes here.
    void registerMethod(const QString &path, const QString &method, RpcHandler handler);
    void registerRoute(const QByteArray &verb, const QString &path, RouteHandler handler);
    // Every path that starts with prefix (for paths that carry an id), after the exact routes.
    void registerPrefixRoute(const QByteArray &verb, const QString &prefix, RouteHandler handler);
    // Commands a part adds to the control interface (not to the API), e.g. "/control/calls/...".
    void registerControl(const QByteArray &verb, const QString &path, RouteHandler handler)
    {
        m_controls.insert(QString::fromLatin1(verb) + u' ' + path, std::move(handler));
    }
    [[nodiscard]] RouteHandler control(const QByteArray &verb, const QString &path) const
    {
        return m_controls.value(QString::fromLatin1(verb) + u' ' + path);
    }
    // The handler registered for a method (empty when none), so a later part can wrap it.
    [[nodiscard]] RpcHandler method(const QString &path, const QString &method) const
    {
        return m_methods.value(path + u' ' + method);
    }

    [[nodiscard]] const QList<SandboxHttpRequest> &requests() const { return m_requests; }
    // The recorded requests of one JSON-RPC method, in arrival order.
    [[nodiscard]] QList<SandboxHttpRequest> requestsFor(const QString &method) const;
    void clearRequests() { m_requests.clear(); }

    // What the service remembers: uploaded settings per login, availability reports, sign-outs.
    [[nodiscard]] Json state() const;
    [[nodiscard]] const SandboxSeed &seed() const { return m_seed; }
    // The clock the sign-in timestamps are checked against (Unix seconds).
    void setClock(std::function<qint64()> nowSeconds) { m_now = std::move(nowSeconds); }
    [[nodiscard]] qint64 now() const { return m_now(); }

private:
    static bool carriesAccountKeys(const Json &value);
    SandboxHttpResponse handleRpc(const QString &path, const SandboxHttpRequest &request);
    std::optional<SandboxHttpResponse> takeFault(const QString &path, const QString &method);
    // The signed-in user when the sign-in parameters hold (digest, fresh and unused timestamp),
    // else the refusal to answer.
    const SandboxSeed::User *checkSignIn(const QString &method, const Json &params,
                                         SandboxHttpResponse &refusal);

    SandboxHttpResponse getSips(const Json &envelope);
    SandboxHttpResponse authSips(const Json &envelope);
    SandboxHttpResponse logout(const Json &envelope);
    SandboxHttpResponse checkVersion(const Json &envelope);
    SandboxHttpResponse checkProjectStatus(const Json &envelope);
    SandboxHttpResponse kmoSipStatus(const Json &envelope);
    SandboxHttpResponse saveSettings(const Json &envelope);

    SandboxSeed m_seed;
    std::function<qint64()> m_now;
    QList<Fault> m_faults;
    QMap<QString, Json> m_answers;
    QHash<QString, RpcHandler> m_methods;  // "path method"
    QHash<QString, RouteHandler> m_routes; // "VERB path"
    QList<QPair<QString, RouteHandler>> m_prefixRoutes; // "VERB prefix"
    QHash<QString, RouteHandler> m_controls; // "VERB path" of the control interface
    QList<SandboxHttpRequest> m_requests;
    QHash<QString, qint64> m_usedTimestamps; // "method login timestamp" -> timestamp
    QMap<QString, QString> m_settings;       // login -> Base64 copy
    Json m_sipStatuses = Json::array();
    Json m_logouts = Json::array();
};
