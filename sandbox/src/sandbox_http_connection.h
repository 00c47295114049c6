#pragma once

#include "sandbox_http_message.h"

#include <QObject>
#include <functional>

class QTcpSocket;

// One keep-alive HTTP/1.1 connection: reads requests one after another (Content-Length bodies),
// hands each to the handler and writes its answer. Deletes itself when the socket closes.
class SandboxHttpConnection final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<SandboxHttpResponse(const SandboxHttpRequest &)>;

    SandboxHttpConnection(QTcpSocket *socket, Handler handler, QObject *parent = nullptr);

private:
    void onReadyRead();
    // Parses one complete request off the buffer; false when more bytes are needed.
    bool takeRequest(SandboxHttpRequest &request, bool &malformed);

    QTcpSocket *m_socket;
    Handler m_handler;
    QByteArray m_buffer;
    bool m_waiting = false; // an answer is given later
};
