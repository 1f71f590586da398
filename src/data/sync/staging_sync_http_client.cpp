/*
 * Puts the gate's answer in front of each request to the wrapped client, and the workspace's grant
 * cleanup between a refusal and the caller. A refused gate fails the returned future before the
 * inner client is touched.
 */
#include "data/sync/staging_sync_http_client.h"

#include "core/async/futures.h"
#include "core/support/errors.h"
#include "data/auth/authorized_workspace.h"
#include "data/sync/controlled_staging_gate.h"

#include <utility>

namespace carvelo {

StagingSyncHttpClient::StagingSyncHttpClient(std::shared_ptr<HttpClient> inner,
                                             std::shared_ptr<const ControlledStagingGate> gate,
                                             std::shared_ptr<AuthorizedWorkspace> workspace, bool bootstrapMode)
    : inner_(std::move(inner)),
      gate_(std::move(gate)),
      workspace_(std::move(workspace)),
      bootstrapMode_(bootstrapMode) {}

QFuture<HttpResponse> StagingSyncHttpClient::send(HttpRequest request) {
  QFuture<bool> permitted = bootstrapMode_ ? gate_->permitsBootstrapPage() : gate_->permitsCycle();
  // The chain holds its own shared pointers instead of `this`, so a request under way does not
  // need this object to stay alive.
  return andThen(permitted, [inner = inner_, workspace = workspace_, request = std::move(request)](bool granted) {
    if (!granted) throw StateError(QStringLiteral("Controlled staging authorization is unavailable."));
    return andThen(inner->send(request), [workspace](const HttpResponse& response) {
      // A 401 or 403 still reaches the caller as an ordinary response, but only once the discard
      // has finished.
      if (!refusesAuthorization(response.status)) return readyFuture(response);
      // On this thread, where the caller continues.
      return deliveredOn(nullptr, andThen(workspace->discardCachedGrant(), [response] { return response; }));
    });
  });
}

}  // namespace carvelo
