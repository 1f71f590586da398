#pragma once

#include "core/codec/snapshot_diff.h"
#include "core/records/dashboard_snapshot.h"
#include "core/support/date_time.h"
#include "core/support/json.h"

#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace carvelo {

class LocalDatabase;
namespace sqlite {
class Connection;
}

// Maps the whole business state to and from the record tables of one open
// workspace database. Both directions go through the strict snapshot
// document codec, so the tables hold exactly the records of the document,
// one row per record.
class SnapshotMapper {
 public:
  // One list of the snapshot document (or of its "ledger" object) and the
  // table that stores it. Records without an "id" are known by position.
  struct Collection {
    const char* name;
    const char* table;
  };

  // The metadata key of the revision token that every writing transaction
  // renews, so that a process knows when its decoded snapshot is stale.
  static constexpr const char* kRevisionKey = "revision";

  // In storage order: every referenced row comes before the rows that
  // reference it.
  static const std::array<Collection, 11>& documentCollections();
  static const std::array<Collection, 4>& ledgerCollections();
  // The ledger maps, each stored in ledger_map under its name as kind.
  static const std::array<const char*, 5>& ledgerMaps();

  // The database is not owned: the caller opens and closes it.
  explicit SnapshotMapper(LocalDatabase& database) : database_(database) {}

  // The record's "id", else "<table>:<position>". ArgumentError "Unknown
  // record collection." for a name that is no record collection.
  static QString recordId(const QString& collection, const Json& record, qsizetype position);

  // Every stored record and ledger map entry, decoded by the strict codec,
  // as of `day`. `assembled` as SnapshotRecordReader::finish takes it. The
  // longest lists are read on the connections `beside` the database's own,
  // when given, which must see the state its transaction sees; each of
  // them in two halves decoded side by side.
  SnapshotPtr read(const DateTime& day, const std::function<void(const SnapshotPtr&)>& assembled = {},
                   const std::vector<sqlite::Connection*>& beside = {}) const;

  // Stores every record and map entry of the snapshot. Unchanged records are
  // not rewritten and nothing is deleted. StateError "Party identity cannot
  // change ledger kind." when a party id recorded as one kind comes as the
  // other.
  void write(const DashboardSnapshot& snapshot) const;
  // Stores only what one write changed (and the ledger kind of the parties
  // it touched), so rows it did not change are never rewritten, whatever
  // form they were stored in.
  void write(const DashboardSnapshot& after, const SnapshotDiff& diff) const;

  // Reads every record the diff names back through the strict codec, which
  // refuses it as a document read would.
  static void checkChangedRecords(const DashboardSnapshot& after, const SnapshotDiff& diff);

  // `after` with fresh identifiers for the records it created, every
  // reference rewritten to follow; `after` itself when it created none.
  // Medicines get "medicine:" and batches "batch:" before `newId()`; sales,
  // purchases, their lines, movements, payments, returns and reversals get
  // `newId()` itself; suppliers, parties and position-identified records
  // keep theirs.
  static SnapshotPtr stableNewIds(const DashboardSnapshot& before, const SnapshotPtr& after,
                                  const std::function<QString()>& newId);
  // The same, renaming within the records the diff names, which are the
  // only ones that can refer to a created record.
  static SnapshotPtr stableNewIds(const DashboardSnapshot& before, const SnapshotPtr& after, const SnapshotDiff& diff,
                                  const std::function<QString()>& newId);

 private:
  SnapshotPtr read(const DateTime& day, bool inStoredOrder, bool inParts,
                   const std::function<void(const SnapshotPtr&)>& assembled,
                   const std::vector<sqlite::Connection*>& connections) const;

  LocalDatabase& database_;
};

}  // namespace carvelo
