#pragma once

#include "connectable_events_data_provider.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QWebSocket>

// One server event channel over a secure WebSocket: the channel address is the base address
// followed by the id given to setup(). The client never sends on it; it pings every 2 s and hands
// each text frame to onData().
//
// A failed or ended channel is reopened at once the first time, then after a growing wait (1 s
// doubling to 30 s, with jitter) until a channel has stayed open a while (10 s), so neither a
// refusing host nor one that closes every channel at once is hammered. A handshake that does not
// finish in 10 s and a ping without its pong within the ping timeout end the channel like an
// error. Frames over 1 MB end the channel and are not delivered. Callbacks of a channel that was
// replaced or closed are ignored. dispose() stops reopening.
class WSSEventsDataProvider : public QObject, public ConnectableEventsDataProvider
{
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    ~WSSEventsDataProvider() override;

    void setup(QString id);
    // Opens the channel unless it is open or opening. Throws when setup() has not given an id.
    QCoro::Task<> connect();
    // Stops the channel (isReset also forgets the id); listeners stay.
    QCoro::Task<> dispose(bool isReset = false);

    // One text frame of the channel.
    virtual void onData(const QString &frame) = 0;

    [[nodiscard]] QString baseAddress() const { return m_baseAddress; }
    [[nodiscard]] std::chrono::milliseconds pingInterval() const { return m_pingInterval; }
    [[nodiscard]] const Headers &handshakeHeaders() const { return m_handshakeHeaders; }
    [[nodiscard]] std::optional<QString> id() const { return m_id; }
    [[nodiscard]] bool isDisposed() const { return m_disposed; }
    // The current channel, or null.
    [[nodiscard]] QWebSocket *channel() const { return m_channel; }
    // The wait before the pending reopening, when one is pending.
    [[nodiscard]] std::optional<std::chrono::milliseconds> pendingReconnect() const;

    // Test knobs: the first and the longest wait between reopenings, the ping interval, the
    // handshake and pong deadlines, how long an open channel must live to count as good.
    void setReconnectDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    void setPingInterval(std::chrono::milliseconds interval) { m_pingInterval = interval; }
    void setHandshakeTimeout(std::chrono::milliseconds timeout) { m_handshakeTimeout = timeout; }
    void setPongTimeout(std::chrono::milliseconds timeout) { m_pongTimeout = timeout; }
    void setGoodOpenAfter(std::chrono::milliseconds lived) { m_goodOpenAfter = lived; }

    // The largest frame (and message) the channel takes.
    static constexpr qint64 kMaxFrameSize = 1024 * 1024;
    // A frame as it goes into a log line: at most this many characters of it.
    static constexpr qsizetype kLoggedFrameChars = 2000;
    [[nodiscard]] static QString loggable(const QString &frame);

Q_SIGNALS:
    // A channel finished its opening handshake.
    void channelOpened();
    // A failed or ended channel will be reopened after delay.
    void reconnectScheduled(std::chrono::milliseconds delay);

protected:
    // The channel addresses start with baseAddress; host is the events host the handshake names.
    WSSEventsDataProvider(QString baseAddress, const QString &host);

    // "<Type>[<base address>": the start of every log line of this provider.
    [[nodiscard]] QString tag() const;
    // Calls call for each listener in order, each guarded (a failure is logged with the frame and
    // the next listener is called). A change of the list during the calls ends them (logged).
    void forEachListener(const QString &frame,
                         const std::function<void(const EventsListener &)> &call);

private:
    void open();
    void onChannelError(QWebSocket *socket, QAbstractSocket::SocketError error);
    // The channel is dead without telling (handshake or pong overdue): it is dropped and reopened.
    void onChannelStalled(const QString &what);
    void onChannelDone(QWebSocket *socket);
    void scheduleReconnect();
    void stopChannelTimers();
    // Closes socket and waits (bounded) until it is closed; false when it did not close.
    QCoro::Task<bool> closeChannel(QPointer<QWebSocket> socket);
    void forget(QWebSocket *socket);

    QString m_baseAddress;
    std::chrono::milliseconds m_pingInterval{2000};
    Headers m_handshakeHeaders;
    QPointer<QWebSocket> m_channel;
    bool m_disposed = false;
    std::optional<QString> m_id;

    bool m_channelEnded = false;   // the current channel reported its error or end already
    bool m_connectRunning = false; // a connect() is closing the old channel
    int m_disposeGeneration = 0;
    int m_failuresSinceOpen = 0;
    std::chrono::milliseconds m_firstDelay{1000};
    std::chrono::milliseconds m_longestDelay{30000};
    std::chrono::milliseconds m_handshakeTimeout{10000};
    std::chrono::milliseconds m_pongTimeout{10000};
    std::chrono::milliseconds m_goodOpenAfter{10000};
    QTimer m_pingTimer;
    QTimer m_reconnectTimer;
    QTimer m_handshakeTimer;
    QTimer m_pongTimer;
    QTimer m_goodOpenTimer;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
