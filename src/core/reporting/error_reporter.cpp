/*
 * Turns errors into JSON events and posts them to the store endpoint derived from the address
 * given to init(). captureError() builds an event from the error, the contexts and the user,
 * offers it to the before-send callback and posts what comes back; until init() succeeds it drops
 * errors. A crash takes a longer path: the terminate handler writes one event to the outbox file,
 * and the next successful init() picks it up. handleUncaught() works with the application log so
 * that only one of the two reports an error.
 */
#include "error_reporter.h"

#include "logging/app_logs.h"
#include "logging/log_sanitizer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUuid>
#include <cstdio>
#include <exception>

Lazy<ErrorReporter> errorReporter;

namespace {
std::string utf8(const QString &s)
{
    return s.toStdString();
}

QString defaultOutboxPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // An empty path switches the outbox off: storing and flushing both return at once.
    return dir.isEmpty() ? QString() : dir + u"/pending-report.json";
}
} // namespace

ErrorReporter::ErrorReporter() : m_outboxPath(defaultOutboxPath()) {}

ErrorReporter::~ErrorReporter() = default;

bool ErrorReporter::init(const QString &address, double tracesSampleRate, BeforeSend beforeSend)
{
    // Cleared first, so a repeated init() with an unusable address leaves reporting off even if it
    // was on before.
    m_enabled = false;
    m_tracesSampleRate = tracesSampleRate;
    m_beforeSend = std::move(beforeSend);
    const QUrl dsn(address, QUrl::StrictMode);
    if (address.isEmpty() || !dsn.isValid() || dsn.userName().isEmpty() || dsn.host().isEmpty())
        return false;
    // The project is the last path segment, so "/42" gives "42" and the store path
    // "/api/42/store/". A path ending in "/" gives an empty project and is refused.
    const QString project = dsn.path().section(u'/', -1);
    if (project.isEmpty())
        return false;
    if (dsn.scheme() != u"https" && dsn.scheme() != u"http")
        return false;
    m_publicKey = dsn.userName();
    QUrl store;
    store.setScheme(dsn.scheme());
    store.setHost(dsn.host());
    store.setPort(dsn.port());
    store.setPath(u"/api/" + project + u"/store/");
    m_storeUrl = store;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    m_enabled = true;
    // Comes last because post() needs the store URL, the key and the network manager set above.
    flushOutbox();
    return true;
}

void ErrorReporter::setContext(const QString &name, const nlohmann::ordered_json &value)
{
    m_contexts[utf8(name)] = value;
}

void ErrorReporter::setUser(const User &user)
{
    m_user = user;
}

void ErrorReporter::clearUser()
{
    m_user.reset();
}

ErrorReporter::Event ErrorReporter::buildEvent(const LogError &error) const
{
    Event event;
    event["event_id"] = utf8(QUuid::createUuid().toString(QUuid::Id128));
    event["timestamp"] = utf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    event["platform"] = "native";
    event["level"] = "error";
    Event exception;
    exception["type"] = utf8(error.type);
    // Masked here as well, because errors can arrive without passing through the logger.
    exception["value"] = utf8(sanitizeForLog(error.text));
    event["exception"]["values"] = Event::array({exception});
    if (!m_contexts.empty())
        event["contexts"] = m_contexts;
    if (m_user) {
        Event user;
        user["id"] = utf8(m_user->id);
        user["username"] = utf8(m_user->username);
        user["data"]["sip"] = utf8(m_user->sip);
        event["user"] = user;
    }
    return event;
}

void ErrorReporter::captureError(const LogError &error)
{
    if (!m_enabled || error.isEmpty())
        return;
    Event event = buildEvent(error);
    if (m_beforeSend) {
        // The event is moved into the callback, so only the returned one may be used afterwards;
        // an empty result drops the report.
        std::optional<Event> kept = m_beforeSend(std::move(event));
        if (!kept)
            return;
        event = std::move(*kept);
    }
    post(QByteArray::fromStdString(event.dump()));
}

void ErrorReporter::captureUncaught(const std::exception_ptr &error, const QString &where)
{
    LogError e = LogError::fromPointer(error);
    // Only the text gets the prefix. The type stays as it was, so filters on the type still match.
    if (!where.isEmpty())
        e.text = where + u": " + e.text;
    captureError(e);
}

void ErrorReporter::post(const QByteArray &body)
{
    QNetworkRequest request(m_storeUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("X-Sentry-Auth", "Sentry sentry_version=7, sentry_client=calvora/1.0, sentry_key="
                                              + m_publicKey.toUtf8());
    request.setTransferTimeout(30000);
    Q_EMIT sent(body);
    QNetworkReply *reply = m_network->post(request, body);
    // With this as the context object, the connection ends when the reporter is destroyed.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // Without an HTTP response the attribute is empty and delivered() carries 0.
        Q_EMIT delivered(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    });
}

void ErrorReporter::storeForNextStart(const LogError &error)
{
    if (m_outboxPath.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_outboxPath).absolutePath());
    QFile file(m_outboxPath);
    // Truncating keeps a single report, the latest one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // Narrowed before the event is written, as it can hold the user's name and SIP data.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Event event = buildEvent(error);
    event["level"] = "fatal";
    file.write(QByteArray::fromStdString(event.dump()));
}

void ErrorReporter::flushOutbox()
{
    if (m_outboxPath.isEmpty() || !QFile::exists(m_outboxPath))
        return;
    QFile file(m_outboxPath);
    QByteArray body;
    if (file.open(QIODevice::ReadOnly))
        body = file.readAll();
    file.close();
    // Removed before parsing and sending, so an unreadable or rejected report is not tried again
    // at every start.
    QFile::remove(m_outboxPath);
    // With exceptions turned off, a half-written file gives a discarded value instead of throwing
    // out of init().
    Event event = Event::parse(body.toStdString(), nullptr, false);
    if (event.is_discarded() || !event.is_object())
        return;
    if (m_beforeSend) {
        std::optional<Event> kept = m_beforeSend(std::move(event));
        if (!kept)
            return;
        event = std::move(*kept);
    }
    post(QByteArray::fromStdString(event.dump()));
}

void ErrorReporter::installTerminateHandler()
{
    std::set_terminate([] {
        LogError error = LogError::fromPointer(std::current_exception());
        // std::terminate can also be called with no active exception, for example when a joinable
        // std::thread is destroyed.
        if (error.isEmpty())
            error = LogError(QStringLiteral("terminate"), QStringLiteral("std::terminate called"));
        // The event goes to disk because the process is about to abort and an asynchronous post
        // would not finish. exists() keeps the handler from creating a reporter at this point.
        if (errorReporter.exists())
            errorReporter->storeForNextStart(error);
        std::fprintf(stderr, "terminate: %s\n", error.text.toUtf8().constData());
        std::abort();
    });
}

std::optional<ErrorReporter::Event> beforeSendFilter(ErrorReporter::Event event)
{
    const auto exception = event.find("exception");
    // An event without the expected shape is passed on unchanged; only a recognised match drops
    // one.
    if (exception == event.end() || !exception->is_object())
        return event;
    const auto values = exception->find("values");
    if (values == exception->end() || !values->is_array() || values->empty())
        return event;
    // Only the first exception of the list is examined.
    const auto &first = values->front();
    const auto value = first.find("value");
    if (value == first.end() || !value->is_string())
        return event;
    const QString text = QString::fromStdString(value->get<std::string>()).toLower();
    if (text.contains(u"invalid reason_phrase"))
        return std::nullopt;
    const auto type = first.find("type");
    if (type != first.end() && type->is_string()) {
        static const std::vector<std::string> dropped = {"RequestTimeout", "ConnectTimeout",
                                                         "NoInternetConnection", "UnexpectedError",
                                                         "ReceiveTimeout"};
        if (std::find(dropped.begin(), dropped.end(), type->get<std::string>()) != dropped.end())
            return std::nullopt;
    }
    return event;
}

void handleUncaught(const std::exception_ptr &error, const QString &where)
{
    // Read before the e() call, which reports the error itself while no logger exists. Once there
    // is one, e() only logs, and captureUncaught() makes the report.
    const bool loggerReports = !appLogs->hasLogger();
    appLogs->e(where, LogError::fromPointer(error));
    if (!loggerReports)
        errorReporter->captureUncaught(error, where);
}
