#pragma once

#include "data/hosted/http_client.h"

#include <QFuture>

#include <memory>

namespace carvelo {

class AuthorizedWorkspace;
class ControlledStagingGate;

// An HTTP client that asks the readiness gate before every single request
// (so a cycle's status request, each pull and the push each re-run it) and
// drops the cached offline grant when the service answers 401 or 403.
// Call it on the gate's thread; answers complete there.
class StagingSyncHttpClient : public HttpClient {
 public:
  // `bootstrapMode`: ask whether a bootstrap page may be fetched, which
  // does not need a finished bootstrap.
  StagingSyncHttpClient(std::shared_ptr<HttpClient> inner, std::shared_ptr<const ControlledStagingGate> gate,
                        std::shared_ptr<AuthorizedWorkspace> workspace, bool bootstrapMode);

  // StateError "Controlled staging authorization is unavailable." without
  // sending when the gate refuses.
  QFuture<HttpResponse> send(HttpRequest request) override;

 private:
  std::shared_ptr<HttpClient> inner_;
  std::shared_ptr<const ControlledStagingGate> gate_;
  std::shared_ptr<AuthorizedWorkspace> workspace_;
  bool bootstrapMode_;
};

// Whether the service's answer voids the cached offline grant.
inline bool refusesAuthorization(int status) { return status == 401 || status == 403; }

}  // namespace carvelo
