#pragma once

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

// A TCP relay on 127.0.0.1 in front of a real server, for tests of peers that misbehave at the
// connection level (TLS and WebSocket pass through it unchanged):
//   Forward          relays both ways;
//   Hold             accepts and never answers (a hung server: no handshake ever completes).
// freeze() stops relaying on the connections open now and keeps them open (a server that stopped
// answering in mid-connection); later connections are relayed as the mode says. Held connections
// stay open when the mode changes.
class TcpRelay
{
public:
    enum class Mode { Forward, Hold };

    explicit TcpRelay(quint16 targetPort, Mode mode = Mode::Forward)
        : m_targetPort(targetPort)
        , m_mode(mode)
        , m_server(std::make_unique<QTcpServer>())
    {
        QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
            while (QTcpSocket *client = m_server->nextPendingConnection())
                accept(client);
        });
    }
    ~TcpRelay()
    {
        for (const auto &socket : std::as_const(m_sockets))
            if (socket)
                socket->abort();
    }

    bool start() { return m_server->listen(QHostAddress::LocalHost, 0); }
    [[nodiscard]] quint16 port() const { return m_server->serverPort(); }
    void setMode(Mode mode) { m_mode = mode; }
    void freeze()
    {
        for (const auto &frozen : std::as_const(m_frozen))
            *frozen = true;
    }
    // Connections accepted so far, and those held without an answer.
    [[nodiscard]] int accepted() const { return m_accepted; }
    [[nodiscard]] int held() const { return m_held; }

private:
    void accept(QTcpSocket *client)
    {
        ++m_accepted;
        m_sockets << client;
        if (m_mode == Mode::Hold) {
            ++m_held;
            return; // never read, never answered
        }
        auto *server = new QTcpSocket(client);
        m_sockets << server;
        const auto frozen = std::make_shared<bool>(false);
        m_frozen << frozen;
        QObject::connect(client, &QTcpSocket::readyRead, server, [client, server, frozen] {
            const QByteArray data = client->readAll();
            if (!*frozen)
                server->write(data);
        });
        QObject::connect(server, &QTcpSocket::connected, client,
                         [client, server] { server->write(client->readAll()); });
        QObject::connect(server, &QTcpSocket::readyRead, client, [client, server, frozen] {
            const QByteArray data = server->readAll();
            if (!*frozen)
                client->write(data);
        });
        QObject::connect(server, &QTcpSocket::disconnected, client,
                         [client] { client->disconnectFromHost(); });
        QObject::connect(client, &QTcpSocket::disconnected, server, [server] { server->abort(); });
        server->connectToHost(QHostAddress::LocalHost, m_targetPort);
    }

    quint16 m_targetPort;
    Mode m_mode;
    QList<std::shared_ptr<bool>> m_frozen;
    int m_accepted = 0;
    int m_held = 0;
    QList<QPointer<QTcpSocket>> m_sockets;
    std::unique_ptr<QTcpServer> m_server;
};
