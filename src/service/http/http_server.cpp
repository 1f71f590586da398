#include "service/http/http_server.h"

#include "service/http/http_connection.h"
#include "service/http/tls_context.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace carvelo::service {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

// A failed accept (out of descriptors, say) is retried after a pause rather than at once.
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

std::shared_ptr<ssl::context> loadTls(const HttpServerOptions& options) {
  // The Asio context takes the OpenSSL one over and frees it itself.
  return std::make_shared<ssl::context>(
      makeServerTlsContext(options.certificateChainFile, options.privateKeyFile).release());
}

}  // namespace

struct HttpServer::State {
  State(HttpServerOptions options, RouteTable routes, ServerLogSink log, WorkerContextFactory makeContext)
      : shared(std::make_shared<detail::ServerShared>(std::move(options), std::move(routes), std::move(log))),
        acceptStrand(net::make_strand(io)),
        acceptor(acceptStrand),
        retryTimer(acceptStrand),
        work(net::make_work_guard(io)),
        makeWorkerContext(std::move(makeContext)) {}

  std::shared_ptr<detail::ServerShared> shared;
  net::io_context io;
  net::strand<net::io_context::executor_type> acceptStrand;
  tcp::acceptor acceptor;
  net::steady_timer retryTimer;
  net::executor_work_guard<net::io_context::executor_type> work;
  WorkerContextFactory makeWorkerContext;
  std::unique_ptr<WorkerPool> pool;
  std::vector<std::thread> threads;

  std::mutex tlsMutex;
  std::shared_ptr<ssl::context> tls;

  std::uint16_t boundPort = 0;
  bool waitArmed = false;  // accept strand only
  std::mutex stopMutex;    // a signal's stop and the destructor's may meet
  bool started = false;
  bool stopped = false;

  std::shared_ptr<ssl::context> currentTls() {
    std::lock_guard lock(tlsMutex);
    return tls;
  }

  void log(std::string message) {
    ServerLogLine line;
    line.kind = ServerLogLine::Kind::serverEvent;
    line.message = std::move(message);
    shared->log(line);
  }

  // At the limit, a client waiting in the listen queue asks the server to make room; the connection that
  // ends for it resumes accepting. Runs on the accept strand.
  void awaitWaitingClient() {
    if (waitArmed) return;
    waitArmed = true;
    acceptor.async_wait(tcp::acceptor::wait_read, [this](boost::system::error_code ec) {
      waitArmed = false;
      if (ec || shared->stopping) return;
      shared->makeRoom();
    });
  }

  // Runs on the accept strand.
  void accept() {
    bool pause = false;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stopping) return;
      if (shared->active >= shared->options.maxConnections) {
        shared->acceptPaused = pause = true;  // the next connection to end resumes
      }
    }
    if (pause) {
      log("accepting paused at " + std::to_string(shared->options.maxConnections) + " connections");
      awaitWaitingClient();
      return;
    }
    acceptor.async_accept(net::make_strand(io), [this](boost::system::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted || shared->stopping) return;
      if (ec) {
        log("accept failed: " + ec.message());
        retryTimer.expires_after(kAcceptRetryDelay);
        retryTimer.async_wait([this](boost::system::error_code waited) {
          if (!waited) accept();
        });
        return;
      }
      {
        std::lock_guard lock(shared->mutex);
        ++shared->active;
      }
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);  // answers are small: no waiting on Nagle
      try {
        detail::startConnection(std::move(socket), currentTls(), shared);
      } catch (const std::exception& error) {
        log(std::string("cannot start a connection: ") + error.what());
        shared->connectionClosed(UINT64_MAX);
      }
      accept();
    });
  }
};

HttpServer::HttpServer(HttpServerOptions options, RouteTable routes, ServerLogSink log,
                       WorkerContextFactory makeWorkerContext)
    : state_(std::make_unique<State>(std::move(options), std::move(routes), std::move(log),
                                     std::move(makeWorkerContext))) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start() {
  State& state = *state_;
  if (state.started) throw std::logic_error("the server is started once");
  const HttpServerOptions& options = state.shared->options;
  state.tls = loadTls(options);

  boost::system::error_code ec;
  const auto address = net::ip::make_address(options.listenAddress, ec);
  if (ec) throw std::runtime_error("cannot listen on " + options.listenAddress + ": " + ec.message());
  const tcp::endpoint endpoint(address, options.port);
  auto check = [&](const char* what) {
    if (ec) {
      throw std::runtime_error(std::string("cannot ") + what + " " + options.listenAddress + ":" +
                               std::to_string(options.port) + ": " + ec.message());
    }
  };
  state.acceptor.open(endpoint.protocol(), ec);
  check("open");
  state.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  check("set up");
  state.acceptor.bind(endpoint, ec);
  check("bind");
  state.acceptor.listen(net::socket_base::max_listen_connections, ec);
  check("listen on");
  state.boundPort = state.acceptor.local_endpoint().port();

  state.pool =
      std::make_unique<WorkerPool>(options.workerThreads, options.workerQueueCapacity, state.makeWorkerContext);
  state.shared->pool = state.pool.get();
  state.shared->workersHaveContext = static_cast<bool>(state.makeWorkerContext);
  state.shared->resumeAccepting = [&state] {
    net::post(state.acceptStrand, [&state] {
      state.log("accepting resumed");
      state.accept();
    });
  };
  state.started = true;

  net::post(state.acceptStrand, [&state] { state.accept(); });
  for (int i = 0; i < std::max(1, options.ioThreads); ++i) state.threads.emplace_back([&state] { state.io.run(); });
  state.log("listening on " + options.listenAddress + ":" + std::to_string(state.boundPort));
}

std::uint16_t HttpServer::port() const { return state_->boundPort; }

void HttpServer::reloadCertificate() {
  auto fresh = loadTls(state_->shared->options);
  {
    std::lock_guard lock(state_->tlsMutex);
    state_->tls = std::move(fresh);
  }
  state_->log("certificate reloaded");
}

void HttpServer::stop() {
  State& state = *state_;
  std::lock_guard stopping(state.stopMutex);
  if (!state.started || state.stopped) return;
  state.stopped = true;
  auto& shared = *state.shared;

  std::vector<std::shared_ptr<detail::ConnectionControl>> open;
  {
    std::lock_guard lock(shared.mutex);
    shared.stopping = true;
    shared.resumeAccepting = nullptr;
    for (auto& [id, weak] : shared.connections) {
      if (auto connection = weak.lock()) open.push_back(std::move(connection));
    }
  }
  std::promise<void> closed;
  net::post(state.acceptStrand, [&state, &closed] {
    boost::system::error_code ignored;
    state.acceptor.close(ignored);
    state.retryTimer.cancel();
    closed.set_value();
  });
  closed.get_future().wait();
  for (auto& connection : open) connection->stop();
  open.clear();

  {
    std::unique_lock lock(shared.mutex);
    const bool drained =
        shared.drained.wait_for(lock, shared.options.stopTimeout, [&shared] { return shared.active == 0; });
    if (!drained) {
      const std::size_t cut = shared.active;
      lock.unlock();
      state.log("stop timeout: " + std::to_string(cut) + " connections cut");
    }
  }
  state.work.reset();
  state.io.stop();
  for (auto& thread : state.threads) thread.join();
  state.threads.clear();
  state.pool->shutdown();
  state.log("stopped");
}

}  // namespace carvelo::service
