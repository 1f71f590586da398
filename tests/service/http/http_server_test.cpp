/*
 * Runs the HTTPS server inside the test process and talks to it over real TLS connections,
 * checking routes, refusals, size limits, timeouts, overload, certificate reload, shutdown and the
 * connection limit. The fixture makes a certificate authority, the certificate files and a route
 * table whose handlers each show one behaviour. A test sets its options, starts the server and
 * then connects clients. Gate holds a request inside its handler, so that a test can act while the
 * server is surely busy. LogRecorder collects the server's log lines and lets a test wait for the
 * reason a connection ended.
 */
#include "service/http/http_server.h"
#include "service/http/request_reader.h"
#include "service/http/tls_test_client.h"
#include "service/support/test_certificates.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace carvelo::service::testing {
namespace http_server_test {

using namespace std::chrono_literals;

// A folder for the certificate and key files, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp overwrites the six X in place, so it needs a writable buffer, and pattern holds the
    // real name only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "carvelo-http-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchFolder() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Keeps every log line; waits for one with a generous deadline.
class LogRecorder {
 public:
  // The returned function keeps a pointer to this recorder, so the recorder has to outlive the
  // server that calls it. The lock is needed because the server logs from its own threads while
  // the test reads.
  ServerLogSink sink() {
    return [this](const ServerLogLine& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
      changed_.notify_all();
    };
  }

  // Looks at all lines kept so far, so one logged before the call counts as well. The predicate
  // runs under the lock and must not call back into the recorder. When the deadline passes without
  // a match the result is false.
  bool waitFor(const std::function<bool(const ServerLogLine&)>& wanted) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kTestDeadline, [&] { return std::any_of(lines_.begin(), lines_.end(), wanted); });
  }

  // Reason and normal must match in the same line, and the reason must match in full.
  bool waitForConnectionEnd(const std::string& reason, bool normal) {
    return waitFor([&](const ServerLogLine& line) {
      return line.kind == ServerLogLine::Kind::connectionEnd && line.reason == reason && line.normal == normal;
    });
  }

  // Formats under the lock and returns copies, so the caller can read them while the server goes
  // on logging.
  std::vector<std::string> formatted() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& line : lines_) texts.push_back(formatServerLogLine(line));
    return texts;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ServerLogLine> lines_;
};

// A gate a handler waits at until the test opens it.
class Gate {
 public:
  // Counts the arrival before it blocks, so a test that sees the count knows the handler is
  // inside. This wait has no deadline: a gate that stays closed holds its thread for good.
  void arriveAndWait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // Arrivals are never counted down, so count means all since the gate was made, not those waiting
  // now.
  bool waitForArrivals(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kTestDeadline, [&] { return arrived_ >= count; });
  }
  // An open gate stays open, and later arrivals pass straight through. notify_all is needed
  // because handlers and the test may wait on the same condition variable.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

constexpr const char* kShopStatus = "/api/v1/shops/shop-1/sync/status?deviceId=device-1";
// 1024 × 1024 bytes, given to the push route alone.
constexpr std::size_t kPushLimit = 1'048'576;
const std::map<std::string, std::string> kBearer = {{"Authorization", "Bearer good-token"}};

class HttpServerTest : public ::testing::Test {
 protected:
  HttpServerTest() {
    // The serial 2 lets the reload test tell this certificate from its successor, which has 3.
    const PemCredentials credentials = ca_.issueServiceCertificate(2);
    writePemFile(certificateFile(), credentials.certificate);
    writePemFile(keyFile(), credentials.privateKey);
    // Port 0 lets the system choose a free port; clients read the real one from the server.
    options_.port = 0;
    options_.certificateChainFile = certificateFile();
    options_.privateKeyFile = keyFile();
    options_.workerThreads = 2;
  }

  // The gate opens before the stop, since a test that failed early may have left a handler waiting
  // there, and the stop would wait for that request. After the graceful-stop test this is a second
  // stop, so stop must bear being called again.
  ~HttpServerTest() override {
    gate_.open();
    if (server_) server_->stop();
  }

  std::filesystem::path certificateFile() const { return folder_.path() / "chain.pem"; }
  std::filesystem::path keyFile() const { return folder_.path() / "key.pem"; }

  // Paths are added without the base "/api", which requests must carry. The log also names a route
  // by this pattern, not by the path asked for.
  RouteTable routes() {
    RouteTable table("/api");
    const BearerVerifier verify = [](std::string_view token) -> std::optional<std::string> {
      if (token == "good-token") return "user-1";
      return std::nullopt;
    };
    // The token is checked before the query, so a request that lacks both gets 401 and not 400.
    table.add({"GET", "/v1/shops/{shopId}/sync/status", [verify](HttpRequest& request) {
                 const std::string user = authenticatedUser(request, verify);
                 const std::string device = requireQueryId(request, "deviceId");
                 Json body = Json::object();
                 body["lastSeq"] = 7;
                 body["shopId"] = request.pathParam("shopId");
                 body["uid"] = user;
                 body["deviceId"] = device;
                 return HttpResponse::json(body);
               }});
    // finish comes after the members have been read and refuses a body with any left over, such as
    // "extra" in the refusal cases.
    table.add({"POST", "/v1/shops/{shopId}/devices/register", [](HttpRequest& request) {
                 JsonBodyReader body(request.body);
                 Json answer = Json::object();
                 answer["deviceId"] = body.requireId("deviceId");
                 answer["displayName"] = body.requireString("displayName");
                 body.finish();
                 return HttpResponse::json(answer);
               }});
    // Answers the number of bytes that reached the handler, so a test can see that a large body
    // arrived whole.
    table.add({"POST", "/v1/shops/{shopId}/sync/push",
               [](HttpRequest& request) {
                 return HttpResponse::json(Json{{"bytes", request.body.size()}});
               },
               kPushLimit});
    // An HttpRefusal keeps its own status and code.
    table.add({"GET", "/v1/refused", [](HttpRequest&) -> HttpResponse { throw HttpRefusal(403, "notMember"); }});
    // Any other exception becomes a plain 500 internalError, and its text "broken" doesn't reach
    // the client.
    table.add({"GET", "/v1/broken", [](HttpRequest&) -> HttpResponse { throw std::runtime_error("broken"); }});
    // A route of another dialect words its refusals, its handler's and the server's, its own way.
    table.add({"GET", "/v1/worded", [](HttpRequest&) -> HttpResponse { throw HttpRefusal(403, "notMember"); },
               kDefaultBodyLimit, RunsOn::worker, kJsonMediaType,
               [](const HttpRefusal& refusal) {
                 HttpResponse response = HttpResponse::json(Json{{"said", refusal.code()}}, refusal.status());
                 // The handler's own 403 has no retry time; the server's 503 refusals do, and this
                 // route must pass it on itself.
                 if (refusal.retryAfterSeconds()) {
                   response.headers.emplace_back("Retry-After", std::to_string(*refusal.retryAfterSeconds()));
                 }
                 return response;
               }});
    // Holds its worker until the test opens the gate.
    table.add({"GET", "/v1/waiting", [this](HttpRequest&) {
                 gate_.arriveAndWait();
                 return HttpResponse::json(Json{{"waited", true}});
               }});
    // Runs on a network thread and needs no worker, so it still answers when every worker is held.
    table.add({"GET", "/v1/keys",
               [](HttpRequest&) {
                 return HttpResponse::json(Json{{"keys", Json::array()}});
               },
               kDefaultBodyLimit, RunsOn::network});
    return table;
  }

  // The server is built here from options_, so a test has to change them before this call.
  void start() {
    server_ = std::make_unique<HttpServer>(options_, routes(), log_.sink());
    server_->start();
  }

  // Each call opens a new connection that trusts only the fixture's own authority. Some tests call
  // it from a second thread.
  std::unique_ptr<TlsTestClient> connect() {
    return std::make_unique<TlsTestClient>(server_->port(), ca_.certificatePem());
  }

  // Members are destroyed in reverse order. server_ has to stay last, so that it goes before the
  // gate and the recorder its handlers and sink point to.
  ScratchFolder folder_;
  TestCertificateAuthority ca_;
  HttpServerOptions options_;
  LogRecorder log_;
  Gate gate_;
  std::unique_ptr<HttpServer> server_;
};

// The default wording of a refusal, for example {"detail":{"code":"notFound"}}.
Json refusalOf(const std::string& code) { return Json{{"detail", Json{{"code", code}}}}; }

TEST_F(HttpServerTest, ARouteAnswersJsonAndTheLogNamesRouteShopAndDeviceButNoToken) {
  start();
  auto client = connect();
  const TestResponse response = client->request("GET", kShopStatus, {}, kBearer);

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers.at("content-type"), "application/json");
  EXPECT_EQ(parseJson(response.body),
            (Json{{"lastSeq", 7}, {"shopId", "shop-1"}, {"uid", "user-1"}, {"deviceId", "device-1"}}));
  // The connection stays open for the next request.
  EXPECT_EQ(client->request("GET", kShopStatus, {}, kBearer).status, 200);

  // The line may be written after the client has its answer, so the test waits for it before it
  // searches the log for the token.
  ASSERT_TRUE(log_.waitFor([](const ServerLogLine& line) {
    return line.kind == ServerLogLine::Kind::request && line.method == "GET" &&
           line.route == "/v1/shops/{shopId}/sync/status" && line.status == 200 && line.shop == "shop-1" &&
           line.device == "device-1";
  }));
  for (const auto& text : log_.formatted()) EXPECT_EQ(text.find("good-token"), std::string::npos) << text;
}

TEST_F(HttpServerTest, OnlyTls12And13AreSpoken) {
  start();
  EXPECT_EQ(TlsTestClient(server_->port(), ca_.certificatePem(), "api.carvelo.test", TLS1_2_VERSION)
                .request("GET", "/api/v1/keys")
                .status,
            200);
  EXPECT_EQ(TlsTestClient(server_->port(), ca_.certificatePem(), "api.carvelo.test", TLS1_3_VERSION)
                .request("GET", "/api/v1/keys")
                .status,
            200);
  // The handshake takes place in the client's constructor, so the refusal shows up there as an
  // exception.
  EXPECT_THROW(TlsTestClient(server_->port(), ca_.certificatePem(), "api.carvelo.test", TLS1_1_VERSION),
               std::runtime_error);
  // Only the start of the reason is compared, which leaves room for details after it.
  EXPECT_TRUE(log_.waitFor([](const ServerLogLine& line) {
    return line.kind == ServerLogLine::Kind::connectionEnd && !line.normal &&
           line.reason.starts_with("handshakeFailed");
  }));
}

TEST_F(HttpServerTest, RefusalsCarryTheirStatusAndCode) {
  // Brackets that match but nest 65 deep, one level past the limit of 64; inside the object they
  // lie one deeper still.
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  const std::string deepMember = R"({"deviceId":"d","displayName":)" + deep + "}";
  struct Case {
    const char* name;
    std::string method;
    std::string target;
    std::string body;
    std::map<std::string, std::string> headers;
    int status;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"unknown path", "GET", "/api/v1/nothing", "", {}, 404, "notFound"},
      {"outside the base", "GET", "/v1/shops/shop-1/sync/status", "", {}, 404, "notFound"},
      {"wrong method", "DELETE", "/api/v1/shops/shop-1/sync/status", "", {}, 405, "methodNotAllowed"},
      {"shop id not an id", "GET", "/api/v1/shops/shop.1/sync/status?deviceId=d", "", kBearer, 400, "invalidRequest"},
      {"no bearer token", "GET", kShopStatus, "", {}, 401, "invalidToken"},
      {"another scheme", "GET", kShopStatus, "", {{"Authorization", "Basic good-token"}}, 401, "invalidToken"},
      {"unknown token", "GET", kShopStatus, "", {{"Authorization", "Bearer other"}}, 401, "invalidToken"},
      {"device id missing", "GET", "/api/v1/shops/shop-1/sync/status", "", kBearer, 400, "invalidRequest"},
      {"device id too long", "GET", "/api/v1/shops/shop-1/sync/status?deviceId=" + std::string(81, 'd'), "", kBearer,
       400, "invalidRequest"},
      {"handler refusal", "GET", "/api/v1/refused", "", {}, 403, "notMember"},
      {"handler failure", "GET", "/api/v1/broken", "", {}, 500, "internalError"},
      {"not JSON", "POST", "/api/v1/shops/s/devices/register", "{", {}, 400, "invalidRequest"},
      {"unknown member",
       "POST",
       "/api/v1/shops/s/devices/register",
       R"({"deviceId":"d","displayName":"n","extra":1})",
       {},
       400,
       "invalidRequest"},
      {"wrong type",
       "POST",
       "/api/v1/shops/s/devices/register",
       R"({"deviceId":"d","displayName":5})",
       {},
       400,
       "invalidRequest"},
      {"deeper than 64", "POST", "/api/v1/shops/s/devices/register", deepMember, {}, 400, "invalidRequest"},
  };
  start();
  // A new connection for each case, so that one refusal can't affect the next request.
  for (const auto& c : cases) {
    auto client = connect();
    const TestResponse response = client->request(c.method, c.target, c.body, c.headers);
    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(response.headers.at("content-type"), "application/json") << c.name;
    EXPECT_EQ(parseJson(response.body), refusalOf(c.code)) << c.name;
  }
  // The remaining requests share one connection, so a 403 or 405 must leave it usable.
  auto client = connect();
  const TestResponse worded = client->request("GET", "/api/v1/worded");
  EXPECT_EQ(worded.status, 403);
  EXPECT_EQ(parseJson(worded.body), (Json{{"said", "notMember"}}));
  // A 405 has to name the methods the path does accept.
  EXPECT_EQ(client->request("DELETE", "/api/v1/shops/shop-1/sync/status").headers.at("allow"), "GET");
  const TestResponse accepted =
      client->request("POST", "/api/v1/shops/s/devices/register", R"({"deviceId":"d-1","displayName":"Front desk"})");
  EXPECT_EQ(accepted.status, 200);
  EXPECT_EQ(parseJson(accepted.body), (Json{{"deviceId", "d-1"}, {"displayName", "Front desk"}}));
}

TEST_F(HttpServerTest, ABodyOfTheLimitIsReadAndOneByteMoreIsRefusedUnread) {
  start();
  auto client = connect();
  const TestResponse full = client->request("POST", "/api/v1/shops/s/sync/push", std::string(kPushLimit, 'x'));
  EXPECT_EQ(full.status, 200);
  EXPECT_EQ(parseJson(full.body), (Json{{"bytes", kPushLimit}}));

  // Only the head goes out: the answer comes without a byte of the body.
  auto over = connect();
  // Announces 1,048,577 bytes, one over the limit, and sends none of them.
  ASSERT_TRUE(over->send("POST /api/v1/shops/s/sync/push HTTP/1.1\r\nHost: h\r\nContent-Length: " +
                         std::to_string(kPushLimit + 1) + "\r\n\r\n"));
  auto refused = over->readResponse();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_EQ(parseJson(refused->body), refusalOf("bodyTooLarge"));
  // The announced body was never read, so what follows on this connection couldn't be told from a
  // new request. The server therefore closes it.
  EXPECT_TRUE(over->waitUntilClosed());

  // A client that waits for leave to send gets it, or the refusal, before sending its body.
  auto polite = connect();
  ASSERT_TRUE(
      polite->send("POST /api/v1/shops/s/sync/push HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\n"
                   "Content-Length: 5\r\n\r\n"));
  auto goAhead = polite->readResponse();
  ASSERT_TRUE(goAhead);
  // The 100 is an interim answer; the real one follows after the five bytes.
  EXPECT_EQ(goAhead->status, 100);
  ASSERT_TRUE(polite->send("12345"));
  auto pushed = polite->readResponse();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(parseJson(pushed->body), (Json{{"bytes", 5}}));

  // Other routes keep the small limit.
  auto small = connect();
  // Spaces alone are no JSON and would give 400 if they were parsed, so 413 shows that the size is
  // judged first.
  EXPECT_EQ(small->request("POST", "/api/v1/shops/s/devices/register", std::string(kDefaultBodyLimit + 1, ' ')).status,
            413);

  // A chunked body is counted while it is read.
  auto chunked = connect();
  // 8192 is 2000 in hexadecimal, the size each chunk announces. Three chunks make 24,576 bytes,
  // and the closing empty chunk is never sent, so the 413 must come before the body ends.
  const std::string chunk(8192, 'y');
  std::string sent = "POST /api/v1/shops/s/devices/register HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 3; ++i) sent += "2000\r\n" + chunk + "\r\n";
  ASSERT_TRUE(chunked->send(sent));
  auto chunkedAnswer = chunked->readResponse();
  ASSERT_TRUE(chunkedAnswer);
  EXPECT_EQ(chunkedAnswer->status, 413);
}

TEST_F(HttpServerTest, ABodyDeclaredAsAnotherKindThanTheRouteReadsAnswers415) {
  start();
  // A body the route accepts, so a 415 can only come from the declared type.
  const std::string body = R"({"deviceId":"device-1","displayName":"Till"})";
  struct Case {
    const char* contentType;  // none when null
    int status;
  };
  // A missing type is accepted, letter case and parameters don't matter, and "application/jsonx"
  // shows that the whole name is compared, not just its start.
  const Case cases[] = {
      {nullptr, 200},
      {"application/json", 200},
      {"Application/JSON; charset=utf-8", 200},
      {"text/plain", 415},
      {"application/x-www-form-urlencoded", 415},
      {"application/jsonx", 415},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> headers;
    if (c.contentType) headers["Content-Type"] = c.contentType;
    const TestResponse response = connect()->request("POST", "/api/v1/shops/s/devices/register", body, headers);
    EXPECT_EQ(response.status, c.status) << (c.contentType ? c.contentType : "none");
    if (c.status == 415) {
      EXPECT_EQ(parseJson(response.body), refusalOf("unsupportedMediaType"));
    }
  }
}

TEST_F(HttpServerTest, A70KilobyteHeaderAnswers431) {
  start();
  auto client = connect();
  // The token alone is 70 × 1024 = 71,680 characters.
  const TestResponse response =
      client->request("GET", kShopStatus, {}, {{"Authorization", "Bearer " + std::string(70 * 1024, 't')}});
  EXPECT_EQ(response.status, 431);
  EXPECT_EQ(parseJson(response.body), refusalOf("headerTooLarge"));

  // A token of 32,768 characters is within the limit.
  auto large = connect();
  // 401 and not 431: the header was read and its token reached the verifier, which doesn't know
  // it.
  EXPECT_EQ(large->request("GET", kShopStatus, {}, {{"Authorization", "Bearer " + std::string(32768, 't')}}).status,
            401);
}

TEST_F(HttpServerTest, AHeadSentByteByByteIsCutAtTheHeadTimeout) {
  // A byte goes out about every 20 ms, so a timer that restarted with each byte would never fire.
  // The limit has to run over the head as a whole.
  options_.headTimeout = 300ms;
  start();
  auto client = connect();
  // The head has no closing blank line, so it never becomes a complete request. Sent in full it
  // would take over 20 seconds.
  const std::string head = std::string("GET ") + kShopStatus + " HTTP/1.1\r\nX-Slow: " + std::string(1000, 'a');
  bool cut = false;
  for (std::size_t i = 0; i < head.size() && !cut; ++i) {
    // A cut shows either as a failed send or as a close seen from this side.
    cut = !client->send(head.substr(i, 1)) || client->closedByServer();
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(cut);
  EXPECT_TRUE(log_.waitForConnectionEnd("headTimeout", false));
}

TEST_F(HttpServerTest, TimeoutsEndSilentHandshakesIdleConnectionsAndStalledBodies) {
  // This also binds the ordinary clients below, which must finish their handshakes within 200 ms.
  options_.handshakeTimeout = 200ms;
  options_.idleTimeout = 200ms;
  options_.bodyTimeout = 200ms;
  start();

  // A bare TCP connection that never begins TLS.
  const int silent = TlsTestClient::connectTcp(server_->port());
  EXPECT_TRUE(log_.waitForConnectionEnd("handshakeTimeout", false));
  ::close(silent);

  auto idle = connect();
  EXPECT_EQ(idle->request("GET", "/api/v1/keys").status, 200);
  EXPECT_TRUE(idle->waitUntilClosed());
  // Idling out after an answered request counts as a normal end, unlike the two other timeouts
  // here.
  EXPECT_TRUE(log_.waitForConnectionEnd("idleTimeout", true));

  auto stalled = connect();
  // One byte of the ten announced, then silence.
  ASSERT_TRUE(
      stalled->send("POST /api/v1/shops/s/devices/register HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n{"));
  EXPECT_TRUE(stalled->waitUntilClosed());
  EXPECT_TRUE(log_.waitForConnectionEnd("bodyTimeout", false));
}

TEST_F(HttpServerTest, APeerClosingWithoutCloseNotifyEndsNormally) {
  start();
  auto abrupt = connect();
  EXPECT_EQ(abrupt->request("GET", "/api/v1/keys").status, 200);
  // Without close_notify a cut can't be told from a close, but here the only request has been
  // answered and nothing is lost, so the end still counts as normal. Only the reason differs from
  // a proper close.
  abrupt->closeWithoutNotify();
  EXPECT_TRUE(log_.waitForConnectionEnd("closedWithoutNotify", true));

  auto polite = connect();
  EXPECT_EQ(polite->request("GET", "/api/v1/keys").status, 200);
  polite->closeWithNotify();
  EXPECT_TRUE(log_.waitForConnectionEnd("closed", true));
}

TEST_F(HttpServerTest, AFullQueueAnswers503OverloadedWithRetryAfter) {
  options_.workerThreads = 1;
  // With one worker and no queue, a single held request uses up all the room there is.
  options_.workerQueueCapacity = 0;
  start();
  auto busy = connect();
  ASSERT_TRUE(busy->send(formatRequest("GET", "/api/v1/waiting")));
  // Without this wait the next request could reach the worker first and be served.
  ASSERT_TRUE(gate_.waitForArrivals(1));

  auto turnedAway = connect();
  // This handler would answer 403, so 503 shows that it never ran.
  const TestResponse response = turnedAway->request("GET", "/api/v1/refused");
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(response.headers.at("retry-after"), "5");
  EXPECT_EQ(parseJson(response.body), refusalOf("overloaded"));
  // The server's own refusal is worded by the route too, although its handler isn't called.
  const TestResponse worded = turnedAway->request("GET", "/api/v1/worded");
  EXPECT_EQ(worded.status, 503);
  EXPECT_EQ(worded.headers.at("retry-after"), "5");
  EXPECT_EQ(parseJson(worded.body), (Json{{"said", "overloaded"}}));
  // Routes on the network threads still answer.
  EXPECT_EQ(turnedAway->request("GET", "/api/v1/keys").status, 200);

  // The held request was only delayed, not dropped, and ends with its normal answer.
  gate_.open();
  auto waited = busy->readResponse();
  ASSERT_TRUE(waited);
  EXPECT_EQ(waited->status, 200);
}

TEST_F(HttpServerTest, AWorkerWithoutItsContextAnswers503Unavailable) {
  // The factory that makes each worker's context throws. The server must start all the same and
  // answer 503 on the routes that need a worker.
  server_ = std::make_unique<HttpServer>(options_, routes(), log_.sink(), [](int) -> std::unique_ptr<WorkerContext> {
    throw std::runtime_error("database away");
  });
  server_->start();
  const TestResponse response = connect()->request("GET", "/api/v1/refused");
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(response.headers.at("retry-after"), "5");
  EXPECT_EQ(parseJson(response.body), refusalOf("unavailable"));
  const TestResponse worded = connect()->request("GET", "/api/v1/worded");
  EXPECT_EQ(worded.status, 503);
  EXPECT_EQ(worded.headers.at("retry-after"), "5");
  EXPECT_EQ(parseJson(worded.body), (Json{{"said", "unavailable"}}));
}

TEST_F(HttpServerTest, AReloadedCertificateServesNewConnections) {
  start();
  auto before = connect();
  EXPECT_EQ(before->peerCertificateSerial(), 2);

  const PemCredentials renewed = ca_.issueServiceCertificate(3);
  // The files are replaced one after the other, and the pair matches only once both are written,
  // so the reload comes last.
  writePemFile(certificateFile(), renewed.certificate);
  writePemFile(keyFile(), renewed.privateKey);
  server_->reloadCertificate();

  auto after = connect();
  EXPECT_EQ(after->peerCertificateSerial(), 3);
  // The connection opened before the reload goes on working.
  EXPECT_EQ(before->request("GET", "/api/v1/keys").status, 200);

  // Unusable files leave the current certificate in place.
  writePemFile(keyFile(), "not a key");
  EXPECT_THROW(server_->reloadCertificate(), std::runtime_error);
  // Still serial 3, although the key file on disk is now unusable.
  EXPECT_EQ(connect()->peerCertificateSerial(), 3);
}

TEST_F(HttpServerTest, AGracefulStopFinishesTheRequestInFlight) {
  start();
  // Read before the stop begins, because the stop runs on another thread.
  const std::uint16_t port = server_->port();
  auto inFlight = connect();
  auto idle = connect();
  ASSERT_TRUE(inFlight->send(formatRequest("GET", "/api/v1/waiting")));
  ASSERT_TRUE(gate_.waitForArrivals(1));

  // stop waits for the request in flight, which is held at the gate, so called from this thread it
  // would never return.
  auto stopped = std::async(std::launch::async, [this] { server_->stop(); });
  // The idle connection is closed while the other is still held, which shows that the stop has
  // begun.
  EXPECT_TRUE(idle->waitUntilClosed());
  // New connections are refused once the stop has begun.
  bool refused = false;
  // The listener may close a little later, so this tries up to 1000 times with 10 ms between,
  // about 10 seconds in all.
  for (int i = 0; i < 1000 && !refused; ++i) {
    try {
      ::close(TlsTestClient::connectTcp(port));
      std::this_thread::sleep_for(10ms);
    } catch (const std::runtime_error&) {
      refused = true;
    }
  }
  EXPECT_TRUE(refused);

  gate_.open();
  auto answer = inFlight->readResponse();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  // Tells the client that this connection takes no further request.
  EXPECT_EQ(answer->headers.at("connection"), "close");
  inFlight->closeWithNotify();
  EXPECT_EQ(stopped.wait_for(kTestDeadline), std::future_status::ready);
}

TEST_F(HttpServerTest, IdleConnectionsDoNotHoldUpAnotherClient) {
  // 201 connections stay below 300, so no idle one has to give up its place.
  options_.maxConnections = 300;
  options_.headTimeout = 60s;  // the idle ones wait for their first request
  start();
  std::vector<std::unique_ptr<TlsTestClient>> idle;
  for (int i = 0; i < 200; ++i) idle.push_back(connect());
  auto client = connect();
  EXPECT_EQ(client->request("GET", kShopStatus, {}, kBearer).status, 200);
}

TEST_F(HttpServerTest, AThousandIdleTlsConnectionsDoNotHoldUpAnotherClient) {
  constexpr int kIdle = 1000;
  // Both ends of every connection live in this process.
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  // 2 × 1000 descriptors for the two ends, and 256 to spare: 2256.
  const rlim_t needed = 2 * kIdle + 256;
  if (files.rlim_cur < needed) {
    // A process may raise its soft limit only up to the hard one. If that is still too low, the
    // check below ends the test with a clear message.
    files.rlim_cur = std::min(needed, files.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  ASSERT_GE(files.rlim_cur, needed) << "too few open files allowed";
  // The idle connections fill the limit exactly, so one more client needs a place that is taken.
  options_.maxConnections = kIdle;
  options_.headTimeout = 120s;  // the idle ones wait for their first request
  start();
  std::vector<std::unique_ptr<TlsTestClient>> idle;
  for (int i = 0; i < kIdle; ++i) idle.push_back(connect());
  // Runs on another thread so that a server that stalls fails at the deadline instead of hanging
  // the test.
  auto answered = std::async(std::launch::async, [this] {
    auto client = connect();
    return client->request("GET", kShopStatus, {}, kBearer).status;
  });
  ASSERT_EQ(answered.wait_for(kTestDeadline), std::future_status::ready);
  EXPECT_EQ(answered.get(), 200);
  // One idle connection gave its place: the limit held.
  EXPECT_TRUE(log_.waitForConnectionEnd("madeRoomForAnotherClient", true));
}

TEST_F(HttpServerTest, AtTheLimitAWaitingClientTakesAnIdlePlaceAndNeverABusyOne) {
  // One place is held by a request at the gate, the other by a connection idling after its answer.
  // A third client can only get in if the idle one goes.
  options_.maxConnections = 2;
  start();
  auto busy = connect();
  ASSERT_TRUE(busy->send(formatRequest("GET", "/api/v1/waiting")));
  ASSERT_TRUE(gate_.waitForArrivals(1));
  auto keptAlive = connect();
  EXPECT_EQ(keptAlive->request("GET", "/api/v1/keys").status, 200);

  auto client = std::async(std::launch::async, [this] { return connect()->request("GET", "/api/v1/keys").status; });
  ASSERT_EQ(client.wait_for(kTestDeadline), std::future_status::ready);
  EXPECT_EQ(client.get(), 200);
  EXPECT_TRUE(keptAlive->waitUntilClosed());

  gate_.open();
  auto answer = busy->readResponse();
  ASSERT_TRUE(answer);
  // The busy connection outlived the squeeze and still gets its answer.
  EXPECT_EQ(answer->status, 200);
}

TEST_F(HttpServerTest, AClientWaitingWhileEveryConnectionIsBusyTakesTheFirstThatWaitsAgain) {
  options_.maxConnections = 1;
  start();
  auto busy = connect();
  ASSERT_TRUE(busy->send(formatRequest("GET", "/api/v1/waiting")));
  ASSERT_TRUE(gate_.waitForArrivals(1));
  auto client = std::async(std::launch::async, [this] { return connect()->request("GET", "/api/v1/keys").status; });
  // The only place is busy, so the second client must still be waiting after 200 ms.
  EXPECT_EQ(client.wait_for(200ms), std::future_status::timeout);

  // The first client never closes its end. Once its request is answered the connection is idle,
  // and the server can take the place for the waiting client.
  gate_.open();
  auto answer = busy->readResponse();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  ASSERT_EQ(client.wait_for(kTestDeadline), std::future_status::ready);
  EXPECT_EQ(client.get(), 200);
}

TEST_F(HttpServerTest, AcceptingResumesWhenAConnectionBelowTheLimitEnds) {
  options_.maxConnections = 2;
  start();
  auto first = connect();
  auto second = connect();
  auto third = std::async(std::launch::async, [this] {
    auto client = connect();
    return client->request("GET", "/api/v1/keys").status;
  });
  // Both places are taken until this close frees one.
  first->closeWithNotify();
  ASSERT_EQ(third.wait_for(kTestDeadline), std::future_status::ready);
  EXPECT_EQ(third.get(), 200);
}

}  // namespace http_server_test
}  // namespace carvelo::service::testing
