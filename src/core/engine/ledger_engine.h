#pragma once

#include <QString>

#include "core/records/commands.h"
#include "core/records/dashboard_snapshot.h"

namespace carvelo {

// Applies one ledger command to one snapshot and gives the next snapshot.
// Pure: nothing is changed in place. Each command is bound to its key by a
// fingerprint kept in the ledger's command map; a repeat of the same command
// gives back the very snapshot it was handed, and another command under a
// used key is refused. Every refusal is a BusinessValidationException under
// "ledger", raised before anything is built.
class LedgerEngine {
 public:
  explicit LedgerEngine(SnapshotPtr snapshot) : snapshot_(std::move(snapshot)) {}

  SnapshotPtr execute(const LedgerCommand& command) const;

  // The compact JSON text that binds a command to its key.
  static QString fingerprint(const LedgerCommand& command);

 private:
  SnapshotPtr snapshot_;
};

}  // namespace carvelo
