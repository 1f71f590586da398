#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <deque>

class QTcpSocket;

namespace carvelo::testing {

// A plain HTTP server on 127.0.0.1 that answers each connection with the
// next scripted bytes, so tests can make the faults a real server does not:
// silence, a head without its body, a connection closed mid-body.
class RawHttpServer : public QObject {
 public:
  struct Reply {
    QByteArray bytes;   // written once the request head arrived
    bool close = true;  // false: the connection then stays open and silent
  };

  RawHttpServer();

  void script(Reply reply) { replies_.push_back(std::move(reply)); }
  // A complete answer with Content-Length.
  void respond(int status, const QByteArray& body, const QByteArray& extraHeaders = {});

  QByteArray origin() const;  // "http://127.0.0.1:<port>"
  // The request heads received, in order ("GET /path HTTP/1.1\r\n...").
  const QList<QByteArray>& requests() const { return requests_; }
  // The bodies received (as Content-Length said).
  const QList<QByteArray>& bodies() const { return bodies_; }

 private:
  void serve(QTcpSocket* socket);

  QTcpServer server_;
  std::deque<Reply> replies_;
  QList<QByteArray> requests_;
  QList<QByteArray> bodies_;
};

}  // namespace carvelo::testing
