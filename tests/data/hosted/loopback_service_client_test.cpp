/*
 * Checks the loopback client from both sides: a request to the production name reaches the
 * service, and the connection fails when the certificate lacks the name or the client lacks the
 * test CA.
 */
#include "data/hosted/loopback_service_client.h"

#include "data/hosted/event_loop_wait.h"
#include "data/hosted/hosted_service_fixture.h"

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace loopback_service_client_test {

using LoopbackServiceClientTest = HostedServiceTest;

HttpRequest get(const char* url) {
  HttpRequest request;
  request.url = QUrl(QString::fromLatin1(url));
  return request;
}

TEST_F(LoopbackServiceClientTest, ReachesTheServiceUnderItsProductionNameOverVerifiedTls) {
  const SignedIn user = newUser();
  const std::string shop = shopWith(user.uid);
  HttpRequest request = get("https://api.carvelo.test/v1/shops/");
  request.setHeader("Authorization", QByteArray::fromStdString("Bearer " + user.idToken));
  request.setHeader("Accept", "application/json");

  // The temporary client lives until the end of this statement, so the wait has to be part of it.
  const HttpResponse response = awaitOnEventLoop(makeClient()->send(request));

  // Stops on a refusal and prints its body, which the lookups below would otherwise fail on with
  // less to go by.
  ASSERT_EQ(response.status, 200) << response.body.toStdString();
  EXPECT_EQ(parseJson(response.body.toStdString()).at("businesses").at(0).at("shopId"), shop);
}

TEST_F(LoopbackServiceClientTest, TlsIsVerifiedAgainstTheNamedHostAndTheTestCaAlone) {
  const auto client = makeClient();
  // Not a name of the service's certificate.
  EXPECT_THROW(awaitOnEventLoop(client->send(get("https://elsewhere.carvelo.test/v1/shops/"))), HttpTransportException);
  // The plain platform client trusts only the system's authorities.
  QtHttpClient plain;
  // The plain client maps nothing, so the address and port are spelled out to reach the same
  // service.
  const std::string loopback = "https://127.0.0.1:" + std::to_string(service_->port()) + "/v1/shops/";
  EXPECT_THROW(awaitOnEventLoop(plain.send(get(loopback.c_str()))), HttpTransportException);
}

}  // namespace loopback_service_client_test
}  // namespace carvelo::testing
