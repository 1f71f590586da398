#pragma once

#include "core/support/json.h"

#include <random>
#include <string>

namespace carvelo::testing {

// Turns one to three fields of a sound "ledger.commit.v2" payload into what a faulty or hostile device might
// send: impossible dates and times, offsets, blank, long or control-character texts, fractions, numbers past
// every bound, other types, missing members. Seeded by the caller, so a failure repeats.
class OperationMutator {
 public:
  explicit OperationMutator(std::mt19937& random) : random_(random) {}

  // The payload mutated; `changes` says what was done, a line a change, for a failure's message.
  Json mutated(Json payload, std::string& changes);

 private:
  void mutateOnce(Json& payload, std::string& changes);
  Json edgeValue(const Json& was);
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::mt19937& random_;
};

}  // namespace carvelo::testing
