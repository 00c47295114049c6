#include "api_client.h"

#include "async/signal_awaiter.h"
#include "config/app_config.h"
#include "config/app_debug.h"
#include "http_client_error.h"
#include "logging/app_logs.h"
#include "version/app_version.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <map>

using namespace std::chrono_literals;

namespace {

// The client sets no limit on sending or receiving an answer; this guard only keeps a coroutine
// from waiting forever on a peer that never answers.
constexpr auto kAnswerGuard = 10min;

// Every client of the process shares one network manager per proxy: each manager runs an HTTP
// thread of its own, and a client per data provider made a dozen idle threads and their heaps.
// A client that drops a stalled connection retires the manager it used: later requests get a fresh
// one (a clean connection cache), and the retired one goes with its last reply, so the other
// clients' requests on it end undisturbed.
class SharedNetwork final : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;
    struct Use
    {
        int running = 0;
        bool retired = false;
    };
    // Outside the manager: its own destructor ends the replies still running.
    std::shared_ptr<Use> use = std::make_shared<Use>();
};

std::map<QString, QPointer<SharedNetwork>> &sharedNetworks()
{
    static std::map<QString, QPointer<SharedNetwork>> networks;
    return networks;
}

QString proxyKey(const QNetworkProxy &proxy)
{
    return proxy.type() == QNetworkProxy::NoProxy
               ? QString()
               : proxy.hostName() + u':' + QString::number(proxy.port());
}

// The clients share a manager, not their state: no cookie is kept (the service sets none), so
// none of one client's or one signed-in user's travels with another's requests.
class NoCookies final : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// Every manager made, retired ones too (those go by themselves with their last reply).
std::vector<QPointer<SharedNetwork>> &everyNetwork()
{
    static std::vector<QPointer<SharedNetwork>> networks;
    return networks;
}

// Run first thing when the application object goes: a manager's HTTP thread must be stopped while
// the application can still deliver its events (as a child of the application it went after).
bool endingNetworks = false; // endNetworks waits for the application object's end

void endNetworks()
{
    endingNetworks = false;
    sharedNetworks().clear();
    for (const QPointer<SharedNetwork> &network : std::exchange(everyNetwork(), {}))
        delete network.data();
}

SharedNetwork *networkFor(const QNetworkProxy &proxy)
{
    QPointer<SharedNetwork> &network = sharedNetworks()[proxyKey(proxy)];
    if (!network) {
        if (!std::exchange(endingNetworks, true))
            qAddPostRoutine(endNetworks);
        std::erase_if(everyNetwork(), [](const QPointer<SharedNetwork> &n) { return !n; });
        network = new SharedNetwork;
        everyNetwork().emplace_back(network);
        network->setProxy(proxy);
        network->setCookieJar(new NoCookies(network));
    }
    return network;
}

// Counts a reply against its manager until the reply goes.
void track(SharedNetwork *network, QNetworkReply *reply)
{
    ++network->use->running;
    QObject::connect(reply, &QObject::destroyed,
                     [use = network->use, manager = QPointer<SharedNetwork>(network)] {
                         if (--use->running == 0 && use->retired && manager)
                             manager->deleteLater();
                     });
}

QByteArray readAsset(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unknown");
}

HttpClientError networkFailure(QNetworkReply::NetworkError error, bool connectTimedOut)
{
    using Kind = HttpClientError::Kind;
    const QString detail = QStringLiteral("network error ") + QString::number(int(error));
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        return HttpClientError(connectTimedOut ? Kind::ConnectionTimeout : Kind::Cancel, 0, detail);
    case QNetworkReply::TimeoutError: return HttpClientError(Kind::ConnectionTimeout, 0, detail);
    case QNetworkReply::SslHandshakeFailedError:
        return HttpClientError(Kind::BadCertificate, 0, detail);
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    // Socket failures Qt has no name for (an unreachable network, a refused proxy).
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::UnknownProxyError: return HttpClientError(Kind::ConnectionError, 0, detail);
    default: return HttpClientError(Kind::Unknown, 0, detail);
    }
}

QString elapsedText(qint64 ms)
{
    return QString::number((ms / 1000) % 60) + u'.' + QString::number(ms % 1000);
}

} // namespace

ApiClient::ApiClient()
    : m_headers{{"user-agent", userAgent()}, {"Content-Type", "application/json; charset=UTF-8"}}
    , m_random([](int n) { return int(QRandomGenerator::global()->bounded(n)); })
{
    // A debug proxy only in debug mode; certificates are verified the same way through it.
    std::optional<QString> proxy;
    if (appDebug.exists() && appDebug->debugMode())
        proxy = appDebug->debugProxy();
    const qsizetype colon = proxy ? proxy->lastIndexOf(u':') : -1;
    if (proxy && colon > 0)
        m_proxy = QNetworkProxy(QNetworkProxy::HttpProxy, proxy->left(colon),
                                quint16(proxy->mid(colon + 1).toUInt()));
}

ApiClient::~ApiClient()
{
    // Running requests resume when their replies are aborted; they see the client is gone and
    // touch nothing of it.
    m_alive.reset();
    for (const QPointer<QNetworkReply> &reply : std::exchange(m_running, {}))
        if (reply)
            reply->abort();
}

QByteArray ApiClient::userAgent()
{
    if (appVersion.exists() && appVersion->info())
        return "JsSIP " + appVersion->fullName().toUtf8();
    // Before start-up has read the version: the same identity, read here.
    const QByteArray fullName = AppVersion::platformName().toUtf8() + ' ' + TPX_APP_NAME + ' '
                                + TPX_APP_VERSION + ' ' + readAsset(QStringLiteral(":/git.branch"))
                                + ' ' + readAsset(QStringLiteral(":/git.commit"));
    return "JsSIP " + fullName;
}

void ApiClient::setHeaders(const Headers &headers)
{
    for (const auto &[name, value] : headers) {
        auto it = std::find_if(m_headers.begin(), m_headers.end(), [&name](const auto &entry) {
            return entry.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (it != m_headers.end())
            *it = {name, value};
        else
            m_headers.emplace_back(name, value);
    }
}

void ApiClient::dropStalledConnections(QNetworkAccessManager *network)
{
    // The aborted request's connection may still hang in its handshake and hold the host's
    // queue; later requests get new connections (a fresh manager).
    appLogs->d(QStringLiteral("ApiClient: dropping the connections after a time-out"));
    auto *shared = static_cast<SharedNetwork *>(network);
    if (shared->use->retired)
        return;
    shared->use->retired = true;
    QPointer<SharedNetwork> &current = sharedNetworks()[proxyKey(m_proxy)];
    if (current == shared)
        current = nullptr;
    if (shared->use->running == 0)
        shared->deleteLater();
}

QString ApiClient::verbName(Verb verb)
{
    switch (verb) {
    case Verb::Post: return QStringLiteral("post");
    case Verb::Put: return QStringLiteral("put");
    case Verb::Get: return QStringLiteral("get");
    case Verb::Delete: return QStringLiteral("delete");
    }
    return {};
}

QCoro::Task<ApiResponse> ApiClient::post(QString url, Json body)
{
    return request(Verb::Post, std::move(url), QByteArray::fromStdString(body.dump()));
}

QCoro::Task<ApiResponse> ApiClient::post(QString url, QByteArray encodedBody)
{
    return request(Verb::Post, std::move(url), std::move(encodedBody));
}

QCoro::Task<ApiResponse> ApiClient::put(QString url, Json body)
{
    return request(Verb::Put, std::move(url), QByteArray::fromStdString(body.dump()));
}

QCoro::Task<ApiResponse> ApiClient::get(QString url)
{
    return request(Verb::Get, std::move(url), {});
}

QCoro::Task<ApiResponse> ApiClient::del(QString url)
{
    return request(Verb::Delete, std::move(url), {});
}

QCoro::Task<ApiResponse> ApiClient::request(Verb verb, QString url, QByteArray body)
{
    const QString name = u"ApiClient:" + verbName(verb);
    const std::weak_ptr<int> alive = m_alive;
    // The log masks "auth-key" values; the URL sent is unchanged.
    appLogs->d(name + u" >> url:" + url);
    try {
        const int count = m_errorCount;
        m_lastBackoffSteps = 0;
        if (count > 0) {
            const int steps = 1 + m_random(2 * count);
            m_lastBackoffSteps = steps;
            co_await QCoro::sleepFor(m_backoffUnit * steps);
            if (alive.expired())
                co_return ApiResponse::error(std::make_exception_ptr(RequestCancelled()));
        }

        QElapsedTimer elapsed;
        elapsed.start();

        QNetworkRequest request{QUrl(url)};
        for (const auto &[header, value] : m_headers)
            request.setRawHeader(header, value);
        if (appConfig.exists() && appConfig->hasStage())
            request.setSslConfiguration(appConfig->stage().sslConfiguration());

        SharedNetwork *network = networkFor(m_proxy);
        QNetworkReply *reply = nullptr;
        switch (verb) {
        case Verb::Post: reply = network->post(request, body); break;
        case Verb::Put: reply = network->put(request, body); break;
        case Verb::Get: reply = network->get(request); break;
        case Verb::Delete: reply = network->deleteResource(request); break;
        }
        const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(
            reply, [](QNetworkReply *r) { r->deleteLater(); });
        track(network, reply);
        m_running.emplace_back(reply);
        // The manager belongs to the application: at its end the reply may go first.
        const QPointer<QNetworkReply> replyAlive(reply);

        // The connect timeout covers the connection, the TLS handshake and sending the request.
        bool connectTimedOut = false;
        QTimer connectTimer;
        connectTimer.setSingleShot(true);
        QObject::connect(reply, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
        QObject::connect(&connectTimer, &QTimer::timeout, reply, [reply, &connectTimedOut] {
            connectTimedOut = true;
            reply->abort();
        });
        connectTimer.start(m_connectTimeout);

        const auto finished = co_await waitForSignal(reply, &QNetworkReply::finished, kAnswerGuard);
        if (alive.expired() || !replyAlive)
            co_return ApiResponse::error(std::make_exception_ptr(RequestCancelled()));
        std::erase_if(m_running, [reply](const QPointer<QNetworkReply> &r) {
            return !r || r == reply;
        });
        connectTimer.stop();
        if (!finished) {
            reply->abort();
            dropStalledConnections(network);
            throw HttpClientError(HttpClientError::Kind::ReceiveTimeout, 0,
                                  QStringLiteral("no answer"));
        }
        if (connectTimedOut)
            dropStalledConnections(network);

        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        if (status != 0 && (status < 200 || status > 299))
            throw HttpClientError(HttpClientError::Kind::BadResponse, status,
                                  QStringLiteral("status ") + QString::number(status));
        if (reply->error() != QNetworkReply::NoError || status == 0)
            throw networkFailure(reply->error(), connectTimedOut);

        // The service answered with an accepted status: the count restarts here, also when the
        // body then cannot be read (which raises it to 1 again).
        appLogs->d(name + u" << url:" + url + u" time:" + elapsedText(elapsed.elapsed()));
        m_errorCount = 0;

        const QByteArray bytes = reply->readAll();
        Json data;
        if (!bytes.trimmed().isEmpty()) {
            data = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
            if (data.is_discarded())
                throw std::runtime_error("the answer body is not JSON");
        }

        if (verb == Verb::Post || verb == Verb::Put) {
            if (!data.is_object())
                throw std::runtime_error("the answer body is not a JSON object");
            const auto error = data.find("error");
            if (error != data.end()) {
                if (!error->is_object())
                    throw std::runtime_error("the answer's error member is not a JSON object");
                const auto code = error->find("code");
                const bool ignored
                    = code != error->end() && code->is_number()
                      && (code->get<double>() == 32404 || code->get<double>() == -32000);
                if (ignored) {
                    appLogs->d(name + u" error ignored: " + QString::fromStdString(error->dump()));
                } else {
                    const auto message = error->find("message");
                    const QString text = message == error->end() ? QStringLiteral("null")
                                         : message->is_string()
                                             ? QString::fromStdString(message->get<std::string>())
                                             : QString::fromStdString(message->dump());
                    appLogs->w(name + u" error: " + text);
                }
            }
        }
        co_return ApiResponse::completed(std::move(data));
    } catch (...) {
        if (!alive.expired())
            m_errorCount = std::min(m_errorCount + 1, 3);
        co_return ApiResponse::error(std::current_exception());
    }
}
