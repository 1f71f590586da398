#include "app/session/signed_in_startup.h"

#include "app/mode_repository.h"
#include "app/session/authenticated_workspace_session.h"
#include "app/session/hosted_configuration.h"
#include "app/session/session_secure_entries.h"
#include "data/hosted/authenticated_workspace_config.h"
#include "data/hosted/business_directory.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/hosted_sync_consent_store.h"
#include "data/hosted/keychain_secure_store.h"
#include "data/hosted/sealed_secure_store.h"
#include "data/hosted/secure_authorized_workspace.h"
#include "data/hosted/secure_token_store.h"

#include <QCoreApplication>

#include <optional>
#include <utility>

namespace carvelo {

namespace {

// Where values too large for the system store are kept, sealed.
const QString kSealedFolder = QStringLiteral("sealed-secrets");

// Everything the signed-in mode runs on. The session goes first: it
// listens to the identity session and uses the rest.
struct SignedInStack {
  ~SignedInStack() {
    *sessionCell = nullptr;
    session.reset();
    consentStore.reset();
    directory.reset();
    // No notification may reach what is gone, and no request finish into it.
    if (identity) identity->dispose();
  }

  // The session once made; the callbacks read it when called, never before.
  std::shared_ptr<AuthenticatedWorkspaceSession*> sessionCell =
      std::make_shared<AuthenticatedWorkspaceSession*>(nullptr);
  std::shared_ptr<HttpClient> client;
  std::shared_ptr<SecureStore> secureStore;
  std::unique_ptr<OsSecureTokenStore> tokenStore;
  std::shared_ptr<FirebaseSessionController> identity;
  std::shared_ptr<BusinessDirectory> directory;
  std::shared_ptr<HostedSyncConsentStore> consentStore;
  std::shared_ptr<AuthenticatedWorkspaceSession> session;
};

}  // namespace

SignedInStartup defaultSignedInStartup() {
  return {
      .readValues = &hostedBuildValuesFromDefines,
      .openSystemStore = [] { return std::make_shared<KeychainSecureStore>(); },
      .applicationSupportPath = [] { return applicationSupportDirectory(); },
      .testClient = nullptr,
  };
}

std::shared_ptr<AuthenticatedWorkspaceSession> startSignedInSession(const SignedInStartup& startup) {
  const HostedBuildValues values = startup.readValues();
  auto stack = std::make_shared<SignedInStack>();

  // 1. The configuration; its refusals end the start.
  const AuthenticatedWorkspaceConfig config = AuthenticatedWorkspaceConfig::fromValues(values, startup.testClient);
  // 2. One HTTP client for the whole signed-in mode.
  stack->client = config.createHttpClient();
  // 3. The refresh-token store, over the system store with its large values sealed.
  const QString supportPath = startup.applicationSupportPath();
  stack->secureStore =
      std::make_shared<SealedSecureStore>(startup.openSystemStore(), supportPath + QLatin1Char('/') + kSealedFolder);
  stack->tokenStore = std::make_unique<OsSecureTokenStore>(config.identity(), *stack->secureStore);
  // 4. The identity session.
  stack->identity = std::make_shared<FirebaseSessionController>(config.identity(), *stack->client, *stack->tokenStore);
  // 5. The application support path (read above for the sealed values).
  // 6. The shop codes.
  const QStringList shopCodes = BusinessDirectory::shopCodesFrom(values.shopCodes);

  const QString projectId = config.identity().projectId();
  const QUrl apiBase = config.apiBase();
  const SecureRead secureRead = secureReadOf(*stack->secureStore);
  const SecureWrite secureWrite = secureWriteOf(*stack->secureStore);
  const std::function<QString()> currentShop = [cell = stack->sessionCell] {
    return *cell ? (*cell)->selectedShopId() : QString();
  };

  // 7. The business directory.
  stack->directory = std::make_shared<BusinessDirectory>(projectId, apiBase, *stack->identity, *stack->client,
                                                         secureRead, secureWrite, shopCodes);
  // 8. The consent store, in hosted production only.
  if (config.isHostedProduction()) {
    stack->consentStore =
        std::make_shared<HostedSyncConsentStore>(projectId, apiBase, secureRead, secureWrite, currentShop);
  }

  // 9. The workspace session with its callbacks.
  const SessionSecureEntries entries(projectId, apiBase, secureRead, secureWrite, currentShop);
  const auto openAuthorizedWorkspace = [config, currentShop, secureRead, secureWrite](
                                           const QString& uid,
                                           const QString& workspaceHash) -> std::shared_ptr<AuthorizedWorkspace> {
    // The keychain's jobs run on the UI thread, where the application object lives.
    return SecureAuthorizedWorkspace::secure(
        config.grantKeys(), config.offlinePolicy(), currentShop(), offlineGrantStoreKey(workspaceHash), uid,
        config.usesAuthenticatedGrantTime(), {secureRead, secureWrite, QCoreApplication::instance()});
  };
  // What the session traces goes to the desktop's log, so that a failure
  // the screen names only by its kind (an untrusted certificate is "no
  // internet") can be told apart there.
  const AuthenticatedWorkspaceSession::TraceSink log = [](const QString& line) {
    qInfo("CARVELO access: %s", qUtf8Printable(line));
  };
  stack->session = std::make_shared<AuthenticatedWorkspaceSession>(
      stack->directory, stack->client, config, openAuthorizedWorkspace, log, stack->identity,
      [entries] { return entries.readRememberedUser(); }, supportPath, stack->consentStore,
      [entries](const QString& uid, const QString& deviceId, HostedDeviceBinding phase) {
        return entries.bindDevice(uid, deviceId, phase);
      },
      [entries](const std::optional<QString>& uid) { return entries.writeRememberedUser(uid); });
  *stack->sessionCell = stack->session.get();

  // The session handed out keeps the whole stack alive.
  AuthenticatedWorkspaceSession* session = stack->session.get();
  return std::shared_ptr<AuthenticatedWorkspaceSession>(std::move(stack), session);
}

}  // namespace carvelo
