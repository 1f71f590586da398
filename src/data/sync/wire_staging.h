#pragma once

#include "core/support/date_time.h"
#include "data/sync/sync_time.h"
#include "data/sync/wire_part.h"

#include <QString>

#include <cstddef>
#include <vector>

namespace carvelo {

class LedgerV2Translator;
class LocalDatabase;
class SyncLease;

// Turning journalled operations into immutable wire parts, and choosing
// the parts one push carries.
class WireStaging {
 public:
  // Journal operations staged in one cycle, a bound of the cycle's work
  // apart from the push's own (ledger_wire/push_contract.h).
  static constexpr int kStagedPerCycle = 25;
  static constexpr int kMaxParts = 100;

  WireStaging(QString deviceId, const SyncLease& lease, SyncClock clock)
      : deviceId_(std::move(deviceId)), lease_(lease), clock_(std::move(clock)) {}

  // Stages up to 25 blocked operations in journal order, each in a
  // transaction of its own. Answers true when it stopped at an operation
  // the translator refused (which stays blocked with the refusal noted);
  // any other failure rolls that operation back and is raised.
  bool stage(LocalDatabase& database, const LedgerV2Translator& translator) const;

  // The pending parts the next push carries, in sequence order: none while
  // the first one waits for its retry; at most as many as a push may carry,
  // up to the first that waits or that would take the push body past its
  // bound.
  std::vector<WirePart> ready(LocalDatabase& database) const;

 private:
  // The UTF-8 size of a push body of this device with these operation texts.
  std::size_t pushBodyBytes(const Json& operations) const;
  void stageOne(LocalDatabase& database, const LedgerV2Translator& translator, const QString& operationId,
                const std::string& payload) const;

  QString deviceId_;
  const SyncLease& lease_;
  SyncClock clock_;
};

}  // namespace carvelo
