#include "data/hosted/identity_answer.h"
#include "service/identity/builtin_identity.h"
#include "service/identity/identity_routes.h"
#include "support/memory_identity_store.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

using namespace carvelo;

namespace identity_answer_bench {

constexpr std::int64_t kNow = 1765000000;
const char* const kProject = "carvelo-prod";
const char* const kApiKey = "AIzaBenchKey_0123456789-abcdefghijklmno";
const char* const kIssuerHost = "issuer.carvelo.test";

// A real sign-in answer of the service's built-in identity, as its text
// arrives on the device.
std::string signInAnswerText() {
  service::BuiltinIdentityConfig config;
  config.projectId = kProject;
  config.issuerHost = kIssuerHost;
  config.webApiKey = kApiKey;
  config.passwordCost = {1024, 8, 1};  // the hash is not what is measured
  service::BuiltinIdentity identity(config, std::make_shared<service::MemoryIdentityStore>(), [] { return kNow; });
  identity.init();
  identity.addUser("owner@example.com", "correct horse battery");
  const service::IdentityAnswer answer = service::signInWithPasswordRoute(
      identity, "127.0.0.1", std::string("key=") + kApiKey,
      R"({"email":"owner@example.com","password":"correct horse battery","returnSecureToken":true})");
  if (answer.status != 200) std::abort();
  return answer.body.dump();
}

// The device's checks of one identity answer: its JSON, the token's three
// base64url segments, header and claims.
void acceptSignInAnswer(benchmark::State& state) {
  const std::string text = signInAnswerText();
  const FirebaseAuthConfig config(QString::fromLatin1(kProject), QString::fromLatin1(kApiKey),
                                  {QStringLiteral("accounts.carvelo.test"), QStringLiteral("token.carvelo.test"),
                                   QString::fromLatin1(kIssuerHost)});
  const Instant now{std::chrono::seconds(kNow)};
  for (auto _ : state) {
    IdentityAnswer accepted = acceptIdentityAnswer(parseJson(text), IdentityAnswerKind::signIn, config, now, {});
    benchmark::DoNotOptimize(accepted);
  }
}

BENCHMARK(acceptSignInAnswer)->Unit(benchmark::kMicrosecond);

}  // namespace identity_answer_bench
