#pragma once

#include "data/sync/sqlite_replica_registry.h"
#include "ledger_wire/wire_records.h"

namespace carvelo {

class LocalDatabase;

// The replica as the wire form of its own operations reads it: global ids
// and expense indices from the registry, records and ledger-map entries as
// stored. On the caller's connection and inside the caller's transaction.
class ReplicaLedgerView : public wire::LocalLedgerView {
 public:
  // The database is not owned and must stay open while the view is used.
  explicit ReplicaLedgerView(LocalDatabase& database) : database_(database), registry_(database) {}

  QString globalId(QStringView collection, const QString& localId) const override;
  std::optional<std::int64_t> expenseIndex(const QString& localId) const override;
  std::optional<Json> storedRecord(QStringView collection, const QString& localId) const override;
  std::optional<QString> ledgerMapValue(QStringView kind, const QString& key) const override;
  StringMap settings() const override;

 private:
  LocalDatabase& database_;
  mutable SqliteReplicaRegistry registry_;
};

}  // namespace carvelo
