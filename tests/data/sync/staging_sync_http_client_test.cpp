/*
 * Sends pull requests through a StagingSyncHttpClient placed over a scripted inner client, with a
 * gate built from a StagingGateWorld and a workspace that counts discarded grants. The table test
 * pairs check answers and an HTTP status with the expected outcome, the number of requests
 * reaching the inner client and the number of discards. The second test keeps one client and
 * changes the world between two sends.
 */
#include "data/sync/staging_sync_http_client.h"

#include "staging_gate_world.h"
#include "sync_cycle_fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace carvelo;
using namespace carvelo::testing;

namespace staging_sync_http_client_test {

using C = StagingSyncCheck;

const std::string kUnavailable = "Controlled staging authorization is unavailable.";

// "<status>" or the failure's text.
std::string outcomeOf(QFuture<HttpResponse> answer) {
  try {
    // A CarveloError becomes comparable text; an exception of another type leaves this function
    // and fails the test.
    return std::to_string(awaitHere(std::move(answer)).status);
  } catch (const CarveloError& error) {
    return error.message().toStdString();
  }
}

HttpRequest pull() {
  HttpRequest request;
  request.url = QUrl(QStringLiteral("https://api.carvelo.test/v1/shops/shop-a/sync/pull"));
  return request;
}

TEST(StagingSyncHttpClientTest, EveryRequestAsksTheGateAndAnAuthorizationRefusalDropsTheGrant) {
  ensureEventLoop();
  const struct {
    const char* name;
    bool bootstrapMode;
    CheckAnswer bootstrapReady;
    CheckAnswer consent;
    int status;
    std::string outcome;
    int discards;
  } cases[] = {
      {"permitted", false, CheckAnswer::pass, CheckAnswer::pass, 200, "200", 0},
      {"service error keeps the grant", false, CheckAnswer::pass, CheckAnswer::pass, 500, "500", 0},
      {"401", false, CheckAnswer::pass, CheckAnswer::pass, 401, "401", 1},
      {"403", false, CheckAnswer::pass, CheckAnswer::pass, 403, "403", 1},
      {"cycle before the bootstrap", false, CheckAnswer::refuse, CheckAnswer::pass, 200, kUnavailable, 0},
      {"bootstrap page before the bootstrap", true, CheckAnswer::refuse, CheckAnswer::pass, 200, "200", 0},
      {"bootstrap page without consent", true, CheckAnswer::pass, CheckAnswer::refuse, 200, kUnavailable, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the client because the gate's callbacks point into this world, so it has to
    // outlive them.
    StagingGateWorld world;
    world.answers[C::bootstrapReady] = c.bootstrapReady;
    world.answers[C::explicitOperatorConsent] = c.consent;
    auto inner = std::make_shared<ScriptedHttpClient>();
    auto workspace = std::make_shared<CountingAuthorizedWorkspace>();
    // Queued even for cases the gate refuses; the request count below then shows that the answer
    // stayed unused.
    inner->respond(c.status);
    StagingSyncHttpClient client(inner, world.gate(), workspace, c.bootstrapMode);
    EXPECT_EQ(outcomeOf(client.send(pull())), c.outcome);
    EXPECT_EQ(inner->requests().size(), c.outcome == kUnavailable ? 0 : 1);
    EXPECT_EQ(workspace->discards, c.discards);
  }
}

TEST(StagingSyncHttpClientTest, TheGateRunsAgainForEachRequest) {
  ensureEventLoop();
  StagingGateWorld world;
  auto inner = std::make_shared<ScriptedHttpClient>();
  inner->respond(200);
  inner->respond(200);
  StagingSyncHttpClient client(inner, world.gate(), std::make_shared<CountingAuthorizedWorkspace>(), false);
  EXPECT_EQ(outcomeOf(client.send(pull())), "200");
  // The app went to the background between two requests of one cycle.
  world.current = false;
  // The second answer is still queued, so a 200 here would mean the gate was skipped. The refusal
  // comes from `current` before a check runs, which is why freshIdentity stays at one run.
  EXPECT_EQ(outcomeOf(client.send(pull())), kUnavailable);
  EXPECT_EQ(std::count(world.runs.begin(), world.runs.end(), C::freshIdentity), 1);
  EXPECT_EQ(inner->requests().size(), 1);
}

}  // namespace staging_sync_http_client_test
