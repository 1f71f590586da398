/*
 * Checks that the identity sources refuse bad hosted values before anything is built, and that
 * good values give one controller shared by its holders. The fixture supplies an in-memory store,
 * a scripted HTTP client and a fixed clock, so a sign-in runs without a network. It counts the
 * clients made and watches the latest through a weak pointer, which shows when the controller's
 * side has let it go.
 */
#include "app/session/identity_sources.h"

#include "app/event_loop_support.h"
#include "data/hosted/identity_test_support.h"
#include "data/hosted/scripted_http_client.h"
#include "support/memory_secure_store.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <memory>

namespace carvelo {
namespace identity_sources_test {

using testing::identityValues;
using testing::waitUntil;

class IdentitySourcesTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }

  IdentitySourceOverrides overrides(HostedBuildValues values = identityValues()) {
    IdentitySourceOverrides made;
    made.values = values;
    made.secureStore = store_;
    // The caller gets the strong pointer and the fixture keeps a weak one. A strong copy here
    // would hold the client alive and hide whether it was released.
    made.httpClient = [this] {
      ++clients_;
      auto client = std::make_shared<testing::ScriptedHttpClient>();
      lastClient_ = client;
      return client;
    };
    made.clock = [] { return testing::kTestInstant; };
    return made;
  }

  std::shared_ptr<MemorySecureStore> store_ = std::make_shared<MemorySecureStore>();
  int clients_ = 0;
  std::weak_ptr<testing::ScriptedHttpClient> lastClient_;
};

TEST_F(IdentitySourcesTest, AnInvalidProjectOrKeyRefusesEverySource) {
  // The unary plus turns each lambda into a plain function pointer. Without it the three closures
  // have different types and the braced list could not be looped over.
  for (auto change : {+[](HostedBuildValues& v) { v.firebaseProjectId.clear(); },
                      +[](HostedBuildValues& v) { v.firebaseWebApiKey = QStringLiteral("short"); },
                      +[](HostedBuildValues& v) { v.identityAccountsHost.clear(); }}) {
    HostedBuildValues values = identityValues();
    change(values);
    IdentitySources sources(overrides(values));
    try {
      sources.firebaseSessionControllerProvider();
      ADD_FAILURE() << "a controller was made";
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), "Configure a Firebase project ID and public Web API key.");
    }
    EXPECT_THROW(sources.secureTokenStoreProvider(), ArgumentError);
    // The values are refused before the client factory is asked, so the count is still 0 after
    // each of the three changes.
    EXPECT_EQ(clients_, 0);
  }
}

TEST_F(IdentitySourcesTest, TheControllerIsSharedWhileHeldAndDisposedWithItsClientClosedWhenLetGo) {
  IdentitySources sources(overrides());
  EXPECT_EQ(sources.firebaseAuthConfigProvider().projectId(), "carvelo-prod");
  std::shared_ptr<FirebaseSessionController> first = sources.firebaseSessionControllerProvider();
  EXPECT_EQ(sources.firebaseSessionControllerProvider(), first);
  EXPECT_EQ(clients_, 1);

  // The refresh token lands in the store under the project's key.
  lastClient_.lock()->respondJson(200, testing::signInAnswer("user-1"));
  QFuture<void> signIn = first->signIn(QStringLiteral("owner@carvelo.test"), QStringLiteral("secret"));
  waitUntil([&] { return signIn.isFinished(); });
  ASSERT_TRUE(first->identity());
  EXPECT_EQ(store_->entries().value(QStringLiteral("carvelo.firebase.production.carvelo-prod.refresh.v1")),
            "refresh-1");

  FirebaseSessionController* let = first.get();
  // The test holds no other pointer to the controller, so this ends the sharing. The client must
  // be gone at once, with no turn of the event loop in between.
  first.reset();
  EXPECT_TRUE(lastClient_.expired());
  EXPECT_FALSE(let->identity());
  QFuture<void> after = let->restore();
  waitUntil([&] { return after.isFinished(); });
  EXPECT_THROW(after.waitForFinished(), AuthException);

  // The next holder gets a new controller, which restores from the store.
  std::shared_ptr<FirebaseSessionController> second = sources.firebaseSessionControllerProvider();
  EXPECT_NE(second.get(), let);
  EXPECT_EQ(clients_, 2);
}

}  // namespace identity_sources_test
}  // namespace carvelo
