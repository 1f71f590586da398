#pragma once

#include "core/records/dashboard_snapshot.h"
#include "ledger_wire/identity_lookup.h"
#include "service/store/ledger_store.h"

#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace carvelo::service {

// A working set in local form: the snapshot the engine runs on, with the local ids a device gives the same
// records (derived from their global ids; receipts and opening balances by their order of the shop's
// positions, expenses at their service index). A batch's stock history outside the set is carried by one adjustment
// movement, so that its quantity reconciles with the movements the set holds.
class WorkingSnapshot : public wire::LedgerIdentityLookup {
 public:
  // The stored wire texts must be valid records; FormatError or StateError otherwise.
  WorkingSnapshot(const std::vector<StoredLedgerRecord>& records, const QString& referenceDay);

  const SnapshotPtr& snapshot() const { return snapshot_; }

  QString local(QStringView collection, const QString& globalId) const override;
  std::optional<std::int64_t> ordinal(QStringView collection, const QString& globalId) const override;

  // The held record of a wire collection with this local id, or null.
  const StoredLedgerRecord* heldByLocal(QStringView collection, const QString& localId) const;
  // A held record in local form (local collection name, local id), or nothing.
  std::optional<Json> localRecord(QStringView localCollection, const QString& localId) const;

 private:
  std::map<std::pair<QString, QString>, std::int64_t> ordinals_;              // (collection, global id)
  std::map<std::pair<QString, QString>, const StoredLedgerRecord*> byLocal_;  // (collection, local id)
  std::map<std::pair<QString, QString>, Json> localRecords_;                  // (local collection, local id)
  SnapshotPtr snapshot_;
};

}  // namespace carvelo::service
