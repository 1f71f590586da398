/*
 * Checks how snapshotPageState turns an asynchronous snapshot value into a page that is loading,
 * loaded or failed. Each row sets the loading flag, its cause, and whether a value or an error is
 * present, then names the kind expected.
 */
#include "app/snapshot_page_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace carvelo {
namespace snapshot_page_state_test {

using Kind = SnapshotPageState::Kind;

TEST(SnapshotPageState, RequestedReloadsKeepWhatIsShown) {
  const SnapshotPtr last = DashboardSnapshot::create({});
  const std::exception_ptr failure = std::make_exception_ptr(std::runtime_error("offline"));
  struct Case {
    const char* name;
    bool loading;
    LoadCause cause;
    bool hasValue;
    bool failed;
    Kind kind;
  };
  // While loading, the cause decides: an invalidated value keeps its figures or its failure on
  // screen, and a changed dependency drops to loading although a value is still there. Once
  // loading has ended, an error outranks a value.
  for (const Case& c : {Case{"first load", true, LoadCause::first, false, false, Kind::loading},
                        Case{"loaded", false, LoadCause::first, true, false, Kind::loaded},
                        Case{"failed", false, LoadCause::first, false, true, Kind::failed},
                        Case{"failed after data", false, LoadCause::invalidated, true, true, Kind::failed},
                        Case{"retry keeps the figures", true, LoadCause::invalidated, true, false, Kind::loaded},
                        Case{"retry keeps the failure", true, LoadCause::invalidated, true, true, Kind::failed},
                        Case{"revision change shows loading", true, LoadCause::dependency, true, false, Kind::loading},
                        Case{"retry before any data", true, LoadCause::invalidated, false, false, Kind::loading}}) {
    AsyncValue<SnapshotPtr> value;
    value.loading = c.loading;
    value.cause = c.cause;
    if (c.hasValue) value.value = last;
    if (c.failed) value.error = failure;
    const SnapshotPageState state = snapshotPageState(value);
    EXPECT_EQ(state.kind, c.kind) << c.name;
    // The snapshot is handed out in the loaded state alone: "failed after data" holds a value, yet
    // its page state must carry null.
    EXPECT_EQ(state.snapshot, c.kind == Kind::loaded ? last : nullptr) << c.name;
  }
}

}  // namespace snapshot_page_state_test
}  // namespace carvelo
