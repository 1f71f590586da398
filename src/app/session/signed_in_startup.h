#pragma once

#include "data/hosted/hosted_build_values.h"
#include "data/hosted/http_client.h"
#include "data/hosted/secure_store.h"

#include <QString>

#include <functional>
#include <memory>

namespace carvelo {

class AuthenticatedWorkspaceSession;

// Where the signed-in mode's start takes what it builds on.
struct SignedInStartup {
  std::function<HostedBuildValues()> readValues;
  // The operating system's secure store.
  std::function<std::shared_ptr<SecureStore>()> openSystemStore;
  std::function<QString()> applicationSupportPath;
  // The HTTP client of tests and benchmarks; a real start has none and
  // makes the platform client.
  std::shared_ptr<HttpClient> testClient;
};

// The values compiled into this build, the system keychain and the
// application support directory.
SignedInStartup defaultSignedInStartup();

// Builds the signed-in mode in its order: the configuration (its refusals
// are raised), one HTTP client, the refresh-token store over the sealed
// secure store, the identity session, the support path, the shop codes,
// the business directory, the consent store (hosted production only) and
// last the workspace session with its secure-store callbacks. The session
// returned keeps everything it was built on alive, for the process's life.
std::shared_ptr<AuthenticatedWorkspaceSession> startSignedInSession(const SignedInStartup& startup);

}  // namespace carvelo
