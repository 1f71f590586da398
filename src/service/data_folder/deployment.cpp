/*
 * Assembles what a serving process takes from its data folder. The settings come first, because
 * the grant key id, the identity's configuration and the choice of TLS files are all read from
 * them.
 */
#include "service/data_folder/deployment.h"

#include <stdexcept>

namespace carvelo::service {

Deployment prepareDeployment(const DataFolder& folder, const DeploymentRequest& request,
                             std::shared_ptr<IdentityStore> identityStore, UnixClock clock, const DataFolderLog& log) {
  // Checked before the folder is touched, so half a pair changes nothing there.
  if (request.tlsCertificate.has_value() != request.tlsKey.has_value()) {
    throw std::invalid_argument("A TLS certificate and its key are given together, or neither is.");
  }
  const std::optional<TlsPaths> tls =
      request.tlsCertificate ? std::optional(TlsPaths{*request.tlsCertificate, *request.tlsKey}) : std::nullopt;
  ServiceSettings settings = folder.settings(request.defaultOrigin, request.publicOrigin, tls, request.store);
  GrantKey grantKey = folder.grantKey(settings.grantKeyId);
  auto identity =
      std::make_unique<BuiltinIdentity>(identityConfigOf(settings), std::move(identityStore), std::move(clock), log);
  folder.initIdentityKey(*identity);
  TlsFiles files = folder.tlsFiles(settings, log);
  // The settings are moved out only here, since every step above still reads them.
  return Deployment{std::move(settings), std::move(grantKey), std::move(identity), std::move(files)};
}

}  // namespace carvelo::service
