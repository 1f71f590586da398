#include "service/http/http_connection.h"

#include "service/http/client_address.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace carvelo::service::detail {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFirstReadSize = 4096;

bool isHttpError(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category();
}

enum class Phase { handshake, idle, head, body, handling, writing, closing };

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

class Connection : public ConnectionControl, public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket&& socket, std::shared_ptr<ssl::context> tls, std::shared_ptr<ServerShared> shared)
      : tls_(std::move(tls)), shared_(std::move(shared)), stream_(std::move(socket), *tls_) {}

  ~Connection() override {
    ServerLogLine line;
    line.kind = ServerLogLine::Kind::connectionEnd;
    line.normal = endNormal_;
    line.reason = endReason_;
    shared_->log(line);
    shared_->connectionClosed(id_);
  }

  void start(std::uint64_t id) {
    id_ = id;
    beast::error_code ec;
    const tcp::endpoint peer = socket().socket().remote_endpoint(ec);
    if (!ec) clientAddress_ = clientAddressOf(peer.address());
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->handshake(); });
  }

  void stop() override {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->onStop(); });
  }

 private:
  beast::tcp_stream& socket() { return beast::get_lowest_layer(stream_); }

  void handshake() {
    if (shared_->stopping) return finish(true, "serverStopping");
    phase_ = Phase::handshake;
    socket().expires_after(shared_->options.handshakeTimeout);
    stream_.async_handshake(ssl::stream_base::server,
                            [self = shared_from_this()](beast::error_code ec) { self->onHandshake(ec); });
  }

  void onHandshake(beast::error_code ec) {
    if (ec) return fail(ec);
    awaitRequest(true);
  }

  // A new connection has the head limit from its handshake on for its whole first head; between keep-alive
  // requests the idle limit applies and the head limit runs from the next request's first byte.
  void awaitRequest(bool first) {
    if (buffer_.size() > 0) return readHead(true);
    phase_ = first ? Phase::head : Phase::idle;
    socket().expires_after(first ? shared_->options.headTimeout : shared_->options.idleTimeout);
    waiting_ = true;
    shared_->connectionWaiting(id_);
    stream_.async_read_some(buffer_.prepare(kFirstReadSize),
                            [self = shared_from_this(), first](beast::error_code ec, std::size_t bytes) {
                              self->waiting_ = false;
                              self->shared_->connectionBusy(self->id_);
                              if (ec) return self->fail(ec);
                              self->buffer_.commit(bytes);
                              self->readHead(!first);
                            });
  }

  void reclaimIfWaiting() override {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->waiting_) return self->shared_->makeRoom();
      self->reclaimed_ = true;
      self->socket().cancel();
    });
  }

  void readHead(bool restartHeadLimit) {
    if (shared_->stopping) return finish(true, "serverStopping");
    phase_ = Phase::head;
    started_ = Clock::now();
    request_ = HttpRequest();
    request_.clientAddress = clientAddress_;
    route_ = nullptr;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(shared_->options.headerLimit, UINT32_MAX)));
    // The route's limit is checked once the route is known (none here would refuse every body).
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    if (restartHeadLimit) socket().expires_after(shared_->options.headTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHead(ec); });
  }

  void onHead(beast::error_code ec) {
    if (ec == http::error::header_limit) return refuse(431, refusal::kHeaderTooLarge, true);
    if (ec == http::error::end_of_stream || ec == http::error::partial_message) return fail(ec);
    if (ec && isHttpError(ec)) {
      return refuse(400, refusal::kInvalidRequest, true);
    }
    if (ec) return fail(ec);

    const auto& head = parser_->get();
    request_.method = std::string(head.method_string());
    request_.target = std::string(head.target());
    for (const auto& field : head) {
      request_.headers.emplace_back(lowerCase(std::string_view(field.name_string().data(), field.name_string().size())),
                                    std::string(field.value()));
    }
    const std::size_t question = request_.target.find('?');
    request_.path = request_.target.substr(0, question);
    if (question != std::string::npos) request_.query = request_.target.substr(question + 1);
    if (request_.path.empty() || request_.path.front() != '/') return refuse(400, refusal::kInvalidRequest, true);

    const RouteMatch match = shared_->routes.match(request_.method, request_.path);
    switch (match.outcome) {
      case RouteMatch::Outcome::notFound:
        return refuse(404, refusal::kNotFound, hasBody());
      case RouteMatch::Outcome::methodNotAllowed: {
        HttpResponse response = refusalResponse(405, refusal::kMethodNotAllowed);
        response.headers.emplace_back("Allow", match.allowedMethods);
        return write(std::move(response), hasBody());
      }
      case RouteMatch::Outcome::invalidId:
        return refuse(400, refusal::kInvalidRequest, hasBody());
      case RouteMatch::Outcome::found:
        break;
    }
    route_ = match.route;
    request_.routeTemplate = route_->pathTemplate;
    request_.pathParams = match.params;

    // A declared length over the limit is refused before a byte of the body is read.
    const auto declared = parser_->content_length();
    if (declared && *declared > route_->bodyLimit) return refuse(413, refusal::kBodyTooLarge, true);
    if (!hasBody()) return dispatch();
    // A body declared as another kind than the route reads is not guessed at.
    const auto contentType = parser_->get().find(http::field::content_type);
    if (contentType != parser_->get().end()) {
      const beast::string_view named = contentType->value();
      if (!declaresMediaType(std::string_view(named.data(), named.size()), route_->bodyMediaType)) {
        return refuse(415, refusal::kUnsupportedMediaType, true);
      }
    }

    phase_ = Phase::body;
    parser_->body_limit(route_->bodyLimit);  // counts a chunked body while it is read
    socket().expires_after(shared_->options.bodyTimeout);
    // A client that waits for leave to send its body gets it now that the route and the length passed.
    if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
      continue_.emplace(http::status::continue_, 11);
      return http::async_write(stream_, *continue_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->continue_.reset();
        if (ec) return self->fail(ec);
        self->readBody();
      });
    }
    readBody();
  }

  void readBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onBody(ec); });
  }

  bool hasBody() const { return parser_->chunked() || parser_->content_length().value_or(0) > 0; }

  void onBody(beast::error_code ec) {
    if (ec == http::error::body_limit) return refuse(413, refusal::kBodyTooLarge, true);
    if (ec && isHttpError(ec) && ec != http::error::partial_message) {
      return refuse(400, refusal::kInvalidRequest, true);
    }
    if (ec) return fail(ec);
    request_.body = std::move(parser_->get().body());
    dispatch();
  }

  void dispatch() {
    phase_ = Phase::handling;
    socket().expires_never();
    if (route_->runsOn == RunsOn::network) return write(invoke(nullptr, false));
    const bool queued = shared_->pool->trySubmit([self = shared_from_this()](WorkerContext* context) {
      HttpResponse response = self->invoke(context, self->shared_->workersHaveContext);
      net::post(self->stream_.get_executor(),
                [self, response = std::move(response)]() mutable { self->write(std::move(response)); });
    });
    if (!queued) {
      write(routeRefusal(HttpRefusal(503, refusal::kOverloaded, shared_->options.overloadedRetryAfterSeconds)));
    }
  }

  HttpResponse invoke(WorkerContext* context, bool needsContext) {
    if (needsContext && context == nullptr) {
      return routeRefusal(HttpRefusal(503, refusal::kUnavailable, shared_->options.unavailableRetryAfterSeconds));
    }
    request_.worker = context;
    try {
      HttpResponse response = route_->handler(request_);
      if (response.body.is_object() || !response.bodyText.empty()) return response;
      throw std::logic_error("the answer is not a JSON object");
    } catch (const HttpRefusal& refused) {
      return routeRefusal(refused);
    } catch (const std::exception& error) {
      ServerLogLine line;
      line.kind = ServerLogLine::Kind::serverEvent;
      line.message = "handler of " + request_.method + " " + route_->pathTemplate + " failed: " + error.what();
      shared_->log(line);
    } catch (...) {
      ServerLogLine line;
      line.kind = ServerLogLine::Kind::serverEvent;
      line.message = "handler of " + request_.method + " " + route_->pathTemplate + " failed";
      shared_->log(line);
    }
    return routeRefusal(HttpRefusal(500, refusal::kInternalError));
  }

  // In the dialect of the route once it is known.
  HttpResponse routeRefusal(const HttpRefusal& refused) const {
    return route_ ? route_->answerRefusal(refused) : refusalResponse(refused);
  }

  void refuse(int status, const char* code, bool close) { write(routeRefusal(HttpRefusal(status, code)), close); }

  void write(HttpResponse response, bool close = false) {
    phase_ = Phase::writing;
    status_ = response.status;
    keepAlive_ = !close && parser_ && parser_->is_done() && parser_->get().keep_alive() && !shared_->stopping;

    response_.emplace();
    response_->version(11);
    response_->result(static_cast<unsigned>(response.status));
    response_->set(http::field::content_type, "application/json");
    for (const auto& [name, value] : response.headers) response_->set(name, value);
    response_->body() = response.bodyText.empty() ? response.body.dump() : std::move(response.bodyText);
    response_->keep_alive(keepAlive_);
    response_->prepare_payload();

    socket().expires_after(shared_->options.writeTimeout);
    http::async_write(stream_, *response_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWritten(ec); });
  }

  void onWritten(beast::error_code ec) {
    logRequest();
    response_.reset();
    if (ec) return fail(ec);
    if (!keepAlive_ || shared_->stopping) return closeTls();
    awaitRequest(false);
  }

  void logRequest() {
    ServerLogLine line;
    line.method = request_.method.empty() ? "-" : request_.method;
    line.route = route_ ? route_->pathTemplate : "-";
    line.status = status_;
    line.duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_);
    line.shop = request_.pathParam("shopId");
    line.device = request_.deviceForLog;
    shared_->log(line);
  }

  void closeTls() {
    phase_ = Phase::closing;
    socket().expires_after(shared_->options.closeNotifyTimeout);
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) {
      // Whatever the peer does with our close-notify, the connection is over.
      self->finish(true, self->stopRequested_ ? "serverStopping" : "closed");
    });
  }

  void onStop() {
    stopRequested_ = true;
    // Requests in flight finish; a connection waiting for one ends now.
    if (phase_ == Phase::handshake || phase_ == Phase::idle || phase_ == Phase::head) socket().cancel();
  }

  void fail(beast::error_code ec) {
    if (ec == net::error::operation_aborted && stopRequested_) return finish(true, "serverStopping");
    if (ec == net::error::operation_aborted && reclaimed_) return finish(true, "madeRoomForAnotherClient");
    if (ec == ssl::error::stream_truncated) return finish(true, "closedWithoutNotify");
    if (ec == net::error::eof || ec == http::error::end_of_stream || ec == net::error::connection_reset ||
        ec == http::error::partial_message) {
      return finish(true, "closed");
    }
    if (ec == beast::error::timeout) {
      switch (phase_) {
        case Phase::idle:
          return finish(true, "idleTimeout");
        case Phase::handshake:
          return finish(false, "handshakeTimeout");
        case Phase::head:
          return finish(false, "headTimeout");
        case Phase::body:
          return finish(false, "bodyTimeout");
        default:
          return finish(false, "writeTimeout");
      }
    }
    if (phase_ == Phase::handshake) return finish(false, "handshakeFailed " + ec.message());
    finish(false, "error " + ec.message());
  }

  void finish(bool normal, std::string reason) {
    endNormal_ = normal;
    endReason_ = std::move(reason);
    phase_ = Phase::closing;
    beast::error_code ignored;
    socket().socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close();
  }

  std::shared_ptr<ssl::context> tls_;  // outlives the stream built on it
  std::shared_ptr<ServerShared> shared_;
  beast::ssl_stream<beast::tcp_stream> stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
  std::optional<http::response<http::empty_body>> continue_;
  HttpRequest request_;
  const Route* route_ = nullptr;

  std::uint64_t id_ = 0;
  std::string clientAddress_;  // empty when the peer was gone before the connection started
  Phase phase_ = Phase::handshake;
  Clock::time_point started_ = Clock::now();
  int status_ = 0;
  bool keepAlive_ = false;
  bool stopRequested_ = false;
  bool waiting_ = false;    // waits for a request's first byte, so it may give its place to a new client
  bool reclaimed_ = false;  // ended to make room at the connection limit
  bool endNormal_ = true;
  std::string endReason_ = "closed";
};

}  // namespace

void startConnection(tcp::socket socket, std::shared_ptr<ssl::context> tls, std::shared_ptr<ServerShared> shared) {
  auto connection = std::make_shared<Connection>(std::move(socket), std::move(tls), shared);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(shared->mutex);
    id = shared->nextId++;
    shared->connections.emplace(id, connection);
  }
  connection->start(id);
}

}  // namespace carvelo::service::detail
