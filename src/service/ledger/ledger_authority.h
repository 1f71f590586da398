#pragma once

#include "core/support/json.h"
#include "ledger_wire/ledger_effect.h"
#include "service/store/pg_connection.h"

#include <optional>
#include <string>
#include <vector>

namespace carvelo::service {

// What the service knows of one pushed commit when it decides it.
struct CommitContext {
  std::string shopId;
  std::string uid;
  std::string role;
  std::string deviceId;
  std::string timezone;                     // the shop's
  std::string acceptedBusinessDate;         // "YYYY-MM-DD" in the shop's time zone
  std::vector<std::string> offlineActions;  // the command types devices may project themselves
};

// The authority's verdict: accepted with the records the command wrote (in canonical wire form, each at its
// new version), or a conflict code.
struct LedgerDecision {
  std::optional<std::string> conflictCode;
  std::vector<wire::LedgerEffect> effects;

  static LedgerDecision conflict(std::string code) { return {std::move(code), {}}; }
};

// Decides one "ledger.commit.v2" command whose shape, role and expected versions have passed, on the shop's
// current records, inside the push's transaction with the shop locked. It writes nothing itself but the
// shop's counters it draws from (invoice serials, expense indexes); the push writes the effects.
class LedgerAuthority {
 public:
  virtual ~LedgerAuthority() = default;
  virtual LedgerDecision decide(pg::Connection& c, const CommitContext& context, const Json& payload) const = 0;
};

}  // namespace carvelo::service
