#pragma once

#include "api_response.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

// The one way the application speaks HTTP to the service. Each data provider owns its own client,
// so headers one provider sets stay private to it. The client adds the default headers, bounds the
// connection set-up, logs every request with its duration, slows down after failures and never
// throws: every outcome is an ApiResponse.
class ApiClient final : public QObject
{
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;
    using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

    ApiClient();
    ~ApiClient() override;

    QCoro::Task<ApiResponse> post(QString url, Json body);
    // A body the caller has already encoded; sent unchanged.
    QCoro::Task<ApiResponse> post(QString url, QByteArray encodedBody);
    QCoro::Task<ApiResponse> put(QString url, Json body);
    QCoro::Task<ApiResponse> get(QString url);
    // The DELETE request ("delete" is a C++ keyword).
    QCoro::Task<ApiResponse> del(QString url);

    // Merges headers into this client's defaults (a header of the same name, in any case, is
    // replaced in its place); they stay for every later request of this client.
    void setHeaders(const Headers &headers);
    [[nodiscard]] const Headers &headers() const { return m_headers; }

    // 0 after a request that got an accepted status, one more (at most 3) after each failure.
    [[nodiscard]] int errorCount() const { return m_errorCount; }

    // "JsSIP " and the running version's full name.
    static QByteArray userAgent();

    // Test knobs: the bound on connection set-up (20 s), the length of one back-off step (1 s),
    // and the source of the random back-off step count (given n, answers 0..n-1).
    void setConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }
    void setBackoffUnit(std::chrono::milliseconds unit) { m_backoffUnit = unit; }
    void setRandom(std::function<int(int)> random) { m_random = std::move(random); }
    // The back-off steps waited before the last request was sent (0: no wait).
    [[nodiscard]] int lastBackoffSteps() const { return m_lastBackoffSteps; }

private:
    enum class Verb { Post, Put, Get, Delete };
    QCoro::Task<ApiResponse> request(Verb verb, QString url, QByteArray body);
    static QString verbName(Verb verb);
    void dropStalledConnections(QNetworkAccessManager *network);

    // The clients share their network managers (see api_client.cpp); this one's proxy picks which.
    QNetworkProxy m_proxy{QNetworkProxy::NoProxy};
    // This client's requests in flight, ended when it goes.
    std::vector<QPointer<QNetworkReply>> m_running;
    Headers m_headers;
    int m_errorCount = 0;
    std::chrono::milliseconds m_connectTimeout{20000};
    std::chrono::milliseconds m_backoffUnit{1000};
    std::function<int(int)> m_random;
    int m_lastBackoffSteps = 0;
    // Requests still running when the client is destroyed see this expire and touch nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
