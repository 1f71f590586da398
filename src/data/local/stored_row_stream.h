#pragma once

#include "data/local/sqlite.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace carvelo {

// One record table and the snapshot list it holds, or one ledger map. A
// part in a lane other than 0 is decoded on a thread of its own.
//
// A long table may be read in parts, by ranges of rowid [fromRowid,
// toRowid), each in a lane of its own: the first part from the table's
// start, the others continuing the list. Read as stored, the rows of such
// a list must hold the ordinals 0, 1, 2... in turn (as the program stores
// them), else `OutOfOrder`; each continuing part starts at its first
// row's ordinal, which the position sink hears before its records.
struct StoredTable {
  const char* collection;
  const char* table;
  int lane = 0;
  std::optional<std::int64_t> fromRowid;
  std::optional<std::int64_t> toRowid;
};
struct StoredMap {
  const char* name;
  int lane = 0;
};

// Reads the bodies of record tables and the entries of ledger maps on
// worker threads while the caller decodes what came before: reading the
// file and decoding the records overlap. Each lane gets its parts in list
// order; lane L is read from connection L modulo their number, by a worker
// of that connection's own, which feeds its lanes side by side, so a lane
// never waits for the parts of another. The connections must all see the
// same state of the file. When sinks fail, the failure raised is the one
// met first in list order, as if everything had been decoded in turn. Each
// connection is used by its worker alone until the call returns.
//
// `inStoredOrder` reads each table as stored and raises
// `StoredRowsOutOfOrder` on meeting a row that breaks list order (ordinal,
// then id, a missing ordinal first); otherwise every table is sorted.
class StoredRowStream {
 public:
  struct OutOfOrder {};

  using RecordSink = std::function<void(int lane, const char* collection, std::string_view body)>;
  using EntrySink = std::function<void(int lane, const char* map, std::string_view key, std::string_view value)>;
  using PositionSink = std::function<void(int lane, const char* collection, std::int64_t position)>;
  using LaneEnd = std::function<void(int lane)>;

  // Tables in `before`, then the maps, then tables in `after`: the order in
  // which a snapshot document is read. When `after` is not empty,
  // `startAfter` runs on the calling thread once lane 0 is done with
  // `before` and the maps, and before any record of `after` goes to lane 0;
  // other lanes do not wait for it. `laneEnd` runs on each lane's thread
  // once the lane has had its last record; a failure there comes after
  // every record's.
  static void read(const std::vector<sqlite::Connection*>& connections, const std::vector<StoredTable>& before,
                   const std::vector<StoredMap>& maps, const std::vector<StoredTable>& after, bool inStoredOrder,
                   const RecordSink& record, const EntrySink& entry, const std::function<void()>& startAfter,
                   const PositionSink& position = {}, const LaneEnd& laneEnd = {});
};

}  // namespace carvelo
