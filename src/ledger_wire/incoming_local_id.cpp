/*
 * Maps a global id to a local one by collection, without any lookup, so equal input gives equal
 * ids.
 */
#include "ledger_wire/incoming_local_id.h"

#include "ledger_wire/collections.h"

namespace carvelo::wire {

QString incomingLocalId(QStringView collection, const QString& globalId) {
  if (collection == kBatches) return QStringLiteral("batch:") + globalId;
  if (collection == kMedicines) return QStringLiteral("medicine:") + globalId;
  if (collection == kPreferences) return kShopRecordId.toString();
  // Delegates to sales so both ids stay equal.
  if (collection == kReminders) return incomingLocalId(kSales, globalId);
  return globalId;
}

}  // namespace carvelo::wire
