#pragma once

#include "service/http/http_server_options.h"
#include "service/http/route_table.h"
#include "service/http/server_log.h"
#include "service/http/worker_pool.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace carvelo::service::detail {

// A connection as the server sees it when stopping.
class ConnectionControl {
 public:
  virtual ~ConnectionControl() = default;
  // Ends the connection unless a request is in flight; one in flight ends after its answer.
  virtual void stop() = 0;
};

// What the listener and its connections share; connections keep it alive.
struct ServerShared {
  ServerShared(HttpServerOptions options, RouteTable routes, ServerLogSink sink)
      : options(std::move(options)), routes(std::move(routes)), sink(std::move(sink)) {}

  const HttpServerOptions options;
  const RouteTable routes;
  const ServerLogSink sink;
  WorkerPool* pool = nullptr;       // owned by the server, which outlives every request it runs
  bool workersHaveContext = false;  // a worker without its context cannot serve

  std::atomic<bool> stopping{false};

  void log(const ServerLogLine& line) const {
    if (sink) sink(line);
  }

  // Connection bookkeeping: the count gates accepting, the registry serves a stop.
  std::mutex mutex;
  std::condition_variable drained;
  std::size_t active = 0;
  bool acceptPaused = false;
  std::function<void()> resumeAccepting;  // cleared at stop
  std::uint64_t nextId = 0;
  std::map<std::uint64_t, std::weak_ptr<ConnectionControl>> connections;

  void connectionClosed(std::uint64_t id) {
    std::function<void()> resume;
    {
      std::lock_guard lock(mutex);
      connections.erase(id);
      --active;
      if (acceptPaused && active < options.maxConnections && !stopping) {
        acceptPaused = false;
        resume = resumeAccepting;
      }
    }
    drained.notify_all();
    if (resume) resume();
  }
};

}  // namespace carvelo::service::detail
