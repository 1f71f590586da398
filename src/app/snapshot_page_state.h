#pragma once

#include "app/async_value.h"
#include "core/records/dashboard_snapshot.h"

namespace carvelo {

// What a read-only page over the dashboard snapshot shows. A reload that
// someone asked for (a retry, the refresh after a write) keeps what is on
// screen, figures or failure, until it ends; the first load and a reload
// because the ledger revision changed show the loading state.
struct SnapshotPageState {
  enum class Kind { loading, failed, loaded };
  Kind kind = Kind::loading;
  SnapshotPtr snapshot;  // the snapshot shown while loaded

  friend bool operator==(const SnapshotPageState&, const SnapshotPageState&) = default;
};

SnapshotPageState snapshotPageState(const AsyncValue<SnapshotPtr>& state);

}  // namespace carvelo
