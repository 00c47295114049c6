#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

class QTcpSocket;
class QWebSocket;
class QWebSocketServer;
class SandboxTlsServer;

// The service's two event channels on one WSS port: "/ws/<account id>" (notifications) and
// "/ws/<messenger id>" (messenger). Each handshake is recorded as it arrived (raw bytes); frames
// are pushed to every open socket of a channel; channels can be dropped or refused.
class SandboxEvents final : public QObject
{
    Q_OBJECT
public:
    struct Handshake
    {
        QString channel;
        QByteArray raw; // the request head as received, up to the blank line
    };

    explicit SandboxEvents(const QSslConfiguration &tls, QObject *parent = nullptr);
    ~SandboxEvents() override;

    bool start(quint16 port);
    [[nodiscard]] quint16 port() const;

    // Sends the text frame to every open socket of the channel; answers how many got it.
    int push(const QString &channel, const QString &frame);
    // Breaks every open socket of the channel without a closing handshake; answers how many.
    int drop(const QString &channel);
    // Closes every socket of the channel with a normal closing handshake; answers how many.
    int close(const QString &channel);
    // Refuses new connections (and breaks the open ones) until set back.
    void setRefusing(bool refusing);
    // The next n connections (-1: all) are accepted and never answered.
    void setStalling(int connections);

    [[nodiscard]] int openCount(const QString &channel) const;
    [[nodiscard]] int totalOpened(const QString &channel) const { return m_opened.value(channel); }
    [[nodiscard]] QList<Handshake> handshakes() const { return m_handshakes; }
    [[nodiscard]] QStringList channels() const;

Q_SIGNALS:
    void channelOpened(const QString &channel);
    void channelClosed(const QString &channel);

private:
    void onEncrypted(QTcpSocket *socket);
    void onWebSocket();

    SandboxTlsServer *m_tls;
    QWebSocketServer *m_server;
    QHash<QString, QList<QPointer<QWebSocket>>> m_sockets;
    QHash<QString, int> m_opened;
    QList<Handshake> m_handshakes;
};
