#include "ledger_agreement/operation_mutations.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace carvelo::testing {
namespace operation_mutations {

// Every place below the payload's top, objects and arrays included.
void collectPlaces(const Json& value, const Json::json_pointer& at, std::vector<Json::json_pointer>& places) {
  if (!at.empty()) places.push_back(at);
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) collectPlaces(member, at / name, places);
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) collectPlaces(value[i], at / i, places);
  }
}

// Texts a device's checks must tell from sound ones: calendar and clock edges, spaces, sizes, control and
// separator characters, look-alikes of numbers and of nothing.
const std::vector<Json>& edgeTexts() {
  static const std::vector<Json> texts = {
      "",
      "   ",
      std::string(600, 'x'),
      std::string(101, 'y'),
      " padded ",
      "line\nbreak",
      std::string("nul\0inside", 10),
      "\u0001",
      "\u2028",
      "\u00dcn\u00efc\u00f8d\u00e9 \u2713",
      "2026-02-30",
      "2026-13-45",
      "2025-12-16",
      "2026-12-16T01:45:00+05:45",
      "2026-13-45T99:00:00Z",
      "2026-12-16T04:00:00Z",
      "2026-12-16T04:00:00.0000001Z",
      "00000000-0000-0000-0000-000000000000",
      "0",
      "-1",
      "null",
  };
  return texts;
}

const std::vector<Json>& edgeNumbers() {
  static const std::vector<Json> numbers = {
      0,
      -1,
      1,
      1.5,
      100000000000000000.0,
      std::int64_t{9007199254740993},
      std::numeric_limits<std::int64_t>::max(),
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
  };
  return numbers;
}

}  // namespace operation_mutations

using namespace operation_mutations;

Json OperationMutator::mutated(Json payload, std::string& changes) {
  const int count = pick(1, 3);
  for (int i = 0; i < count; ++i) mutateOnce(payload, changes);
  return payload;
}

void OperationMutator::mutateOnce(Json& payload, std::string& changes) {
  std::vector<Json::json_pointer> places;
  collectPlaces(payload, Json::json_pointer(), places);
  if (places.empty()) return;
  // The times and dates every entry carries are drawn as often as all else together.
  Json::json_pointer at = places[pick(0, static_cast<int>(places.size()) - 1)];
  if (pick(0, 3) == 0) at = Json::json_pointer(pick(0, 1) == 0 ? "/occurredAt" : "/businessDate");
  if (!payload.contains(at)) return;
  const Json::json_pointer parent = at.parent_pointer();
  if (pick(0, 7) == 0 && payload[parent].is_object()) {
    changes += "removed " + at.to_string() + "\n";
    payload[parent].erase(at.back());
    return;
  }
  Json value = edgeValue(payload[at]);
  changes += at.to_string() + " = " + value.dump() + "\n";
  payload[at] = std::move(value);
}

Json OperationMutator::edgeValue(const Json& was) {
  switch (pick(0, 9)) {
    case 0:
      return nullptr;
    case 1:
      return pick(0, 1) == 0 ? Json::object() : Json::array();
    case 2:
      return pick(0, 1) == 0;
    case 3:
    case 4:
      return edgeNumbers()[pick(0, static_cast<int>(edgeNumbers().size()) - 1)];
    default:
      // Mostly a value of the field's own kind.
      if (was.is_number()) return edgeNumbers()[pick(0, static_cast<int>(edgeNumbers().size()) - 1)];
      return edgeTexts()[pick(0, static_cast<int>(edgeTexts().size()) - 1)];
  }
}

}  // namespace carvelo::testing
