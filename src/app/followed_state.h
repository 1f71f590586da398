#pragma once

#include "app/async_value.h"

#include <optional>

namespace carvelo {

// What a screen that keeps its last body across reloads makes of a source's
// state: a newer value to show, a failure, or a load to wait for. A reload
// someone asked for keeps the body (and any draft in it); a first load, or
// one a changed dependency started, is waited for.
template <typename T>
struct FollowedState {
  std::optional<T> fresh;  // a value other than the shown one
  bool failed = false;
  bool waiting = false;
};

// `shown` is the value on screen; a false one means nothing is shown yet.
template <typename T>
FollowedState<T> followState(const AsyncValue<T>& state, const T& shown) {
  FollowedState<T> followed;
  followed.failed = state.hasError();
  followed.waiting = !followed.failed && state.loading && (!shown || state.cause == LoadCause::dependency);
  if (state.hasData() && state.value && *state.value && *state.value != shown) followed.fresh = *state.value;
  return followed;
}

}  // namespace carvelo
