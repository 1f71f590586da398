#pragma once

#include "data/sync/staging_sync_check.h"

#include <QFuture>

#include <functional>
#include <memory>

namespace carvelo {

struct StagingGateDefinition;

// The readiness gate in front of the hosted sync API: nothing reaches the
// service unless every check passes at that moment. The session fixes the
// checks when it composes the gate; an absent check counts as failed.
// Call it on one thread with an event loop (the UI thread); its answers
// complete there. It keeps no state between evaluations.
class ControlledStagingGate {
 public:
  // `current`: the composing session is still on the same identity, in the
  // foreground and holding the same authorized workspace. `consent`: the
  // hosted-sync consent is given.
  ControlledStagingGate(SyncActivation activation, std::function<bool()> current, std::function<bool()> consent,
                        StagingCheckOperations checks);

  // Whether a sync cycle may talk to the service now. A failing check
  // refuses, or with `propagateErrors` fails the answer with its failure.
  QFuture<bool> permitsCycle(bool propagateErrors = false) const;
  // Whether one bootstrap page may be fetched now: every check but
  // bootstrapReady.
  QFuture<bool> permitsBootstrapPage() const;
  // Every check on its own, all asked at once, for the screens that show
  // what is missing and before each bootstrap run;
  // everything is false when the session is no longer current at the end.
  QFuture<StagingInspection> inspect() const;

  SyncActivation activation() const { return activation_; }

 private:
  SyncActivation activation_;
  std::shared_ptr<const StagingGateDefinition> definition_;
};

}  // namespace carvelo
