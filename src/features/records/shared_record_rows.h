#pragma once

#include "core/records/dashboard_snapshot.h"
#include "features/records/record_rows.h"

namespace carvelo {

template <typename T>
class AsyncSource;

// The record views built over the dashboard's snapshot, for every records
// page of its scope: a page opened again takes the rows already built
// instead of going through the history again. They go once the dashboard
// holds another snapshot. For the UI thread only.
RecordRowsCache& sharedRecordRows(AsyncSource<SnapshotPtr>& dashboard);

}  // namespace carvelo
