#pragma once

#include "core/support/errors.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

// What the sync monitoring panel reads of a workspace file's sync journal,
// as plain values.
namespace carvelo {

// The workspace has no shop or device id yet: no repository operation
// provisioned it.
class UninitializedLocalWorkspace : public StateError {
 public:
  UninitializedLocalWorkspace() : StateError(QStringLiteral("The local workspace is not provisioned yet.")) {}
};

// One outbox row with its journal row.
struct LocalOperationSummary {
  QString operationId;
  std::int64_t localSequence = 0;
  QString state;
  std::optional<QString> lastError;
  QString type;
  QString createdAt;
};

// One conflict row, every column.
struct ConflictSummary {
  QString id;
  QString operationId;
  QString code;
  QString details;
  QString status;
  QString createdAt;
};

struct LocalSyncStatus {
  QString shopId;
  QString deviceId;
  // Outbox rows per state, only the states that occur.
  QList<std::pair<QString, std::int64_t>> outboxCounts;
  // At most 25, highest local sequence first.
  QList<LocalOperationSummary> recentOperations;
  // At most 25, newest first, equal times by id.
  QList<ConflictSummary> conflicts;
  std::optional<QString> lastSuccessfulSync;
  // "building", "ready" or "failed"; none before any bootstrap.
  std::optional<QString> bootstrapStatus;
};

}  // namespace carvelo
