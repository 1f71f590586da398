#pragma once

#include "core/records/dashboard_snapshot.h"

#include <QSet>
#include <QString>

#include <utility>
#include <vector>

namespace carvelo {

class LocalDatabase;

// The record rows (by table and id) and ledger-map entries (by kind and key)
// that one transaction wrote, each named once, in the order first written.
class WrittenRows {
 public:
  using Key = std::pair<QString, QString>;

  void noteRecord(const QString& table, const QString& id) { note(records_, table, id); }
  void noteMapEntry(const QString& kind, const QString& key) { note(mapEntries_, kind, key); }
  const std::vector<Key>& records() const { return records_; }
  const std::vector<Key>& mapEntries() const { return mapEntries_; }
  bool isEmpty() const { return records_.empty() && mapEntries_.empty(); }
  void clear();

 private:
  void note(std::vector<Key>& keys, const QString& first, const QString& second);

  std::vector<Key> records_;
  std::vector<Key> mapEntries_;
  QSet<QString> seen_;
};

// `base`, the stored snapshot from before the transaction, with the rows it
// wrote read back through the strict record reader: the snapshot a full
// read would give now. Null when the rows cannot be placed the way a full
// read places them (repeated ids, a new row whose ordinal does not continue
// its list); the caller then reads every row. Refusals of the reader pass on.
SnapshotPtr spliceWrittenRows(LocalDatabase& database, const DashboardSnapshot& base, const WrittenRows& rows);

}  // namespace carvelo
