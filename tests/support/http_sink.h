#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpServer>

// A tiny HTTP/1.1 server on 127.0.0.1 that records each request and answers with a fixed status.
class HttpSink final : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };

    explicit HttpSink(int status = 200, QObject *parent = nullptr);
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] const QList<Request> &requests() const { return m_requests; }

Q_SIGNALS:
    void received();

private:
    void onConnection();

    QTcpServer m_server;
    int m_status;
    QList<Request> m_requests;
};
