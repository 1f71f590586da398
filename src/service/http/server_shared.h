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
  // Ends the connection if it still waits for a request, to make room for a
  // new client at the connection limit; otherwise asks the server for another.
  virtual void reclaimIfWaiting() = 0;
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

  // Connections waiting for a request (a new one for its first, a kept-alive
  // one for its next), longest waiting first: at the limit, the longest
  // waiting one gives its place to a client that waits to be accepted, so idle
  // connections never lock new clients out while busy ones are never cut.
  std::map<std::uint64_t, std::uint64_t> waitingByTurn;  // turn -> id
  std::map<std::uint64_t, std::uint64_t> turnOfWaiting;  // id -> turn
  std::uint64_t nextTurn = 0;
  bool clientWaiting = false;  // a client waits to be accepted and no connection could make room yet

  void connectionClosed(std::uint64_t id) {
    std::function<void()> resume;
    {
      std::lock_guard lock(mutex);
      connections.erase(id);
      forgetWaiting(id);
      --active;
      if (acceptPaused && active < options.maxConnections && !stopping) {
        acceptPaused = false;
        clientWaiting = false;
        resume = resumeAccepting;
      }
    }
    drained.notify_all();
    if (resume) resume();
  }

  void connectionWaiting(std::uint64_t id) {
    std::shared_ptr<ConnectionControl> reclaim;
    {
      std::lock_guard lock(mutex);
      if (clientWaiting && acceptPaused && !stopping) {
        clientWaiting = false;
        reclaim = control(id);
      }
      if (!reclaim) {
        forgetWaiting(id);
        waitingByTurn.emplace(nextTurn, id);
        turnOfWaiting.emplace(id, nextTurn++);
      }
    }
    if (reclaim) reclaim->reclaimIfWaiting();
  }

  void connectionBusy(std::uint64_t id) {
    std::lock_guard lock(mutex);
    forgetWaiting(id);
  }

  // A client waits to be accepted while accepting is paused at the limit.
  void makeRoom() {
    std::shared_ptr<ConnectionControl> reclaim;
    {
      std::lock_guard lock(mutex);
      if (!acceptPaused || stopping) return;
      while (!reclaim && !waitingByTurn.empty()) {
        const std::uint64_t id = waitingByTurn.begin()->second;
        forgetWaiting(id);
        reclaim = control(id);
      }
      clientWaiting = !reclaim;
    }
    if (reclaim) reclaim->reclaimIfWaiting();
  }

 private:
  std::shared_ptr<ConnectionControl> control(std::uint64_t id) {
    const auto found = connections.find(id);
    return found == connections.end() ? nullptr : found->second.lock();
  }

  void forgetWaiting(std::uint64_t id) {
    const auto turn = turnOfWaiting.find(id);
    if (turn == turnOfWaiting.end()) return;
    waitingByTurn.erase(turn->second);
    turnOfWaiting.erase(turn);
  }
};

}  // namespace carvelo::service::detail
