#pragma once

#include "core/models/dashboard_snapshot.h"
#include "core/models/date_time.h"
#include "data/local/local_workspace.h"

#include <QString>

#include <functional>

namespace carvelo::bench {

// 06:00 UTC of the generated business day: that day in Kathmandu.
DateTime benchNow();

// The workspace database file `name` in the temporary folder, holding the
// snapshot `build` makes. It is stored once and kept between runs (storing
// a large shop takes a while), so `build` runs only for a new file.
QString storedWorkspace(const QString& name, const LocalWorkspace& workspace,
                        const std::function<SnapshotPtr()>& build);

}  // namespace carvelo::bench
