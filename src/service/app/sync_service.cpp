/*
 * Assembles the running service from a deployment and a config. The ledger, routes, verifier,
 * status and server are members of one Parts object, and the public methods hand on to its server.
 * A request enters at the server, is matched in the route table and, for the store's routes, runs
 * on a worker whose context the factory made. The members refer to one another, so their
 * declaration order, which is also the order they are built in, must be kept.
 */
#include "service/app/sync_service.h"

#include "service/app/database_status.h"
#include "service/app/database_worker.h"
#include "service/app/service_routes.h"
#include "service/http/http_server.h"
#include "service/identity/pem.h"
#include "service/ledger/engine_ledger_authority.h"
#include "service/routes/shop_routes.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace carvelo::service {
namespace {

ShopRoutes::Settings shopSettingsOf(const ServiceSettings& settings, const std::optional<ExternalIdentity>& external) {
  ShopRoutes::Settings shop;
  // An external identity's audience takes the place of the kept project id, the same value
  // verifierFor expects in its tokens.
  shop.identityProject = external ? external->audience : settings.projectId;
  shop.grantPolicy.offlineActions = offlineActionsOf(settings);
  return shop;
}

HttpServerOptions withTls(HttpServerOptions options, const TlsFiles& tls) {
  options.certificateChainFile = tls.certificateChain;
  options.privateKeyFile = tls.privateKey;
  return options;
}

// The built-in identity's tokens, checked against its disabled users too, or the external identity's.
TokenVerifier verifierFor(BuiltinIdentity& builtin, std::optional<ExternalIdentity>& external, const UnixClock& clock) {
  // The callback refers to `builtin`, so the built-in identity has to outlive the verifier.
  if (!external) {
    return TokenVerifier(builtin.verifierConfig(), builtin.keySource(), clock,
                         [&builtin](std::string_view uid) { return builtin.isDisabled(uid); });
  }
  TokenVerifierConfig config;
  config.issuer = external->issuer;
  config.audience = external->audience;
  // fetchKeys is moved out, but the optional stays engaged: Parts can still ask afterwards whether
  // an external identity was configured.
  return TokenVerifier(config, std::make_shared<RemoteKeySource>(std::move(external->fetchKeys), clock, external->keys),
                       clock);
}

// What the workers find of the store goes to the server's log as events.
DatabaseStatus::Log serverEvents(const ServerLogSink& log) {
  // The callback holds its own copy of the sink, since Parts moves the config's sink into the
  // server later on.
  return [log](const std::string& message) {
    ServerLogLine line;
    line.kind = ServerLogLine::Kind::serverEvent;
    line.message = message;
    if (log) log(line);
  };
}

}  // namespace

struct SyncService::Parts {
  Parts(Deployment& deployment, Config config)
      : ledger(config.fiscalYearStart),
        shops(deployment.grantKey, shopSettingsOf(deployment.settings, config.externalIdentity), config.clock, &ledger),
        verifier(verifierFor(*deployment.identity, config.externalIdentity, config.clock)),
        status(serverEvents(config.log), std::move(config.databaseUnreachable)),
        server(withTls(config.server, deployment.tls),
               serviceRouteTable(config.basePath, shops, config.externalIdentity ? nullptr : deployment.identity.get(),
                                 verifier),
               std::move(config.log),
               [this, connection = config.connectionString,
                retryAfter = config.server.unavailableRetryAfterSeconds](int) -> std::unique_ptr<WorkerContext> {
                 return std::make_unique<DatabaseWorker>(connection, retryAfter, status);
               }) {}

  EngineLedgerAuthority ledger;  // first: the routes decide pushes with it
  ShopRoutes shops;
  TokenVerifier verifier;
  DatabaseStatus status;  // the workers share it
  HttpServer server;      // last: it stops before the routes and the status it uses go
};

// Parts stays at one heap address for its whole life: the worker factory keeps its `this`, and the
// route handlers keep references to its routes and verifier.
SyncService::SyncService(Deployment& deployment, Config config)
    : parts_(std::make_unique<Parts>(deployment, std::move(config))) {}

// Defined here because unique_ptr can delete Parts only where the type is complete.
SyncService::~SyncService() = default;

void SyncService::start() { parts_->server.start(); }

std::uint16_t SyncService::port() const { return parts_->server.port(); }

void SyncService::reloadCertificate() { parts_->server.reloadCertificate(); }

void SyncService::stop() { parts_->server.stop(); }

}  // namespace carvelo::service
