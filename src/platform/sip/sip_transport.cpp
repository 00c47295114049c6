/*
 * Keeps one WebSocket connection up for SIP messages and replaces it after a failure.
 * startAttempt() builds a fresh socket, and its errors, closes and timeouts lead to
 * onDisconnected(), which drops the socket and starts the timer for the next attempt. Waits grow
 * until a connection succeeds. close() ends the cycle, after which open() does nothing.
 */
#include "sip_transport.h"

#include "sip_message.h"

#include <QNetworkRequest>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

// The upper wait is raised to the lower one if it is smaller: 500 and 100 give 500 and 500.
// Members initialise in declaration order, so m_reconnectMinMs must be declared before the two
// members computed from it.
SipTransport::SipTransport(QUrl url, QSslConfiguration ssl, int reconnectMinMs, int reconnectMaxMs,
                           int connectTimeoutMs, QObject *parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_ssl(std::move(ssl))
    , m_reconnectMinMs(qMax(1, reconnectMinMs))
    , m_reconnectMaxMs(qMax(m_reconnectMinMs, reconnectMaxMs))
    , m_nextWaitMs(m_reconnectMinMs)
    , m_connectTimeoutMs(qMax(1, connectTimeoutMs))
{
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &SipTransport::startAttempt);
    // A peer that accepts the connection and never finishes a handshake must not hold the line.
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (!m_connected)
            onDisconnected(QStringLiteral("connection timed out"));
    });
}

SipTransport::~SipTransport()
{
    m_closed = true;
    if (m_socket) {
        // Slots are cut first, so that aborting cannot call back into an object being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void SipTransport::open()
{
    if (m_closed || m_socket)
        return;
    startAttempt();
}

void SipTransport::startAttempt()
{
    if (m_closed)
        return;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket.release()->deleteLater();
    }
    m_attemptFailed = false;
    m_socket = std::make_unique<QWebSocket>();
    m_socket->setSslConfiguration(m_ssl);
    // A SIP message is small: one over the parser's limit is still taken, up to four times it, to
    // be answered 513; a peer sending more gets its connection closed, not our memory.
    m_socket->setMaxAllowedIncomingMessageSize(quint64(4 * SipMessage::kMaxMessageSize));
    m_socket->setMaxAllowedIncomingFrameSize(quint64(4 * SipMessage::kMaxMessageSize));
    QWebSocket *socket = m_socket.get();
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        m_connectTimer.stop();
        if (socket->subprotocol() != u"sip") {
            onDisconnected(QStringLiteral("the server refused the sip subprotocol"));
            return;
        }
        m_connected = true;
        // Reset only once the subprotocol is agreed, so a server that refuses it still meets
        // growing waits.
        m_nextWaitMs = m_reconnectMinMs;
        Q_EMIT connected();
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        const QString reason
            = socket->closeReason().isEmpty() ? socket->errorString() : socket->closeReason();
        onDisconnected(reason.isEmpty() ? QStringLiteral("connection closed") : reason);
    });
    // Qt 6.4 names the error signal error(); errorOccurred() arrives in 6.5.
    connect(
        socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
        [this, socket](QAbstractSocket::SocketError) { onDisconnected(socket->errorString()); });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this](const QString &text) { Q_EMIT messageReceived(text.toUtf8()); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray &data) { Q_EMIT messageReceived(data); });
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QStringLiteral("sip")});
    Q_EMIT connecting();
    // A slot on connecting() may call close(), which gives the socket away; the local pointer must
    // not be opened then.
    if (m_closed || m_socket.get() != socket)
        return;
    m_connectTimer.start(m_connectTimeoutMs);
    socket->open(QNetworkRequest(m_url), options);
}

void SipTransport::onDisconnected(const QString &reason)
{
    // error() and disconnected() may both come for one failure: report it once.
    if (m_closed || m_attemptFailed)
        return;
    m_attemptFailed = true;
    m_connected = false;
    m_connectTimer.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        // This may run inside one of the socket's own signals, so deletion waits for the event
        // loop.
        m_socket.release()->deleteLater();
    }
    // With limits of 1000 and 5000 the waits run 1000, 2000, 4000, 5000, 5000.
    m_reconnectTimer.start(m_nextWaitMs);
    m_nextWaitMs = qMin(m_nextWaitMs * 2, m_reconnectMaxMs);
    // Emitted last, so a slot that calls close() also stops the retry timer started above.
    Q_EMIT disconnected(reason);
}

void SipTransport::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_connected = false;
    m_reconnectTimer.stop();
    m_connectTimer.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->close();
        m_socket.release()->deleteLater();
    }
}

// Nothing is queued: without an agreed connection the message is refused. True means the socket
// took it, not that the peer received it.
bool SipTransport::send(const QByteArray &message)
{
    if (!m_connected || !m_socket)
        return false;
    return m_socket->sendTextMessage(QString::fromUtf8(message)) > 0;
}
