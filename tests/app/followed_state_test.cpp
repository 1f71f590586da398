#include "app/followed_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace carvelo {
namespace followed_state_test {

using Value = std::shared_ptr<const int>;

TEST(FollowedState, KeepsTheBodyThroughReloadsSomeoneAskedFor) {
  const Value shown = std::make_shared<const int>(1);
  const Value newer = std::make_shared<const int>(2);
  const auto stateOf = [](bool loading, std::optional<Value> value, LoadCause cause, bool failed = false) {
    AsyncValue<Value> state;
    state.loading = loading;
    state.value = std::move(value);
    state.cause = cause;
    if (failed) state.error = std::make_exception_ptr(std::runtime_error("gone"));
    return state;
  };
  const struct {
    const char* name;
    AsyncValue<Value> state;
    Value shown;
    bool fresh, failed, waiting;
  } cases[] = {
      {"first load", stateOf(true, std::nullopt, LoadCause::first), nullptr, false, false, true},
      {"loaded", stateOf(false, newer, LoadCause::first), nullptr, true, false, false},
      {"asked-for reload", stateOf(true, shown, LoadCause::invalidated), shown, false, false, false},
      {"dependency reload", stateOf(true, shown, LoadCause::dependency), shown, false, false, true},
      {"same value again", stateOf(false, shown, LoadCause::invalidated), shown, false, false, false},
      {"newer value", stateOf(false, newer, LoadCause::invalidated), shown, true, false, false},
      {"failed", stateOf(false, shown, LoadCause::invalidated, true), shown, false, true, false},
  };
  for (const auto& row : cases) {
    const FollowedState<Value> followed = followState(row.state, row.shown);
    EXPECT_EQ(followed.fresh.has_value(), row.fresh) << row.name;
    EXPECT_EQ(followed.failed, row.failed) << row.name;
    EXPECT_EQ(followed.waiting, row.waiting) << row.name;
  }
}

}  // namespace followed_state_test
}  // namespace carvelo
