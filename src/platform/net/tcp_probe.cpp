/*
 * Opens one socket with its own time limit per target and turns the first success, or the last
 * failure, into a single finished signal. All three ends of an attempt (connected, error, timeout)
 * lead to attemptEnded, which counts the socket off once. Nothing resets m_finished, so an object
 * serves one run.
 */
#include "tcp_probe.h"

#include <QTcpSocket>
#include <QTimer>

TcpProbe::TcpProbe(const QStringList &targets, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent), m_targets(targets), m_timeout(timeout)
{}

void TcpProbe::start()
{
    for (const QString &target : std::as_const(m_targets)) {
        // The last colon splits host and port: "host:443" gives port 443, a plain "host" gets port
        // 53.
        const qsizetype colon = target.lastIndexOf(u':');
        const QString host = colon > 0 ? target.left(colon) : target;
        const quint16 port = colon > 0 ? quint16(target.mid(colon + 1).toUInt()) : 53;
        auto *socket = new QTcpSocket(this);
        ++m_pending;
        connect(socket, &QTcpSocket::connected, this, [this, socket] { attemptEnded(socket, true); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { attemptEnded(socket, false); });
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, socket] { attemptEnded(socket, false); });
        timer->start(m_timeout);
        socket->connectToHost(host, port);
    }
    if (m_pending == 0) {
        // Nothing to probe: answer on the next loop turn, like any probe.
        QTimer::singleShot(0, this, [this] {
            m_finished = true;
            Q_EMIT finished(false);
        });
    }
}

void TcpProbe::attemptEnded(QTcpSocket *socket, bool opened)
{
    // The disconnect below does not cut the timer off, so it may still fire before the socket is
    // deleted; the mark makes that harmless.
    if (socket->property("ended").toBool())
        return;
    socket->setProperty("ended", true);
    --m_pending;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (m_finished)
        return;
    if (opened || m_pending == 0) {
        m_finished = true;
        m_result = opened;
        Q_EMIT finished(opened);
    }
}
