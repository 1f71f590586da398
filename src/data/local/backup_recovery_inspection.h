#pragma once

#include "data/workspace_backups.h"

#include <QString>

namespace carvelo {

// Checks a recovered database file, opened read-only as untrusted, and
// summarises it: schema 1 to the current one, a clean quick check and foreign-key check,
// the workspace tables, and well-formed metadata and outbox states.
// StateError when any requirement fails.
RecoverySummary inspectRecoveryDatabase(const QString& path);

}  // namespace carvelo
