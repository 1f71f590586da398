/*
 * Collects each request until its head and declared body are complete, records both and plays back
 * the next scripted reply. The work runs in slots on the server's thread, so that thread's event
 * loop must turn. Replies are handed out in the order requests complete, whichever connection they
 * came on.
 */
#include "data/hosted/raw_http_server.h"

#include "app/event_loop_support.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace carvelo::testing {

RawHttpServer::RawHttpServer() {
  ensureApplication();
  // Port 0 lets the system pick a free port, which origin() reads back.
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
  });
}

void RawHttpServer::respond(int status, const QByteArray& body, const QByteArray& extraHeaders) {
  script({"HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Length: " + QByteArray::number(body.size()) +
          "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body});
}

QByteArray RawHttpServer::origin() const { return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()); }

void RawHttpServer::serve(QTcpSocket* socket) {
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  auto buffer = std::make_shared<QByteArray>();
  connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
    // A request may arrive in pieces, so the buffer outlives each call.
    buffer->append(socket->readAll());
    const qsizetype end = buffer->indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray head = buffer->left(end + 4);
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n')) {
      // "content-length:" has 15 characters; without that header the length stays 0.
      if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    }
    if (buffer->size() < end + 4 + length) return;
    requests_.append(head);
    bodies_.append(buffer->mid(end + 4, length));
    buffer->clear();
    // Later bytes on this connection are ignored; deleteLater stays connected because its receiver
    // is the socket.
    socket->disconnect(this);
    if (replies_.empty()) return socket->close();
    const Reply reply = replies_.front();
    replies_.pop_front();
    socket->write(reply.bytes);
    socket->flush();
    if (reply.close) socket->disconnectFromHost();
  });
}

}  // namespace carvelo::testing
