#pragma once

#include "service/http/http_server_options.h"
#include "service/http/route_table.h"
#include "service/http/server_log.h"
#include "service/http/worker_pool.h"

#include <cstdint>
#include <memory>

namespace carvelo::service {

// The service's HTTPS listener: TLS 1.2/1.3 with a certificate from PEM
// files, the limits of HttpServerOptions enforced while reading, handlers
// run on a worker pool (or the network threads, as each route says), one log
// line per request.
class HttpServer {
 public:
  HttpServer(HttpServerOptions options, RouteTable routes, ServerLogSink log = {},
             WorkerContextFactory makeWorkerContext = {});
  ~HttpServer();  // stops as stop() does
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Loads the certificate, binds and starts serving; throws std::runtime_error when any of it fails.
  void start();

  // The bound port (useful when the options asked for port 0).
  std::uint16_t port() const;

  // Reads the certificate files again (from any thread); connections accepted
  // from now on use them. Throws std::runtime_error and keeps the current ones when the files cannot be used.
  void reloadCertificate();

  // Stops accepting, lets requests in flight answer (at most the options'
  // stop timeout), then ends every connection and thread. Idempotent and
  // callable from any thread but the server's own (a handler must not call it).
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace carvelo::service
