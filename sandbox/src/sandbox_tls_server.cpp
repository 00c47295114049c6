/*
 * Listens on loopback and hands sockets on through connectionReady. incomingConnection decides per
 * connection between holding it silently, passing it on plain, or passing it on after the TLS
 * handshake. m_sockets tracks them so closeConnections can abort them.
 */
#include "sandbox_tls_server.h"

#include <QSslSocket>

SandboxTlsServer::SandboxTlsServer(std::optional<QSslConfiguration> tls, QObject *parent)
    : QTcpServer(parent)
    , m_tls(std::move(tls))
{}

bool SandboxTlsServer::start(quint16 port)
{
    if (!listen(QHostAddress::LocalHost, port))
        return false;
    // A requested port 0 has become a real number by now; setRefusing(false) needs it to come back
    // on the same port.
    m_port = serverPort();
    return true;
}

bool SandboxTlsServer::setRefusing(bool refusing)
{
    if (refusing == m_refusing)
        return true;
    m_refusing = refusing;
    if (refusing) {
        // close() ends just the listening; accepted sockets stay open until aborted next.
        close();
        closeConnections();
        return true;
    }
    return listen(QHostAddress::LocalHost, m_port);
}

void SandboxTlsServer::setStalling(int connections)
{
    m_stall = connections;
}

void SandboxTlsServer::closeConnections()
{
    // The list is emptied first, since abort() can emit disconnected and run other code in
    // mid-loop.
    const QList<QPointer<QTcpSocket>> sockets = std::exchange(m_sockets, {});
    for (const QPointer<QTcpSocket> &socket : sockets)
        if (socket)
            socket->abort();
}

void SandboxTlsServer::incomingConnection(qintptr descriptor)
{
    m_sockets.removeAll(nullptr);
    // After setStalling(2) two connections are held and the third is served; -1 is never counted
    // down.
    if (m_stall != 0) {
        if (m_stall > 0)
            --m_stall;
        // Held open, never read from and never answered, until closed or the listener goes.
        auto *held = new QTcpSocket(this);
        held->setSocketDescriptor(descriptor);
        m_sockets << held;
        connect(held, &QTcpSocket::disconnected, held, &QObject::deleteLater);
        return;
    }
    if (!m_tls) {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        m_sockets << socket;
        Q_EMIT connectionReady(socket);
        return;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Tracked before the handshake, so closeConnections also reaches a connection still
    // negotiating.
    m_sockets << socket;
    socket->setSslConfiguration(*m_tls);
    connect(socket, &QSslSocket::encrypted, this,
            [this, socket] { Q_EMIT connectionReady(socket); });
    // A client that refuses our certificate ends the handshake; nothing more to do with it.
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::errorOccurred, socket,
            [socket](QAbstractSocket::SocketError) {
                if (!socket->isEncrypted())
                    socket->deleteLater();
            });
    socket->startServerEncryption();
}
