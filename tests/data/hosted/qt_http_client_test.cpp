/*
 * Sends requests with QtHttpClient to a RawHttpServer on the loopback interface, so that both
 * directions cross real sockets and can be checked as bytes. A test queues the server's replies
 * first and then sends and awaits the answer on the event loop. The server answers from slots on
 * the test's own thread, so a wait that merely blocked that thread would never see a reply. An
 * HTTP status of any kind comes back as a response, while an exchange that breaks off throws out
 * of the awaited future.
 */
#include "data/hosted/qt_http_client.h"

#include "data/hosted/event_loop_wait.h"
#include "data/hosted/raw_http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace carvelo {
namespace qt_http_client_test {

using namespace std::chrono_literals;
using testing::awaitOnEventLoop;
using testing::RawHttpServer;

class QtHttpClientTest : public ::testing::Test {
 protected:
  // The server's port is known only once it listens, so the URL is built from origin(). The path
  // must already be percent-encoded, because fromEncoded() parses it as it stands.
  HttpRequest request(const QByteArray& path) {
    HttpRequest request;
    request.url = QUrl::fromEncoded(server_.origin() + path);
    return request;
  }
  HttpResponse send(HttpRequest request) { return awaitOnEventLoop(client_.send(std::move(request))); }

  RawHttpServer server_;
  QtHttpClient client_;
};

TEST_F(QtHttpClientTest, SendsMethodHeadersAndBodyAndAnswersEveryStatus) {
  // Replies are queued before the request goes out, because the server closes a connection without
  // answering when its queue is empty.
  server_.respond(409, R"({"detail":{"code":"conflict"}})", "X-Extra: yes\r\n");
  HttpRequest post = request("/v1/shops/s1/sync/push?deviceId=d1");
  post.method = "POST";
  post.setHeader("Authorization", "Bearer token");
  post.setJsonBody(Json{{"deviceId", "d1"}});

  const HttpResponse response = send(post);

  EXPECT_EQ(response.status, 409);
  EXPECT_EQ(response.body, R"({"detail":{"code":"conflict"}})");
  // The server wrote X-Extra, so this also checks that the lookup ignores case.
  EXPECT_EQ(response.header("x-extra"), QByteArray("yes"));
  ASSERT_EQ(server_.requests().size(), 1);
  const QByteArray head = server_.requests().front();
  EXPECT_TRUE(head.startsWith("POST /v1/shops/s1/sync/push?deviceId=d1 HTTP/1.1\r\n")) << head.toStdString();
  EXPECT_TRUE(head.contains("Authorization: Bearer token\r\n")) << head.toStdString();
  EXPECT_TRUE(head.contains("Content-Type: application/json\r\n")) << head.toStdString();
  EXPECT_EQ(server_.bodies().front(), R"({"deviceId":"d1"})");
}

TEST_F(QtHttpClientTest, ARedirectIsAnAnswerUnlessTheRequestFollowsIt) {
  server_.respond(302, {}, "Location: /moved\r\n");
  EXPECT_EQ(send(request("/start")).status, 302);
  // A client that had followed the redirect would have left a second request head here, even with
  // no reply queued for it.
  EXPECT_EQ(server_.requests().size(), 1);

  // Followed, a POST continues as a GET to the new place and stays one
  // through a 307; its credentials do not follow it to another origin.
  RawHttpServer other;
  server_.respond(302, {}, "Location: /moved\r\n");
  server_.respond(307, {}, "Location: " + other.origin() + "/elsewhere\r\n");
  other.respond(200, "there");
  HttpRequest followed = request("/start");
  followed.method = "POST";
  followed.body = "x";
  followed.setHeader("Authorization", "Bearer secret");
  followed.followRedirects = true;
  const HttpResponse response = send(followed);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "there");
  // The unfollowed request above is counted too: /start, /start again, then /moved at index 2.
  ASSERT_EQ(server_.requests().size(), 3);
  EXPECT_TRUE(server_.requests()[2].startsWith("GET /moved HTTP/1.1")) << server_.requests()[2].toStdString();
  EXPECT_TRUE(server_.requests()[2].contains("Authorization: Bearer secret"));
  // The two servers differ only in their port, which is enough to make them different origins.
  ASSERT_EQ(other.requests().size(), 1);
  EXPECT_TRUE(other.requests()[0].startsWith("GET /elsewhere HTTP/1.1")) << other.requests()[0].toStdString();
  EXPECT_FALSE(other.requests()[0].contains("Authorization")) << other.requests()[0].toStdString();
}

TEST_F(QtHttpClientTest, EndlessRedirectsFail) {
  // Each reply points back to the same path, so following them never reaches a final answer; the
  // client has to throw and not hand back the last 307.
  for (int i = 0; i < 6; ++i) server_.respond(307, {}, "Location: /again\r\n");
  HttpRequest followed = request("/again");
  followed.followRedirects = true;
  EXPECT_THROW(send(followed), HttpTransportException);
}

TEST_F(QtHttpClientTest, EachBoundEndsTheExchangeWithItsFailure) {
  // The head promises 100 bytes. Cases that send only the 7 bytes of "partial" after it therefore
  // leave the body unfinished.
  const QByteArray head200 = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n";
  const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  // Each bound tightens at most one limit and leaves the others at their defaults, so the failure
  // can be put down to that limit.
  struct Case {
    const char* what;
    RawHttpServer::Reply reply;
    std::function<void(HttpRequest&)> bound;
    HttpFailureKind failure;
  };
  // The caps are passed narrowly: 100 declared bytes against 99, and two chunks of hex 40, which
  // is 64 bytes each, so the first fits under 100 and the second brings the total to 128. An empty
  // reply with close set to false is silence; with close left true it is a connection closed
  // without an answer.
  const std::vector<Case> cases = {
      {"a declared length over the cap",
       {head200 + QByteArray(100, 'x')},
       [](HttpRequest& r) { r.maxBodyBytes = 99; },
       HttpFailureKind::bodyTooLarge},
      {"a refusal over the cap",
       {"HTTP/1.1 500 No\r\nContent-Length: 100\r\n\r\n" + QByteArray(100, 'x')},
       [](HttpRequest& r) { r.maxBodyBytes = 99; },
       HttpFailureKind::bodyTooLarge},
      {"chunks growing past the cap",
       {chunkedHead + "40\r\n" + QByteArray(64, 'x') + "\r\n40\r\n" + QByteArray(64, 'y') + "\r\n0\r\n\r\n"},
       [](HttpRequest& r) { r.maxBodyBytes = 100; },
       HttpFailureKind::bodyTooLarge},
      {"no answer within the total bound",
       {{}, false},
       [](HttpRequest& r) { r.totalTimeout = 50ms; },
       HttpFailureKind::timeout},
      {"no head within its bound", {{}, false}, [](HttpRequest& r) { r.headTimeout = 50ms; }, HttpFailureKind::timeout},
      {"a body that stops arriving",
       {head200 + "partial", false},
       [](HttpRequest& r) { r.chunkGapTimeout = 50ms; },
       HttpFailureKind::timeout},
      {"a head that arrived but a body that never ends",
       {head200 + "partial", false},
       [](HttpRequest& r) { r.totalTimeout = 100ms; },
       HttpFailureKind::timeout},
      {"a connection closed mid-body", {head200 + "partial"}, [](HttpRequest&) {}, HttpFailureKind::transport},
      {"a connection closed before any answer", {{}}, [](HttpRequest&) {}, HttpFailureKind::transport},
  };
  // The cases share one server and client. Each queues one reply and sends one request, which
  // keeps a reply from being left over for the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.script(c.reply);
    HttpRequest bounded = request("/bounded");
    c.bound(bounded);
    try {
      send(bounded);
      ADD_FAILURE() << "answered";
    } catch (const HttpFailure& failure) {
      EXPECT_EQ(failure.kind(), c.failure) << failure.message().toStdString();
    }
  }
}

TEST_F(QtHttpClientTest, AnUnreachablePortIsATransportFailure) {
  HttpRequest request;
  request.url = QUrl("http://127.0.0.1:1/");
  EXPECT_THROW(send(request), HttpTransportException);
}

TEST_F(QtHttpClientTest, RequestsFromAWorkerThreadRunOnTheClientsThread) {
  server_.respond(200, "ok");
  const HttpRequest get = request("/from-worker");
  QFuture<HttpResponse> future;
  // The worker has no event loop and has ended before the reply is read, so the exchange must run
  // on the client's thread. That thread is blocked in join() meanwhile, so send() has to return
  // without waiting for it.
  std::thread([&] { future = client_.send(get); }).join();
  EXPECT_EQ(awaitOnEventLoop(future).body, "ok");
}

TEST(QtHttpClient, ARequestStillRunningWhenTheClientGoesFailsAsATransportFailure) {
  testing::RawHttpServer server;
  server.script({{}, false});
  auto client = std::make_unique<QtHttpClient>();
  HttpRequest request;
  request.url = QUrl::fromEncoded(server.origin() + "/silent");
  QFuture<HttpResponse> future = client->send(request);
  // Waits until the server has the whole request, so that the client is destroyed in the middle of
  // an exchange and not before it began.
  testing::waitUntil([&server] { return !server.requests().isEmpty(); });
  client.reset();
  EXPECT_THROW(testing::awaitOnEventLoop(future), HttpTransportException);
}

}  // namespace qt_http_client_test
}  // namespace carvelo
