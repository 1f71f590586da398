/*
 * Keeps built record rows in a cache that is a QObject child of the dashboard source, and trims it
 * when the source signals a change.
 */
#include "features/records/shared_record_rows.h"

#include "app/async_source.h"
#include "app/owned_child.h"
#include "app/state_source.h"

#include <QObject>

namespace carvelo {
namespace {

const QString kKeptRecordRowsName = QStringLiteral("kept-record-rows");

// Lives and dies with the dashboard source it follows.
class KeptRecordRows : public QObject {
 public:
  explicit KeptRecordRows(AsyncSource<SnapshotPtr>& dashboard) : QObject(&dashboard) {
    connect(&dashboard, &StateSource::changed, this, [this, &dashboard] {
      const AsyncValue<SnapshotPtr>& state = dashboard.current();
      // A state without a value, or with a null snapshot, leaves the cache as it was; only a real
      // snapshot drops the rows of others.
      if (state.value && *state.value) cache.keepOnly(*state.value);
    });
  }

  RecordRowsCache cache;
};

}  // namespace

RecordRowsCache& sharedRecordRows(AsyncSource<SnapshotPtr>& dashboard) {
  return ownedChild<KeptRecordRows>(dashboard, kKeptRecordRowsName,
                                    [&dashboard] { return new KeptRecordRows(dashboard); })
      .cache;
}

}  // namespace carvelo
