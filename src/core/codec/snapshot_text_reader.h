#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/support/json.h"

#include <QString>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace carvelo {

namespace snapshot_text {
// True when the text holds nothing but white space.
bool blank(const QString& text);
}  // namespace snapshot_text

// The record lists of a version-2 document, in the order the reader reads them.
enum class DocumentList {
  suppliers,
  medicines,
  batches,
  sales,
  receipts,
  purchases,
  expenses,
  saleLines,
  purchaseLines,
  stockMovements,
  openingBalances,
};
enum class LedgerList { parties, payments, returns, reversals };

// Thrown by the fast reader for anything it does not read itself (a refusal,
// a repeated member, an unusual number or text form); the caller then reads
// by the tree rules, which give the exact result or failure.
struct FastReadFallback {};

// Equal ASCII texts read during one load share one QString buffer.
class TextInterner {
 public:
  QString intern(const char* bytes, std::size_t size);

  // The last text read at one place of a record kind, kept across records:
  // neighbouring records often repeat it (the lines of one sale).
  static constexpr std::size_t kRecentPlaces = 8;
  QString& recent(std::size_t place) { return recent_[place]; }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::string bytes;
    QString text;
  };
  void grow();

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::array<QString, kRecentPlaces> recent_;
};

// A strict single-pass reader of snapshot texts straight into records. It
// accepts only what the tree reader accepts and gives the same records;
// everything else is a FastReadFallback. Not thread-safe: one per load.
class SnapshotTextReader {
 public:
  // The records of a whole document text; the relation checks are not run.
  SnapshotData readDocument(std::string_view text);
  // One stored record body, appended to its list.
  void readRecord(DocumentList list, std::string_view json, SnapshotData& data);
  void readLedgerRecord(LedgerList list, std::string_view json, LedgerData& data);

  TextInterner& interner() { return interner_; }

 private:
  TextInterner interner_;
  std::string scratch_;
};

// The list of one document list name ("sales"), or nothing.
std::optional<DocumentList> documentListNamed(std::string_view name);
std::optional<LedgerList> ledgerListNamed(std::string_view name);
const char* nameOf(DocumentList list);
const char* nameOf(LedgerList list);

// Reads one element of a document list by the tree rules and appends it;
// the refusal names the place ("snapshot.sales[12].date ..."). Defined with
// the codec.
void readTreeRecord(DocumentList list, const Json& element, qsizetype position, SnapshotData& data);

}  // namespace carvelo
