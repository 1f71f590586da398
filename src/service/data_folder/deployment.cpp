#include "service/data_folder/deployment.h"

namespace carvelo::service {

Deployment prepareDeployment(const DataFolder& folder, const DeploymentRequest& request,
                             std::shared_ptr<IdentityStore> identityStore, UnixClock clock, const DataFolderLog& log) {
  ServiceSettings settings = folder.settings(request.defaultOrigin, request.publicOrigin);
  GrantKey grantKey = folder.grantKey(settings.grantKeyId);
  auto identity =
      std::make_unique<BuiltinIdentity>(identityConfigOf(settings), std::move(identityStore), std::move(clock), log);
  folder.initIdentityKey(*identity);
  TlsFiles tls = folder.tlsFiles(request.tlsCertificate, request.tlsKey, originHost(settings.publicOrigin), log);
  return Deployment{std::move(settings), std::move(grantKey), std::move(identity), std::move(tls)};
}

}  // namespace carvelo::service
