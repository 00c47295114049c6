#pragma once

#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <optional>

class QTcpSocket;

// A TCP listener on 127.0.0.1 that hands out its connections once TLS is up (or at once without
// TLS), and can misbehave on demand: refuse connections (stop listening) or accept them and never
// answer (stall), as a hanging service does.
class SandboxTlsServer final : public QTcpServer
{
    Q_OBJECT
public:
    explicit SandboxTlsServer(std::optional<QSslConfiguration> tls, QObject *parent = nullptr);

    // Listens on 127.0.0.1:port (0: a free port).
    bool start(quint16 port);
    [[nodiscard]] quint16 port() const { return m_port; }

    // true: stops listening, so connections are refused, and closes the open ones; false: listens
    // again on the same port.
    bool setRefusing(bool refusing);
    [[nodiscard]] bool isRefusing() const { return m_refusing; }
    // The next n connections (-1: all, 0: none) are accepted and never answered.
    void setStalling(int connections);
    // Closes every open connection of this listener.
    void closeConnections();

Q_SIGNALS:
    void connectionReady(QTcpSocket *socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    std::optional<QSslConfiguration> m_tls;
    quint16 m_port = 0;
    bool m_refusing = false;
    int m_stall = 0;
    QList<QPointer<QTcpSocket>> m_sockets;
};
