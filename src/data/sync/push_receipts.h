#pragma once

#include "core/support/date_time.h"
#include "core/support/json.h"
#include "data/sync/sync_time.h"
#include "data/sync/wire_part.h"

#include <QString>

#include <chrono>
#include <exception>
#include <vector>

namespace carvelo {

class LocalDatabase;
class SyncLease;

// The service's verdicts on this device's wire parts: from a push's
// acknowledgment, from the journal's echo of them, or, when a push failed,
// the retries it schedules.
class PushReceipts {
 public:
  static constexpr int kMaxEffects = 100;

  PushReceipts(QString deviceId, const SyncLease& lease, SyncClock clock)
      : deviceId_(std::move(deviceId)), lease_(lease), clock_(std::move(clock)) {}

  // Records one result per pushed part, in order, and moves the journal
  // operations whose parts are all settled; with `ownsTransaction` in a
  // transaction of its own, else inside the caller's. A result must match
  // its request, and a part acknowledged before must get the same receipt
  // again (FormatError with the sentence of what did not hold).
  void acknowledge(LocalDatabase& database, const Json& acknowledgment, const std::vector<WirePart>& parts,
                   bool ownsTransaction = true) const;

  // For each pushed part still pending: one retry more, 2^n s later (900 s
  // from the ninth on), noting why the push failed.
  void scheduleRetry(LocalDatabase& database, const std::vector<WirePart>& parts, std::exception_ptr failure) const;

  // Inside an inbox page: when the journal entry is one of this device's
  // parts, records the verdict the journal carries as that part's receipt.
  void observeOwnReceipt(LocalDatabase& database, const Json& entry) const;

  // "HTTP_<status>" for a refused request, else "NETWORK_OR_PROTOCOL_ERROR".
  static QString retryCode(std::exception_ptr failure);
  static std::chrono::seconds retryDelay(std::int64_t attempt);
  // Two receipts of one part agree on what the service decided: identity,
  // cursor, status and conflict code, and, for a financial commit, its
  // effects, acceptance and review flag; an absent member equals null and
  // any further member is not compared.
  static bool sameReceipt(const Json& a, const Json& b);

 private:
  void record(LocalDatabase& database, const WirePart& part, const Json& result) const;

  QString deviceId_;
  const SyncLease& lease_;
  SyncClock clock_;
};

}  // namespace carvelo
