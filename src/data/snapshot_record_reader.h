#pragma once

#include "core/records/dashboard_snapshot.h"

#include <functional>
#include <memory>
#include <string_view>

namespace carvelo {

// Builds a snapshot from stored record bodies, one at a time, with exactly the
// result and the failures of DemoSnapshotCodec::fromJson over the version-2
// document those records would form (reference date given).
class SnapshotRecordReader {
 public:
  explicit SnapshotRecordReader(const DateTime& referenceDate);
  ~SnapshotRecordReader();
  SnapshotRecordReader(const SnapshotRecordReader&) = delete;
  SnapshotRecordReader& operator=(const SnapshotRecordReader&) = delete;

  // `collection` is a document list name ("suppliers", "medicines", "batches", "sales", "receipts",
  // "purchases", "expenses", "saleLines", "purchaseLines", "stockMovements", "openingBalances") or a
  // ledger list name ("parties", "payments", "returns", "reversals"); `json` is one compact JSON object
  // text as stored. Records of one collection arrive in list order; ledger lists and maps come before
  // the document lists, and those in the order above, so the first failure is the document's.
  // A body that is not JSON at all is a FormatError, as when the row is read.
  void addRecord(const char* collection, std::string_view json);
  // The same for the records of one document list decoded on a thread of
  // its own, in list order: each lane has its own decoder, and its list is
  // joined to the snapshot by `finish`. One thread per lane at a time; lane
  // 0 is `addRecord`'s own.
  static constexpr int kLanes = 6;
  void addLaneRecord(int lane, const char* collection, std::string_view json);
  // A list may also come in parts, each in a lane of its own: a continuing
  // part first says at which position of its list it starts. `finish`
  // joins the parts in lane order and raises `PartsDoNotJoin` when a part
  // does not start right where the parts before it end.
  struct PartsDoNotJoin {};
  void startLaneAt(int lane, const char* collection, qsizetype position);
  // The ledger checks that the first document record runs, when the caller
  // hands document records to lanes before any reaches `addRecord`.
  void startDocuments();
  // `map` is "saleCustomers", "expenseLabels", "settings", "reminderStatuses" or "commands".
  void addMapEntry(const char* map, std::string_view key, std::string_view value);
  // The same for a map whose entries are all decoded in one lane other
  // than 0; it joins the ledger in `finish`, and may come after
  // `startDocuments`.
  void addLaneMapEntry(int lane, const char* map, std::string_view key, std::string_view value);
  // Said on a lane's thread once the lane has nothing more: its maps are
  // made there, beside the lanes still decoding, rather than in `finish`.
  void endLane(int lane);
  // The records come from a signed-in replica, in the order the service's
  // journal brought them.
  void setInJournalOrder();
  // Runs the relation checks (validateRelations) and returns the snapshot.
  // `assembled`, when given, sees the snapshot before the checks, so work
  // that needs only its records can start beside them; the snapshot is
  // trusted only once this returns it.
  SnapshotPtr finish(const std::function<void(const SnapshotPtr&)>& assembled = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One stored record body as JSON: FormatError "Stored record body is not
// valid JSON." for a syntax fault, JsonTooDeepError for a body nested past
// kMaxJsonDepth.
Json parseStoredRecordBody(std::string_view json);

// The strict read of one record as stored, kept: a document record is
// appended to its list of `document`, a ledger record to its list of
// `ledger`. Refuses what checkStoredRecord refuses.
void readStoredRecord(const char* collection, std::string_view json, qsizetype position, SnapshotData& document,
                      LedgerData& ledger);

// The strict read of one record as stored, refusing it exactly as a document read would
// (message with the place "snapshot.sales[12]..." etc. / ledger errors as "Invalid business ledger: ...").
void checkStoredRecord(const char* collection, std::string_view json, qsizetype position);

}  // namespace carvelo
