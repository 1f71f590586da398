#pragma once

#include "service/data_folder/data_folder.h"
#include "service/identity/builtin_identity.h"
#include "service/identity/identity_store.h"
#include "service/identity/unix_clock.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace carvelo::service {

// What a serving process was told about its deployment.
struct DeploymentRequest {
  std::string defaultOrigin;                // the public origin at first start unless one is given
  std::optional<std::string> publicOrigin;  // replaces the kept origin
  // Together or neither: they replace the kept pair.
  std::optional<std::filesystem::path> tlsCertificate;
  std::optional<std::filesystem::path> tlsKey;
  StoreKind store = StoreKind::privateCluster;  // replaces the kept kind
};

// Everything serving takes from the data folder: the settings, the grant
// key (the routes sign grants with it under settings.grantKeyId), the
// built-in identity with its kept signing key, and the TLS files.
struct Deployment {
  ServiceSettings settings;
  GrantKey grantKey;
  std::unique_ptr<BuiltinIdentity> identity;
  TlsFiles tls;
};

// Reads the deployment from the data folder; its first start makes the
// settings and keys. Throws what DataFolder throws, and
// std::invalid_argument for a certificate without its key or the reverse.
Deployment prepareDeployment(const DataFolder& folder, const DeploymentRequest& request,
                             std::shared_ptr<IdentityStore> identityStore, UnixClock clock, const DataFolderLog& log);

}  // namespace carvelo::service
