/*
 * Turns the byte stream of one socket into requests and writes the answers back in the same order.
 * onReadyRead appends what arrived to m_buffer and loops: takeRequest cuts one request off the
 * front, the handler answers it, and the answer is written before the next is parsed. An answer
 * promised for later sets m_waiting, which halts the loop until the reply function clears it and
 * queues onReadyRead again.
 */
#include "sandbox_http_connection.h"

#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

namespace {
// Applies while no blank line has been found yet; kMaxBody is checked against the declared length,
// before the body has arrived.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxBody = 8 * 1024 * 1024;
} // namespace

SandboxHttpConnection::SandboxHttpConnection(QTcpSocket *socket, Handler handler, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_handler(std::move(handler))
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &SandboxHttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // Data may already be waiting and would raise no new signal; the queued call keeps the handler
    // from running inside the constructor.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &SandboxHttpConnection::onReadyRead, Qt::QueuedConnection);
}

void SandboxHttpConnection::onReadyRead()
{
    m_buffer += m_socket->readAll();
    while (!m_waiting) {
        SandboxHttpRequest request;
        bool malformed = false;
        if (!takeRequest(request, malformed)) {
            if (malformed) {
                m_socket->write(SandboxHttpResponse::text(400, "bad request").serialize());
                m_socket->disconnectFromHost();
            }
            return;
        }
        const SandboxHttpResponse response = m_handler(request);
        if (response.later) {
            // Set before the route gets the function, so a route that replies at once still passes
            // the m_waiting check inside it.
            m_waiting = true;
            // The client may hang up before the answer is ready, which deletes this object; the
            // guarded pointer then turns the reply into a no-op.
            QPointer<SandboxHttpConnection> self(this);
            response.later([self](const SandboxHttpResponse &answer) {
                if (!self || !self->m_waiting)
                    return;
                self->m_waiting = false;
                if (answer.drop) {
                    self->m_socket->abort();
                    return;
                }
                self->m_socket->write(answer.serialize());
                // Requests that came meanwhile.
                QMetaObject::invokeMethod(self, &SandboxHttpConnection::onReadyRead,
                                          Qt::QueuedConnection);
            });
            return;
        }
        if (response.drop) {
            m_socket->abort();
            return;
        }
        m_socket->write(response.serialize());
    }
}

bool SandboxHttpConnection::takeRequest(SandboxHttpRequest &request, bool &malformed)
{
    const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        malformed = m_buffer.size() > kMaxHead;
        return false;
    }
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) {
        malformed = true;
        return false;
    }
    request.method = requestLine[0];
    request.target = requestLine[1];
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    if (contentLength < 0 || contentLength > kMaxBody) {
        malformed = true;
        return false;
    }
    // Returns with malformed unset, meaning wait. Nothing was removed, so the head is parsed anew
    // on the next read. With headEnd 50 and a length of 10, 64 bytes are needed.
    if (m_buffer.size() < headEnd + 4 + contentLength)
        return false;
    request.body = m_buffer.mid(headEnd + 4, contentLength);
    // Leaves the start of a following pipelined request in place for the next pass of the loop.
    m_buffer.remove(0, headEnd + 4 + contentLength);
    const QUrl url(QString::fromLatin1(request.target));
    request.path = url.path();
    request.query = QUrlQuery(url);
    return true;
}
