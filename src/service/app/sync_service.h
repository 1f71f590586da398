#pragma once

#include "service/data_folder/deployment.h"
#include "service/http/http_server_options.h"
#include "service/http/server_log.h"
#include "service/identity/remote_key_source.h"
#include "service/identity/unix_clock.h"
#include "service/ledger/engine_ledger_authority.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace carvelo::service {

// An identity service elsewhere whose tokens the shop routes accept,
// verified with the keys it publishes.
struct ExternalIdentity {
  std::string issuer;    // `iss` of its tokens
  std::string audience;  // `aud` of its tokens: its project id
  KeyDocumentFetch fetchKeys;
  RemoteKeySourceOptions keys;
};

// The running service: one HTTPS listener for the shop routes and the
// built-in identity (or, configured so, an external one's tokens), over
// the deployment's keys and TLS files, with one store connection per worker.
class SyncService {
 public:
  struct Config {
    std::string connectionString;  // the store
    HttpServerOptions server;      // its TLS files are the deployment's
    std::string basePath;          // "" serves from the origin's root
    ServerLogSink log;
    UnixClock clock = systemUnixClock();
    // With it the shop routes take this identity's tokens and the built-in
    // identity neither signs them nor answers its routes.
    std::optional<ExternalIdentity> externalIdentity;
    // The day each fiscal year begins, when issued invoice serials start again.
    FiscalYearStart fiscalYearStart;
    // Runs, on a worker's thread, each time a worker finds that the store cannot be reached; returns at once.
    std::function<void()> databaseUnreachable;
  };

  // The deployment outlives the service. Throws std::runtime_error for a grant key that is not Ed25519.
  SyncService(Deployment& deployment, Config config);
  ~SyncService();  // stops as stop() does
  SyncService(const SyncService&) = delete;
  SyncService& operator=(const SyncService&) = delete;

  // Binds and starts serving; throws std::runtime_error when it cannot.
  void start();
  std::uint16_t port() const;
  // Reads the deployment's certificate files again; throws and keeps the current ones when they cannot be used.
  void reloadCertificate();
  // Stops accepting, answers the requests in flight and ends; idempotent.
  void stop();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace carvelo::service
