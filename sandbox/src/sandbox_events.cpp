/*
 * Accepts event WebSockets over TLS and lets its owner push text frames to them or break them by
 * channel. A connection passes through two servers. SandboxTlsServer encrypts it and hands the raw
 * socket to onEncrypted, which records the request head and gives the socket to a non-secure
 * QWebSocketServer. That server upgrades it, and onWebSocket files it under the channel named in
 * its path. The per-channel lists in m_sockets are shared by push, drop, close and the counts, and
 * the disconnect handler prunes them.
 */
#include "sandbox_events.h"

#include "sandbox_tls_server.h"

#include <QLoggingCategory>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

Q_LOGGING_CATEGORY(lcSandboxEvents, "tpx.sandbox.events", QtInfoMsg)

namespace {
// Both the peek size and the limit: a head that fills 16384 bytes without a blank line gets its
// socket aborted.
constexpr qsizetype kMaxHandshake = 16 * 1024;

// Takes the id after "/ws/": "/ws/4242" gives "4242", while "/ws/a/b" and "/other" give an empty
// text, which callers treat as no channel.
QString channelOf(const QString &path)
{
    static const QString prefix = QStringLiteral("/ws/");
    if (!path.startsWith(prefix))
        return {};
    const QString id = path.mid(prefix.size());
    return id.contains(u'/') ? QString() : id;
}
} // namespace

SandboxEvents::SandboxEvents(const QSslConfiguration &tls, QObject *parent)
    : QObject(parent)
    , m_tls(new SandboxTlsServer(tls, this))
    // TLS is ours (so the raw handshake can be recorded and failures injected); the WebSocket
    // server takes over each connection once it is encrypted.
    , m_server(new QWebSocketServer(QStringLiteral("tpx-sandbox"), QWebSocketServer::NonSecureMode,
                                    this))
{
    connect(m_tls, &SandboxTlsServer::connectionReady, this, &SandboxEvents::onEncrypted);
    connect(m_server, &QWebSocketServer::newConnection, this, &SandboxEvents::onWebSocket);
}

SandboxEvents::~SandboxEvents() = default;

bool SandboxEvents::start(quint16 port)
{
    return m_tls->start(port);
}

quint16 SandboxEvents::port() const
{
    return m_tls->port();
}

void SandboxEvents::onEncrypted(QTcpSocket *socket)
{
    // Wait for the whole request head, record it untouched, then hand the socket over.
    auto check = [this, socket] {
        // Peeking leaves the bytes in the socket, because QWebSocketServer has to read the same
        // handshake itself.
        const QByteArray head = socket->peek(kMaxHandshake);
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (head.size() >= kMaxHandshake)
                socket->abort();
            return;
        }
        // Without this the check would run again on the WebSocket traffic that follows the
        // handover.
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        const QByteArray raw = head.left(end + 4);
        const QList<QByteArray> requestLine = raw.left(raw.indexOf("\r\n")).split(' ');
        const QString path = QUrl(QString::fromLatin1(requestLine.value(1))).path();
        // Recorded before the channel is judged, so a handshake for an unknown path is kept too,
        // with an empty channel.
        m_handshakes << Handshake{channelOf(path), raw};
        m_server->handleConnection(socket);
    };
    connect(socket, &QTcpSocket::readyRead, this, check);
    // Bytes that came before the connect above raise no new readyRead, so they are checked right
    // away.
    if (socket->bytesAvailable() > 0)
        check();
}

void SandboxEvents::onWebSocket()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        const QString channel = channelOf(socket->requestUrl().path());
        if (channel.isEmpty()) {
            // The upgrade is already complete here, so the refusal is a WebSocket close code and
            // not an HTTP error.
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("unknown channel"));
            socket->deleteLater();
            continue;
        }
        m_sockets[channel] << socket;
        // Counts openings over time; the disconnect handler leaves it alone, unlike the list of
        // sockets.
        ++m_opened[channel];
        qCInfo(lcSandboxEvents).noquote() << "channel opened" << channel;
        connect(socket, &QWebSocket::disconnected, this, [this, socket, channel] {
            m_sockets[channel].removeAll(socket);
            m_sockets[channel].removeAll(nullptr);
            socket->deleteLater();
            qCInfo(lcSandboxEvents).noquote() << "channel closed" << channel;
            Q_EMIT channelClosed(channel);
        });
        Q_EMIT channelOpened(channel);
    }
}

int SandboxEvents::push(const QString &channel, const QString &frame)
{
    int delivered = 0;
    for (const QPointer<QWebSocket> &socket : m_sockets.value(channel))
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->sendTextMessage(frame);
            ++delivered;
        }
    return delivered;
}

int SandboxEvents::drop(const QString &channel)
{
    int dropped = 0;
    // Works on a copy, since abort() can raise disconnected at once and that handler removes
    // entries from m_sockets.
    const QList<QPointer<QWebSocket>> sockets = m_sockets.value(channel);
    for (const QPointer<QWebSocket> &socket : sockets)
        if (socket) {
            socket->abort();
            ++dropped;
        }
    return dropped;
}

int SandboxEvents::close(const QString &channel)
{
    int closed = 0;
    const QList<QPointer<QWebSocket>> sockets = m_sockets.value(channel);
    for (const QPointer<QWebSocket> &socket : sockets)
        if (socket) {
            socket->close();
            ++closed;
        }
    return closed;
}

void SandboxEvents::setRefusing(bool refusing)
{
    if (refusing)
        for (const QString &channel : m_sockets.keys())
            drop(channel);
    m_tls->setRefusing(refusing);
}

void SandboxEvents::setStalling(int connections)
{
    m_tls->setStalling(connections);
}

int SandboxEvents::openCount(const QString &channel) const
{
    int count = 0;
    for (const QPointer<QWebSocket> &socket : m_sockets.value(channel))
        count += socket && socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return count;
}

QStringList SandboxEvents::channels() const
{
    QStringList out;
    // A channel keeps its key after its last socket goes, so the keys are filtered by open
    // sockets.
    for (auto it = m_sockets.constBegin(); it != m_sockets.constEnd(); ++it)
        if (openCount(it.key()) > 0)
            out << it.key();
    return out;
}
