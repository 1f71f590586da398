#pragma once

#include "data/ledger_replica_registry.h"
#include "ledger_wire/identity_lookup.h"

namespace carvelo {

// A replica registry as the wire library's normalisation reads it.
class ReplicaIdentityLookup : public wire::LedgerIdentityLookup {
 public:
  // The registry is not owned and must outlive the lookup.
  explicit ReplicaIdentityLookup(LedgerReplicaRegistry& registry) : registry_(registry) {}

  QString local(QStringView collection, const QString& globalId) const override {
    return registry_.local(collection.toString(), globalId);
  }
  std::optional<std::int64_t> ordinal(QStringView collection, const QString& globalId) const override {
    const std::optional<SyncEntity> row = registry_.byGlobal(collection.toString(), globalId);
    return row ? row->ordinal : std::nullopt;
  }

 private:
  LedgerReplicaRegistry& registry_;
};

}  // namespace carvelo
