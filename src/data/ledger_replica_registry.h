#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/support/json.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

class LocalDatabase;

// The local/global identity registry of one workspace database, used inside
// the caller's open transaction and on its connection.
class LedgerReplicaRegistry {
 public:
  virtual ~LedgerReplicaRegistry() = default;

  // The sync context of one write, registering the identities it needs; nothing
  // when the workspace has no "empty-v2" sync baseline or a record of `before`
  // is unknown to the registry. Writes only sync_entity rows; failures reach
  // the caller.
  virtual std::optional<Json> capture(const DashboardSnapshot& before, const DashboardSnapshot& after,
                                      const QString& commandType, const Json& payload) = 0;
};

// Makes the registry of the caller's open database. A workspace without sync
// has none, and then no write captures a sync context.
using ReplicaRegistryFactory = std::function<std::unique_ptr<LedgerReplicaRegistry>(LocalDatabase& database)>;

}  // namespace carvelo
