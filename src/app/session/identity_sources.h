#pragma once

#include "data/auth/identity_session.h"
#include "data/hosted/firebase_auth_config.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/hosted_build_values.h"
#include "data/hosted/http_client.h"
#include "data/hosted/secure_store.h"
#include "data/hosted/secure_token_store.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

// What the identity sources are made of; anything left empty takes the
// build's values, the system's secure store and the platform HTTP client.
struct IdentitySourceOverrides {
  std::optional<HostedBuildValues> values;
  std::shared_ptr<SecureStore> secureStore;
  // Called once per controller made; tests pass their client here.
  std::function<std::shared_ptr<HttpClient>()> httpClient;
  // The controller's clock; the system's by default.
  InstantClock clock;
};

// The identity configuration, refresh-token store and identity controller
// of the screens that keep a controller of their own (outside the signed-in
// mode, whose entry point makes its own). One set per root scope.
class IdentitySources {
 public:
  explicit IdentitySources(IdentitySourceOverrides overrides = {});
  ~IdentitySources();

  IdentitySources(const IdentitySources&) = delete;
  IdentitySources& operator=(const IdentitySources&) = delete;

  // The configuration from the build values; ArgumentError "Configure a
  // Firebase project ID and public Web API key." when they do not form one.
  const FirebaseAuthConfig& firebaseAuthConfigProvider();
  // The refresh-token store over the system's secure store; fails as the
  // configuration does.
  SecureTokenStore& secureTokenStoreProvider();
  // A controller over both and an HTTP client of its own, made on first use
  // and shared while anyone holds it. When the last holder lets go it is
  // disposed and its client closed. Fails as the configuration does.
  std::shared_ptr<FirebaseSessionController> firebaseSessionControllerProvider();

 private:
  IdentitySourceOverrides overrides_;
  std::optional<FirebaseAuthConfig> config_;
  std::shared_ptr<SecureStore> secureStore_;
  std::unique_ptr<OsSecureTokenStore> tokenStore_;
  std::weak_ptr<FirebaseSessionController> controller_;
  // Disposed controllers whose stored-token work may still complete into
  // them; they go with the sources.
  std::shared_ptr<QList<std::shared_ptr<FirebaseSessionController>>> retired_;
};

// What the app root gives a root scope (AppScopeOverrides::identity): the
// controller of sources of the scope's own, which live as long as the
// provider does.
std::function<std::shared_ptr<IdentitySession>()> identitySessionProvider(IdentitySourceOverrides overrides = {});

}  // namespace carvelo
