#pragma once

#include <QObject>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <memory>

class QWebSocket;

// SIP over WebSocket (RFC 7118): one text frame per message, the "sip" subprotocol, TLS verified
// against the system's and the given CA certificates. A lost connection, or an attempt whose
// connection and handshake do not finish within the connect deadline, is reopened with a growing
// wait (min to max, doubling) until close() is called.
class SipTransport : public QObject
{
    Q_OBJECT
public:
    SipTransport(QUrl url, QSslConfiguration ssl, int reconnectMinMs, int reconnectMaxMs,
                 int connectTimeoutMs, QObject *parent = nullptr);
    ~SipTransport() override;

    void open();
    // Closes for good: no reconnection, no more signals.
    void close();
    [[nodiscard]] bool isConnected() const { return m_connected; }
    bool send(const QByteArray &message);

Q_SIGNALS:
    void connecting();
    void connected();
    // An open connection was lost or an attempt failed; a new attempt follows.
    void disconnected(const QString &reason);
    void messageReceived(const QByteArray &message);

private:
    void startAttempt();
    void onDisconnected(const QString &reason);

    QUrl m_url;
    QSslConfiguration m_ssl;
    int m_reconnectMinMs;
    int m_reconnectMaxMs;
    int m_nextWaitMs;
    bool m_closed = false;
    bool m_connected = false;
    bool m_attemptFailed = false;
    int m_connectTimeoutMs;
    std::unique_ptr<QWebSocket> m_socket;
    QTimer m_reconnectTimer;
    // Bounds one attempt: TCP connect, TLS and WebSocket handshakes.
    QTimer m_connectTimer;
};
