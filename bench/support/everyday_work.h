#pragma once

#include "core/support/json.h"
#include "core/support/write_work.h"
#include "data/local/local_database.h"
#include "data/local/workspace_write_transaction.h"
#include "support/large_snapshot.h"

#include <functional>
#include <optional>
#include <vector>

namespace carvelo::bench {

// The work of one everyday command and the sync context it journalled.
struct CommandWork {
  int step = 0;
  WriteWork work;
  std::optional<Json> syncContext;
};

// The generated shop stored in a fresh workspace (`prepare` then adds what
// else the file holds), loaded as by a program just started, then `rounds`
// rounds of the everyday commands written with `options` as the owner;
// `written` sees the file and the step (1-based) after each write.
void writeEverydayCommands(SnapshotScale scale, int rounds, WorkspaceWriteOptions options,
                           const std::function<void(LocalDatabase&, const DashboardSnapshot&)>& prepare,
                           const std::function<void(const QString& path, int step)>& written);

// One round of the everyday commands as above, each counted on its own.
std::vector<CommandWork> everydayWork(
    SnapshotScale scale, WorkspaceWriteOptions options = {},
    const std::function<void(LocalDatabase&, const DashboardSnapshot&)>& prepare = {});

}  // namespace carvelo::bench
