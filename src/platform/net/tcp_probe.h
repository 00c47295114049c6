#pragma once

#include <QObject>
#include <QStringList>
#include <chrono>

class QTcpSocket;

// One connectivity probe: TCP connections to every target at once; the first that opens answers
// "connected" (and is closed at once); when all fail or time out, "disconnected".
class TcpProbe final : public QObject
{
    Q_OBJECT
public:
    TcpProbe(const QStringList &targets, std::chrono::milliseconds timeout, QObject *parent = nullptr);
    void start();
    [[nodiscard]] bool isFinished() const { return m_finished; }
    [[nodiscard]] bool result() const { return m_result; }

Q_SIGNALS:
    void finished(bool connected);

private:
    void attemptEnded(QTcpSocket *socket, bool opened);

    QStringList m_targets;
    std::chrono::milliseconds m_timeout;
    int m_pending = 0;
    bool m_finished = false;
    bool m_result = false;
};
