#include "service/data_folder/deployment.h"

namespace carvelo::service {

Deployment prepareDeployment(const DataFolder& folder, const DeploymentRequest& request,
                             std::shared_ptr<IdentityStore> identityStore, UnixClock clock, const DataFolderLog& log) {
  Deployment deployment;
  deployment.settings = folder.settings(request.defaultOrigin, request.publicOrigin);
  deployment.grantKey = folder.grantKey();
  deployment.identity = std::make_unique<BuiltinIdentity>(identityConfigOf(deployment.settings),
                                                          std::move(identityStore), std::move(clock), log);
  folder.initIdentityKey(*deployment.identity);
  deployment.tls =
      folder.tlsFiles(request.tlsCertificate, request.tlsKey, originHost(deployment.settings.publicOrigin), log);
  return deployment;
}

}  // namespace carvelo::service
