#pragma once

#include <optional>
#include <utility>

namespace carvelo {

// Each field whose change is given takes it, moved out of the change:
// takeChanges(data.sales, changes.sales, data.batches, changes.batches).
template <typename Field, typename... Rest>
void takeChanges(Field& field, std::optional<Field>& change, Rest&... rest) {
  if (change) field = std::move(*change);
  if constexpr (sizeof...(Rest) > 0) takeChanges(rest...);
}

}  // namespace carvelo
