/*
 * Keeps one WebSocket open to a server channel, reopens it after failures with a growing wait, and
 * fans incoming frames out to listeners. setup() must give the id before connect(), which closes
 * any old socket and opens a new one. An error, an end or a missed deadline marks the channel as
 * ended and schedules another connect(), unless dispose() has run. Socket handlers act just for
 * the current, not yet ended channel, so late signals change nothing. Work that waits for a close
 * checks m_alive afterwards, since the provider may be gone by then.
 */
#include "wss_events_data_provider.h"

#include "async/detach.h"
#include "async/signal_awaiter.h"
#include "config/app_config.h"
#include "logging/app_error.h"
#include "logging/app_logs.h"

#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>

using namespace std::chrono_literals;

namespace {
constexpr auto kCloseBound = 2s;

// Qt's handshake writes these itself; sending them again would duplicate the lines.
bool writtenByQt(const QByteArray &name)
{
    // HTTP header names are case-insensitive, so the comparison must be too.
    return name.compare("Host", Qt::CaseInsensitive) == 0
           || name.compare("Upgrade", Qt::CaseInsensitive) == 0
           || name.compare("Connection", Qt::CaseInsensitive) == 0;
}
} // namespace

WSSEventsDataProvider::WSSEventsDataProvider(QString baseAddress, const QString &host)
    : m_baseAddress(std::move(baseAddress))
    , m_handshakeHeaders{{"Connection", "upgrade"},
                         {"Upgrade", "websocket"},
                         {"Host", host.toUtf8()},
                         {"Content-Length", "0"}}
{
    // The timers are wired once here, while a new socket gets its own connections in open().
    m_reconnectTimer.setSingleShot(true);
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        if (!m_disposed)
            detach(connect(), tag() + u"]:connect");
    });
    // Repeats until stopped, unlike the other timers, which are single-shot.
    QObject::connect(&m_pingTimer, &QTimer::timeout, this, [this] {
        if (m_channel && m_channel->state() == QAbstractSocket::ConnectedState) {
            m_channel->ping();
            // The deadline runs from the oldest ping still without its pong.
            if (!m_pongTimer.isActive())
                m_pongTimer.start(m_pongTimeout);
        }
    });
    m_handshakeTimer.setSingleShot(true);
    QObject::connect(&m_handshakeTimer, &QTimer::timeout, this,
                     [this] { onChannelStalled(QStringLiteral("the handshake timed out")); });
    m_pongTimer.setSingleShot(true);
    QObject::connect(&m_pongTimer, &QTimer::timeout, this,
                     [this] { onChannelStalled(QStringLiteral("no pong in time")); });
    // Only a channel that stayed open a while resets the growing wait: a host that accepts the
    // handshake and closes at once is not reopened at once forever.
    m_goodOpenTimer.setSingleShot(true);
    QObject::connect(&m_goodOpenTimer, &QTimer::timeout, this, [this] { m_failuresSinceOpen = 0; });
}

QString WSSEventsDataProvider::loggable(const QString &frame)
{
    // A text of exactly the limit passes whole. A longer one is cut and followed by its full
    // length, so the log still shows how big it was.
    if (frame.size() <= kLoggedFrameChars)
        return frame;
    return frame.left(kLoggedFrameChars) + u"…(" + QString::number(frame.size()) + u" chars)";
}

WSSEventsDataProvider::~WSSEventsDataProvider()
{
    // Goes first: the abort below can wake a coroutine that waits for this socket to close, and it
    // must find the provider expired.
    m_alive.reset();
    if (m_channel) {
        // Cut off before the abort, so no handler runs on a provider that is being destroyed.
        m_channel->disconnect(this);
        m_channel->abort();
        delete m_channel.data();
    }
}

QString WSSEventsDataProvider::tag() const
{
    // The bracket is left open on purpose for the callers, which continue with "]:" and the step
    // they log.
    return typeName() + u'[' + m_baseAddress;
}

void WSSEventsDataProvider::setReconnectDelays(std::chrono::milliseconds first,
                                               std::chrono::milliseconds longest)
{
    m_firstDelay = first;
    m_longestDelay = longest;
}

std::optional<std::chrono::milliseconds> WSSEventsDataProvider::pendingReconnect() const
{
    // The interval is the whole delay the timer was started with, not the time still left.
    if (!m_reconnectTimer.isActive())
        return std::nullopt;
    return m_reconnectTimer.intervalAsDuration();
}

void WSSEventsDataProvider::setup(QString id)
{
    appLogs->d(tag() + u"]:setup");
    m_id = std::move(id);
}

QCoro::Task<> WSSEventsDataProvider::connect()
{
    appLogs->d(tag() + u"]:connect");
    // In a coroutine this exception reaches whoever awaits the task, not the plain call.
    if (!m_id)
        throw AppError(typeName() + u":connect Setup must be call first to provide id");
    appLogs->d(tag() + u"]:connect try connect to uri:" + m_baseAddress + *m_id);
    if (m_connected) {
        appLogs->d(tag() + u"]: is already connected");
        co_return;
    }
    // m_connectRunning covers the wait for an old socket to close, when no new socket exists yet
    // whose state could tell.
    if (m_connectRunning || (m_channel && m_channel->state() == QAbstractSocket::ConnectingState)) {
        appLogs->d(tag() + u"]: is connecting");
        co_return;
    }
    // This attempt takes the place of a waiting retry, so pendingReconnect() reports none from
    // here on.
    m_reconnectTimer.stop();
    // onChannelError and onChannelDone leave the ended socket in m_channel, and so does a
    // dispose() that ran out of time; it is cleared away here.
    if (m_channel) {
        const std::weak_ptr<int> alive = m_alive;
        const int generation = m_disposeGeneration;
        const QPointer<QWebSocket> old = m_channel;
        // Without this the old socket's disconnected signal would count as a new failure in
        // onChannelDone and schedule a retry.
        m_channelEnded = true; // nothing of the old channel counts any more
        m_connectRunning = true;
        co_await closeChannel(old);
        // The provider may have been destroyed during the wait. The local copies live in the
        // coroutine, so they can be tested without touching a member.
        if (alive.expired())
            co_return;
        // Cleared before the next early return, or later calls would stop at "is connecting" for
        // good.
        m_connectRunning = false;
        forget(old);
        // A dispose() that came meanwhile wins: nothing is opened.
        if (generation != m_disposeGeneration)
            co_return;
    }
    open();
    // Set at once, before the handshake: a second connect() only logs.
    m_connected = true;
    // From here on a failure schedules a retry again, which a past dispose() had switched off.
    m_disposed = false;
}

void WSSEventsDataProvider::open()
{
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Set before the signals are wired, because the handlers compare their own socket with
    // m_channel to ignore an earlier one.
    m_channel = socket;
    m_channelEnded = false;
    // A larger frame or message closes the channel (1009) instead of reaching our memory.
    socket->setMaxAllowedIncomingFrameSize(quint64(kMaxFrameSize));
    socket->setMaxAllowedIncomingMessageSize(quint64(kMaxFrameSize));
    QObject::connect(socket, &QWebSocket::pong, this, [this, socket] {
        if (socket == m_channel && !m_channelEnded)
            m_pongTimer.stop();
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, socket](const QString &frame) {
                         if (socket == m_channel && !m_channelEnded)
                             onData(frame);
                     });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this, socket](const QByteArray &bytes) {
                         if (socket == m_channel && !m_channelEnded)
                             appLogs->e(tag() + u"]:onData data:<binary frame of "
                                            + QString::number(bytes.size()) + u" bytes>",
                                        LogError(QStringLiteral("the frame is not text")));
                     });
    // Qt 6.4 names the signal error().
    QObject::connect(
        socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this, socket](QAbstractSocket::SocketError error) { onChannelError(socket, error); });
    QObject::connect(socket, &QWebSocket::disconnected, this,
                     [this, socket] { onChannelDone(socket); });
    QObject::connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket != m_channel || m_channelEnded)
            return;
        // The handshake is done, so its deadline ends, and the pings and the wait for a good
        // opening begin. If the channel ends before that wait is over, stopChannelTimers() cancels
        // it and the failure count keeps growing.
        m_handshakeTimer.stop();
        m_goodOpenTimer.start(m_goodOpenAfter);
        m_pingTimer.start(m_pingInterval);
        Q_EMIT channelOpened();
    });

    // m_id must hold a value here; connect() checks it at its start.
    QNetworkRequest request{QUrl(m_baseAddress + *m_id)};
    // Of the four headers set in the constructor, Content-Length is the one that passes this
    // filter.
    for (const auto &[name, value] : m_handshakeHeaders)
        if (!writtenByQt(name))
            request.setRawHeader(name, value);
    if (appConfig.exists() && appConfig->hasStage()) {
        const QSslConfiguration tls = appConfig->stage().sslConfiguration();
        request.setSslConfiguration(tls);
        socket->setSslConfiguration(tls);
    }
    // Bounds the time until connected arrives; a host that accepts the connection but never
    // answers the handshake would otherwise leave the channel waiting.
    m_handshakeTimer.start(m_handshakeTimeout);
    socket->open(request);
}

void WSSEventsDataProvider::stopChannelTimers()
{
    m_pingTimer.stop();
    m_handshakeTimer.stop();
    m_pongTimer.stop();
    m_goodOpenTimer.stop();
}

void WSSEventsDataProvider::onChannelStalled(const QString &what)
{
    QWebSocket *socket = m_channel;
    if (!socket || m_channelEnded)
        return;
    // Marked as ended first, so this stall is counted once even if the socket reports something
    // later.
    m_channelEnded = true;
    appLogs->w(tag() + u"]:onError", LogError(QStringLiteral("WebSocketError"), what));
    // Without this the scheduled connect() would take the channel for open and return at once.
    m_connected = false;
    stopChannelTimers();
    // Nothing of it is acted on any more; it goes now, so the next connect() opens a new one.
    forget(socket);
    if (!m_disposed)
        scheduleReconnect();
}

void WSSEventsDataProvider::onChannelError(QWebSocket *socket, QAbstractSocket::SocketError error)
{
    if (socket != m_channel || m_channelEnded)
        return;
    // The first error ends this channel: its later end or messages are not acted on.
    m_channelEnded = true;
    appLogs->w(tag() + u"]:onError", LogError(QStringLiteral("WebSocketError"),
                                              u"socket error " + QString::number(int(error)) + u": "
                                                  + socket->errorString()));
    m_connected = false;
    // The socket stays in m_channel, and the next connect() closes and forgets it.
    stopChannelTimers();
    if (!m_disposed)
        scheduleReconnect();
}

void WSSEventsDataProvider::onChannelDone(QWebSocket *socket)
{
    // An error is often followed by disconnected; the ended mark makes the pair count as one
    // failure with one retry.
    if (socket != m_channel || m_channelEnded)
        return;
    m_channelEnded = true;
    appLogs->d(tag() + u"]:onDone");
    stopChannelTimers();
    // After dispose() the end of the channel is expected, so no retry follows.
    if (!m_disposed) {
        m_connected = false;
        scheduleReconnect();
    }
}

void WSSEventsDataProvider::scheduleReconnect()
{
    // The count before this failure picks the wait. With a first delay of 1 s and a longest of 30
    // s, failures in a row wait 0, 1, 2, 4, 8, 16 and then 30 s, before jitter.
    const int failures = m_failuresSinceOpen++;
    std::chrono::milliseconds delay{0};
    if (failures > 0) {
        // The cap keeps the shift in range however long the outage lasts; 16 doublings already
        // multiply the first delay by 65536.
        const int doublings = std::min(failures - 1, 16);
        const auto grown = std::min(std::chrono::milliseconds(m_firstDelay.count() << doublings),
                                    m_longestDelay);
        // Jitter of ±25 % keeps many clients from returning in step.
        const double factor = 0.75 + 0.5 * QRandomGenerator::global()->generateDouble();
        // A grown wait of 4 s lands between 3 and 5 s. The second limit is needed because jitter
        // could lift a wait already at the longest above it.
        delay = std::min(std::chrono::milliseconds(qint64(double(grown.count()) * factor)),
                         m_longestDelay);
    }
    m_reconnectTimer.start(delay);
    Q_EMIT reconnectScheduled(delay);
}

QCoro::Task<bool> WSSEventsDataProvider::closeChannel(QPointer<QWebSocket> socket)
{
    if (!socket || socket->state() == QAbstractSocket::UnconnectedState)
        co_return true;
    // An open channel gets the closing handshake; one still connecting or already closing is cut
    // off.
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->close();
    else
        socket->abort();
    // The call above may have finished the job already. Its disconnected signal would then be
    // over, and waiting for it would last the full bound.
    if (!socket || socket->state() == QAbstractSocket::UnconnectedState)
        co_return true;
    const auto closed
        = co_await waitForSignal(socket.data(), &QWebSocket::disconnected, kCloseBound);
    // Even without the signal in time, a socket that is gone or unconnected counts as closed.
    // False means it is still there after kCloseBound.
    co_return closed.has_value() || !socket || socket->state() == QAbstractSocket::UnconnectedState;
}

void WSSEventsDataProvider::forget(QWebSocket *socket)
{
    if (!socket)
        return;
    // The timers belong to the current channel, so forgetting an older socket must not stop them.
    if (m_channel == socket) {
        m_channel = nullptr;
        stopChannelTimers();
    }
    // Comes before the abort, so the signals it raises do not reach this provider's handlers.
    socket->disconnect(this);
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
    // Deleted later, because this may run while a signal of the same socket is still being
    // handled.
    socket->deleteLater();
}

QCoro::Task<> WSSEventsDataProvider::dispose(bool isReset)
{
    appLogs->d(tag() + u"]:dispose");
    // Done before the early return, so a reset also drops the id of a channel that was disposed of
    // earlier.
    if (isReset)
        m_id.reset();
    if (m_disposed)
        co_return;
    // Set before the socket is closed, so onChannelDone sees a wanted end and schedules nothing.
    m_disposed = true;
    m_connected = false;
    // Tells a connect() that is waiting for an old socket that a dispose() came in between.
    ++m_disposeGeneration;
    m_reconnectTimer.stop();
    stopChannelTimers();
    if (!m_channel)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    const QPointer<QWebSocket> channel = m_channel;
    const bool closed = co_await closeChannel(channel);
    if (alive.expired())
        co_return;
    if (!closed) {
        // The socket is kept in m_channel, where the next connect() or the destructor deals with
        // it.
        appLogs->e(tag() + u"]:dispose",
                   LogError(QStringLiteral("the channel did not close in time")));
        co_return;
    }
    // A connect() during the wait may have put a new socket in place, which must not be thrown
    // away.
    if (m_channel == channel)
        forget(channel);
}

void WSSEventsDataProvider::forEachListener(const QString &frame,
                                            const std::function<void(const EventsListener &)> &call)
{
    // A callback may delete this provider; the guard turns null then, and the loop leaves before
    // it touches a member.
    const QPointer<WSSEventsDataProvider> self(this);
    const auto version = m_listenersVersion;
    for (std::size_t i = 0; i < m_listeners.size(); ++i) {
        // Held here, so a callback that removes its own listener does not destroy it mid-call.
        const EventsListenerPtr listener = m_listeners[i];
        // Caught per listener, so one that throws, or a payload it cannot read, does not keep the
        // frame from the next.
        try {
            call(*listener);
        } catch (...) {
            appLogs->e(tag() + u"]:onData:listeners data:" + loggable(frame), LogError::current());
        }
        if (!self)
            return;
        // The index no longer fits a changed list, so the walk ends. If A of A, B, C removes
        // itself, B and C do not get this frame, but they do get the next one.
        if (version != m_listenersVersion) {
            appLogs->e(tag() + u"]:onData data:" + loggable(frame),
                       LogError(QStringLiteral("the listener list changed during the fan-out")));
            return;
        }
    }
}
