#pragma once

#include "app/lazy.h"
#include "logging/log_error.h"

#include <nlohmann/json.hpp>
#include <QObject>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// The error-reporting client: events are POSTed as JSON to the ingest address derived from a client
// address "scheme://<public key>@<host>[:port]/<project id>". An empty address turns reporting off.
// Uncaught errors (state holder handlers, detached coroutines, std::terminate) come here. A report
// made while the process terminates is kept in an outbox file and sent at the next start.
class ErrorReporter final : public QObject
{
    Q_OBJECT
public:
    using Event = nlohmann::ordered_json;
    // Answers the event to send, or nothing to drop it.
    using BeforeSend = std::function<std::optional<Event>(Event)>;

    struct User
    {
        QString id;
        QString username;
        QString sip;
    };

    ErrorReporter();
    ~ErrorReporter() override;

    // Sets up the client; false (and reporting stays off) for an empty or malformed address.
    bool init(const QString &address, double tracesSampleRate, BeforeSend beforeSend);
    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    [[nodiscard]] QUrl storeUrl() const { return m_storeUrl; }
    [[nodiscard]] double tracesSampleRate() const { return m_tracesSampleRate; }

    void setContext(const QString &name, const nlohmann::ordered_json &value);
    void setUser(const User &user);
    void clearUser();

    // Reports an error (uncaught, or early-start error) through the before-send hook.
    void captureError(const LogError &error);
    // Reports an error that nobody caught; where names the place ("VoIPBloc:_onCallHandler").
    void captureUncaught(const std::exception_ptr &error, const QString &where);

    // The event as it would be sent (before the hook).
    [[nodiscard]] Event buildEvent(const LogError &error) const;

    // Keeps a report of an error on its way to std::terminate in the outbox (synchronous).
    void storeForNextStart(const LogError &error);
    // Routes std::terminate through storeForNextStart().
    static void installTerminateHandler();

    // Where events wait that could not be sent in this run.
    void setOutboxPath(const QString &path) { m_outboxPath = path; }

Q_SIGNALS:
    // An event was handed to the network (after the hook).
    void sent(const QByteArray &body);
    // The service answered a sent event.
    void delivered(int httpStatus);

private:
    void post(const QByteArray &body);
    void flushOutbox();

    bool m_enabled = false;
    QUrl m_storeUrl;
    QString m_publicKey;
    double m_tracesSampleRate = 0;
    BeforeSend m_beforeSend;
    nlohmann::ordered_json m_contexts = nlohmann::ordered_json::object();
    std::optional<User> m_user;
    QString m_outboxPath;
    QNetworkAccessManager *m_network = nullptr;
};

// The filter applied to every event before it is sent: drops expected network failures and
// "invalid reason_phrase" errors.
std::optional<ErrorReporter::Event> beforeSendFilter(ErrorReporter::Event event);

extern Lazy<ErrorReporter> errorReporter;

// An error nobody caught (a state holder's handler, a detached coroutine): logged at error level
// under where, and reported once (before the logger exists, logging it already reports it).
void handleUncaught(const std::exception_ptr &error, const QString &where);
