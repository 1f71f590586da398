#pragma once

#include "core/queries/desktop_records.h"
#include "core/queries/medicine_details.h"
#include "core/queries/medicine_inventory.h"
#include "core/records/calendar.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace carvelo {

// What one built record view depends on; a search is applied afterwards.
struct RecordRowsKey {
  SnapshotPtr snapshot;
  RecordView view = RecordView::sales;
  std::optional<ReportRange> range;
  std::optional<QString> medicineId;
  std::optional<QString> batchId;

  friend bool operator==(const RecordRowsKey&, const RecordRowsKey&) = default;
};

// The screen's narrowing of a built view.
struct RecordRowFilter {
  RecordSearch search = RecordSearch();
  // Stock view: only batches with this status on the reference day.
  std::optional<InventoryStatus> status;
  // Alerts view: the batches' expiry as seen from the reference day.
  ExpiryFilter expiry = ExpiryFilter::all;
};

// One record view built without a search, with the batch facts its filters
// read, so every keystroke only filters rows that already exist.
class RecordRows {
 public:
  explicit RecordRows(const RecordRowsKey& key);

  const RecordRowsKey& key() const { return key_; }
  const DesktopRecords& records() const { return records_; }
  qsizetype size() const { return records_.size(); }
  DesktopRecord at(qsizetype position) const { return records_.row(position); }

  // Rows looked at by one worker when a filter runs on several.
  static constexpr qsizetype kParallelSlice = 8192;

  // The positions of the rows the filter keeps, in row order. `within`
  // (positions of an earlier, wider filter) limits the rows looked at.
  std::vector<qsizetype> matching(const RecordRowFilter& filter, const std::vector<qsizetype>* within = nullptr) const;

 private:
  struct BatchFacts {
    InventoryStatus status = InventoryStatus::inStock;
    std::int64_t remainingDays = 0;
    bool nearExpiry = false;
  };
  // `found` marks the texts the search finds, when worked out beforehand.
  bool kept(qsizetype position, const RecordRowFilter& filter, const std::vector<std::uint8_t>* found) const;
  std::vector<std::uint8_t> textsFound(const RecordSearch& search) const;

  RecordRowsKey key_;
  DesktopRecords records_;
  // Per row of the stock and alerts views; empty for the others.
  std::vector<BatchFacts> batches_;
};

using RecordRowsPtr = std::shared_ptr<const RecordRows>;

// The rows one filter keeps of a built view, with their totals.
struct RecordMatches {
  std::vector<qsizetype> positions;
  QList<RecordSummary> summaries;
};
using RecordMatchesPtr = std::shared_ptr<const RecordMatches>;

// The matches of the last few filters over one built view: taking a search
// back to a shorter text reuses what it kept, and a longer text only looks
// among the rows of the closest shorter one it contains.
class RecordMatchCache {
 public:
  static constexpr int kKept = 6;

  RecordMatchesPtr matches(const RecordRowsPtr& rows, const RecordRowFilter& filter);

 private:
  struct Entry {
    QString needle;
    std::optional<InventoryStatus> status;
    ExpiryFilter expiry = ExpiryFilter::all;
    RecordMatchesPtr matches;
  };
  RecordRowsPtr rows_;
  QList<Entry> entries_;  // most recently used first
};

// The views built for the current snapshot, a few at a time: going back to a
// view or period just shown reuses its rows. A new snapshot drops them all.
class RecordRowsCache {
 public:
  static constexpr int kKept = 4;

  RecordRowsPtr rows(const RecordRowsKey& key);
  // Drops the views of any other snapshot.
  void keepOnly(const SnapshotPtr& snapshot);

 private:
  QList<RecordRowsPtr> entries_;  // most recently used first
};

}  // namespace carvelo
