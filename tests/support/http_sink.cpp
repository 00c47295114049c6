/*
 * Collects the bytes of each connection until a whole request is there, then records it, sends the
 * fixed reply, closes the connection and emits received. Everything runs in slots on the event
 * loop, so a test must let the loop run before it reads requests().
 */
#include "http_sink.h"

#include <QTcpSocket>

HttpSink::HttpSink(int status, QObject *parent) : QObject(parent), m_status(status)
{
    // Port 0 lets the system choose a free port, which port() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &HttpSink::onConnection);
}

void HttpSink::onConnection()
{
    // One signal can stand for several waiting connections, so all of them are taken.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Shared with the lambda so that the bytes survive from one readyRead to the next; a
        // request may arrive in pieces.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            Request r;
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            r.method = first.value(0);
            r.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            // A missing header gives 0, meaning no body.
            const qsizetype length = r.headers.value("content-length").toLongLong();
            // The 4 is the blank line's "\r\n\r\n". With headerEnd 100 and length 20, nothing is
            // recorded until 124 bytes are there.
            if (buffer->size() < headerEnd + 4 + length)
                return;
            r.body = buffer->mid(headerEnd + 4, length);
            buffer->clear();
            m_requests << r;
            socket->write("HTTP/1.1 " + QByteArray::number(m_status)
                          + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
            // Qt sends what is still waiting to be written before it closes the socket.
            socket->disconnectFromHost();
            Q_EMIT received();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}
