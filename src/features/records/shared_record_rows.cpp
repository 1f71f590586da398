#include "features/records/shared_record_rows.h"

#include "app/async_source.h"
#include "app/state_source.h"

#include <QObject>

namespace carvelo {
namespace {

const QString kKeptRecordRowsName = QStringLiteral("kept-record-rows");

// Lives and dies with the dashboard source it follows.
class KeptRecordRows : public QObject {
 public:
  explicit KeptRecordRows(AsyncSource<SnapshotPtr>& dashboard) : QObject(&dashboard) {
    setObjectName(kKeptRecordRowsName);
    connect(&dashboard, &StateSource::changed, this, [this, &dashboard] {
      const AsyncValue<SnapshotPtr>& state = dashboard.current();
      if (state.value && *state.value) cache.keepOnly(*state.value);
    });
  }

  RecordRowsCache cache;
};

}  // namespace

RecordRowsCache& sharedRecordRows(AsyncSource<SnapshotPtr>& dashboard) {
  auto* kept =
      dynamic_cast<KeptRecordRows*>(dashboard.findChild<QObject*>(kKeptRecordRowsName, Qt::FindDirectChildrenOnly));
  if (!kept) kept = new KeptRecordRows(dashboard);
  return kept->cache;
}

}  // namespace carvelo
