#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace carvelo {

// Row counts by state, in the order the database returned the groups.
using RecoveryStateCounts = std::vector<std::pair<QString, std::int64_t>>;

// What a recovered database holds, shown before the user keeps it.
struct RecoverySummary {
  int schemaVersion = 0;
  std::optional<QString> shopId;
  std::optional<QString> deviceId;
  RecoveryStateCounts outboxCounts;
  // Empty when the database has no wire outbox.
  RecoveryStateCounts wireOutboxCounts;

  // Local operations the hosted service has not accepted.
  std::int64_t unsynced() const;
};

// Checks a recovered database file, opened read-only as untrusted, and
// summarises it: schema 1 to 9, a clean quick check and foreign-key check,
// the workspace tables, and well-formed metadata and outbox states.
// StateError when any requirement fails.
RecoverySummary inspectRecoveryDatabase(const QString& path);

}  // namespace carvelo
