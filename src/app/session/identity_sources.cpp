/*
 * Builds the identity objects on demand, in the order they depend on each other: configuration,
 * token store, controller. The first two are made once and kept as long as the sources. The
 * controller is held only weakly, so it is shared while someone holds it and made anew, with a new
 * client, after the last holder lets go.
 */
#include "app/session/identity_sources.h"

#include "app/mode_repository.h"
#include "app/session/hosted_configuration.h"
#include "data/hosted/keychain_secure_store.h"
#include "data/hosted/qt_http_client.h"
#include "data/hosted/sealed_secure_store.h"

#include <utility>

namespace carvelo {

IdentitySources::IdentitySources(IdentitySourceOverrides overrides)
    : overrides_(std::move(overrides)),
      retired_(std::make_shared<QList<std::shared_ptr<FirebaseSessionController>>>()) {}

IdentitySources::~IdentitySources() {
  // A holder may outlive the sources, so the controller is disposed before the members it was
  // built over go.
  if (auto controller = controller_.lock()) controller->dispose();
}

const FirebaseAuthConfig& IdentitySources::firebaseAuthConfigProvider() {
  if (!config_) {
    const HostedBuildValues values = overrides_.values.value_or(hostedBuildValuesFromDefines());
    // When this throws, config_ stays empty, so the next call tries again and fails the same way.
    config_.emplace(values.firebaseProjectId, values.firebaseWebApiKey,
                    IdentityHosts{values.identityAccountsHost, values.identityTokenHost, values.identityIssuerHost});
  }
  return *config_;
}

SecureTokenStore& IdentitySources::secureTokenStoreProvider() {
  const FirebaseAuthConfig& config = firebaseAuthConfigProvider();
  if (!tokenStore_) {
    secureStore_ = overrides_.secureStore;
    if (!secureStore_) {
      secureStore_ = std::make_shared<SealedSecureStore>(
          std::make_shared<KeychainSecureStore>(), applicationSupportDirectory() + QStringLiteral("/sealed-secrets"));
    }
    // The store is passed as an object, so secureStore_ keeps it alive; declared before
    // tokenStore_, it is also destroyed after it.
    tokenStore_ = std::make_unique<OsSecureTokenStore>(config, *secureStore_);
  }
  return *tokenStore_;
}

std::shared_ptr<FirebaseSessionController> IdentitySources::firebaseSessionControllerProvider() {
  if (auto existing = controller_.lock()) return existing;
  // Must come first: it also fills config_, which is dereferenced below.
  SecureTokenStore& store = secureTokenStoreProvider();
  std::shared_ptr<HttpClient> client =
      overrides_.httpClient ? overrides_.httpClient() : std::make_shared<QtHttpClient>();
  auto made = overrides_.clock ? std::make_shared<FirebaseSessionController>(*config_, *client, store, overrides_.clock)
                               : std::make_shared<FirebaseSessionController>(*config_, *client, store);
  // Holders see the controller; the sources keep it, and its client, until
  // the last holder lets go.
  std::weak_ptr<QList<std::shared_ptr<FirebaseSessionController>>> retired = retired_;
  // A second ownership count over the same object, covering outside holders only. With two
  // holders, the second release brings it to zero and runs the deleter, which still owns the
  // controller through `made` and so retires it instead of destroying it.
  std::shared_ptr<FirebaseSessionController> shared(
      made.get(), [made, client, retired](FirebaseSessionController* controller) mutable {
        controller->dispose();
        // Closing the client ends what it still has in flight.
        client.reset();
        // Stored-token work may still come back to the controller.
        if (auto list = retired.lock()) list->append(std::move(made));
      });
  controller_ = shared;
  return shared;
}

std::function<std::shared_ptr<IdentitySession>()> identitySessionProvider(IdentitySourceOverrides overrides) {
  auto sources = std::make_shared<IdentitySources>(std::move(overrides));
  return [sources]() -> std::shared_ptr<IdentitySession> { return sources->firebaseSessionControllerProvider(); };
}

}  // namespace carvelo
