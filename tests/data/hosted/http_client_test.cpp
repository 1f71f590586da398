/*
 * Pins down how requests encode their bodies and headers, how responses look headers up, and how
 * the scripted client plays back its answers. Other tests lean on that client, so its order, size
 * limit and failures are checked here too.
 */
#include "data/hosted/http_client.h"

#include "core/async/futures.h"
#include "data/hosted/scripted_http_client.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace http_client_test {

using testing::ScriptedHttpClient;

TEST(HttpRequest, FormBodyPercentEncodesEverythingButUnreservedBytes) {
  HttpRequest request;
  request.setFormBody({{"grant_type", "refresh_token"}, {"refresh_token", "a+b c/d=é~"}});
  // A space becomes %20, not a plus sign, and é becomes its two UTF-8 bytes, C3 and A9; the tilde
  // is unreserved and stays.
  EXPECT_EQ(request.body, "grant_type=refresh_token&refresh_token=a%2Bb%20c%2Fd%3D%C3%A9~");
  EXPECT_EQ(request.headers, (HttpHeaders{{"Content-Type", "application/x-www-form-urlencoded"}}));
}

TEST(HttpRequest, JsonBodyKeepsMemberOrderAndReplacesTheContentType) {
  HttpRequest request;
  // The lower-case name shows that replacement ignores case: one header remains, not two.
  request.setHeader("content-type", "text/plain");
  request.setJsonBody(Json{{"deviceId", "d1"}, {"displayName", "CARVELO Windows"}});
  EXPECT_EQ(request.body, R"({"deviceId":"d1","displayName":"CARVELO Windows"})");
  EXPECT_EQ(request.headers, (HttpHeaders{{"Content-Type", "application/json"}}));
}

TEST(HttpResponse, HeadersAreFoundWithoutRegardToCase) {
  // Of two headers whose names differ only in case, the first one wins.
  const HttpResponse response{200, {{"Content-Type", "application/json"}, {"content-type", "x"}}, {}};
  EXPECT_EQ(response.header("CONTENT-TYPE"), QByteArray("application/json"));
  EXPECT_EQ(response.header("Location"), std::nullopt);
}

TEST(ScriptedHttpClient, AnswersInOrderAndCapsBodiesLikeTheRealClient) {
  ScriptedHttpClient client;
  client.respond(302, {}, {{"Location", "https://elsewhere.test/"}});
  // One byte over the limit of 10 set below, so this answer ends in an exception.
  client.respond(200, QByteArray(11, 'x'));
  client.dropConnection();
  HttpRequest request;
  request.maxBodyBytes = 10;
  // The redirect is handed back as it is, not followed.
  EXPECT_EQ(awaitResult(client.send(request)).status, 302);
  EXPECT_THROW(awaitResult(client.send(request)), HttpBodyTooLargeException);
  EXPECT_THROW(awaitResult(client.send(request)), HttpTransportException);
  EXPECT_THROW(awaitResult(client.send(request)), HttpTransportException);  // nothing left
  EXPECT_EQ(client.requests().size(), 4);
}

}  // namespace http_client_test
}  // namespace carvelo
