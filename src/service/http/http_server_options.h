#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace carvelo::service {

// Every limit of the HTTPS listener; the defaults are the production ones.
struct HttpServerOptions {
  std::string listenAddress = "127.0.0.1";
  std::uint16_t port = 8443;                   // 0 takes any free port
  std::filesystem::path certificateChainFile;  // PEM: the server certificate first, then its chain
  std::filesystem::path privateKeyFile;        // PEM

  std::chrono::milliseconds handshakeTimeout{std::chrono::seconds(10)};
  // To a request's last header: from the handshake for a connection's first request, from the first byte for a
  // later one.
  std::chrono::milliseconds headTimeout{std::chrono::seconds(10)};
  std::chrono::milliseconds bodyTimeout{std::chrono::seconds(30)};
  std::chrono::milliseconds writeTimeout{std::chrono::seconds(30)};
  std::chrono::milliseconds closeNotifyTimeout{std::chrono::seconds(5)};  // our close-notify out, the peer's back
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};        // between keep-alive requests
  std::chrono::milliseconds stopTimeout{std::chrono::seconds(30)};        // for requests in flight at a stop

  std::size_t headerLimit = 64 * 1024;  // request line and headers; identity tokens run to 32,768 characters
  // Accepting pauses while this many are open; a client waiting then takes the place of the connection that has
  // waited longest for a request, if any does.
  std::size_t maxConnections = 1000;

  int ioThreads = 2;
  int workerThreads = 8;
  std::size_t workerQueueCapacity = 256;
  int overloadedRetryAfterSeconds = 5;
  int unavailableRetryAfterSeconds = 5;  // a worker without its context (the database is away)
};

}  // namespace carvelo::service
