/*
 * Maps an async snapshot to a page state; the order of the tests decides when several hold.
 */
#include "app/snapshot_page_state.h"

namespace carvelo {

SnapshotPageState snapshotPageState(const AsyncValue<SnapshotPtr>& state) {
  using Kind = SnapshotPageState::Kind;
  if (state.loading && state.cause != LoadCause::invalidated) return {Kind::loading, nullptr};
  if (state.error) return {Kind::failed, nullptr};
  // A value that holds a null snapshot falls through to loading.
  if (state.value && *state.value) return {Kind::loaded, *state.value};
  return {Kind::loading, nullptr};
}

}  // namespace carvelo
