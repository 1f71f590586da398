#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/support/date_time.h"
#include "data/local/local_database.h"
#include "data/local/local_workspace.h"
#include "support/large_snapshot.h"

#include <QString>

#include <functional>

namespace carvelo::bench {

// 06:00 UTC of the generated business day: that day in Kathmandu.
DateTime benchNow();

// The path of the kept file `name` in the temporary folder (a path of its own
// stays as it is). The name carries the schema version, so that builds of
// another version, which share the folder, neither migrate nor refuse it.
QString keptBenchFile(const QString& name);

// The workspace database file `name` in the temporary folder, holding the
// snapshot `build` makes (`prepare` then adds what else the file holds).
// It is stored once and kept between runs (storing a large shop takes a
// while), so `build` runs only for a new file.
QString storedWorkspace(const QString& name, const LocalWorkspace& workspace, const std::function<SnapshotPtr()>& build,
                        const std::function<void(LocalDatabase&, const DashboardSnapshot&)>& prepare = {});

// The shop and actor of every stored benchmark workspace.
LocalWorkspace benchWorkspace();

// The workspace file holding the generated shop of one size, stored once.
QString storedShop(SnapshotScale scale);

}  // namespace carvelo::bench
