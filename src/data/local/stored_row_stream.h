#pragma once

#include "data/local/sqlite.h"

#include <functional>
#include <string_view>
#include <vector>

namespace carvelo {

// One record table and the snapshot list it holds.
struct StoredTable {
  const char* collection;
  const char* table;
};

// Reads the bodies of record tables and the entries of ledger maps on a
// worker thread, in list order, while the caller decodes what came before:
// reading the file and decoding the records overlap. The connection is
// used by the worker alone until the call returns.
//
// `inStoredOrder` reads each table as stored and raises
// `StoredRowsOutOfOrder` on meeting a row that breaks list order (ordinal,
// then id, a missing ordinal first); otherwise every table is sorted.
class StoredRowStream {
 public:
  struct OutOfOrder {};

  using RecordSink = std::function<void(const char* collection, std::string_view body)>;
  using EntrySink = std::function<void(const char* map, std::string_view key, std::string_view value)>;

  // Tables in `before`, then the maps, then tables in `after`: the order in
  // which a snapshot document is read.
  static void read(sqlite::Connection& connection, const std::vector<StoredTable>& before,
                   const std::vector<const char*>& maps, const std::vector<StoredTable>& after, bool inStoredOrder,
                   const RecordSink& record, const EntrySink& entry);
};

}  // namespace carvelo
