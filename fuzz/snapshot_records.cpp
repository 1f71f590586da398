/*
 * Drives the snapshot record reader with one arbitrary record or map entry and then finishes the
 * snapshot. The order and sizes of the two name tables decide what a corpus file's first byte
 * selects, so changing either table changes what existing inputs exercise.
 */
#include "fuzz_target.h"

#include "core/codec/demo_data_exceptions.h"
#include "core/support/errors.h"
#include "data/snapshot_record_reader.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<const char*, 15> kCollections{
    "parties",  "payments",  "returns",  "reversals", "suppliers",     "medicines",      "batches",        "sales",
    "receipts", "purchases", "expenses", "saleLines", "purchaseLines", "stockMovements", "openingBalances"};
constexpr std::array<const char*, 5> kMaps{"saleCustomers", "expenseLabels", "settings", "reminderStatuses",
                                           "commands"};

}  // namespace

// Stored record bodies as a workspace holds them. The first byte picks the
// collection or ledger map; a map entry's key and value are split at the
// first zero byte.
CARVELO_FUZZ_TARGET(snapshot_records) {
  using namespace carvelo;
  if (size == 0) return 0;
  // The 20 choices are 0 to 14 for collections and 15 to 19 for maps: a first byte of 37 gives 17,
  // which is kMaps[2], "settings".
  const std::size_t pick = data[0] % (kCollections.size() + kMaps.size());
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    SnapshotRecordReader reader(DateTime::wallClock(2026, 8, 14));
    if (pick < kCollections.size()) {
      const char* collection = kCollections[pick];
      checkStoredRecord(collection, body, 0);
      reader.addRecord(collection, body);
    } else {
      const std::size_t split = body.find('\0');
      const std::string_view key = body.substr(0, split);
      // Without a zero byte the whole body is the key and the value is empty. The test is needed
      // because npos + 1 wraps to 0, which would pass the body as the value too.
      const std::string_view value = split == std::string_view::npos ? std::string_view() : body.substr(split + 1);
      reader.addMapEntry(kMaps[pick - kCollections.size()], key, value);
    }
    reader.finish();
  } catch (const InvalidDemoDataException&) {
  } catch (const CarveloError&) {
  }
  return 0;
}
