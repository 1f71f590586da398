/*
 * Finds the rows of a record view that pass a filter and keeps recent answers for reuse.
 * RecordRows prepares the rows of one key, with batch facts for the stock and alerts views, and
 * then only reads them, so long scans can run in parallel slices. RecordMatchCache starts from an
 * earlier, broader result where it can, and RecordRowsCache holds built rows of one snapshot at a
 * time. Both caches keep the latest used entry in front and drop entries from the end.
 */
#include "features/records/record_rows.h"

#include "core/records/snapshot_index.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace carvelo {

namespace {

DesktopRecordsOptions optionsOf(const RecordRowsKey& key) {
  DesktopRecordsOptions options;
  options.batchId = key.batchId;
  // The alerts view lists every batch with stock; its filter narrows it.
  options.includeAllStocked = key.view == RecordView::alerts;
  options.medicineId = key.medicineId;
  options.range = key.range;
  return options;
}

bool isBatchView(RecordView view) { return view == RecordView::stock || view == RecordView::alerts; }

// Runs `work(from, to)` over [0, count) in slices on every core.
template <typename Work>
void inSlices(qsizetype count, Work work) {
  std::vector<qsizetype> starts;
  for (qsizetype start = 0; start < count; start += RecordRows::kParallelSlice) starts.push_back(start);
  // The call returns only after the last slice is done, so work may refer to the caller's locals.
  // Slices run at the same time and must write to separate elements.
  QtConcurrent::blockingMap(
      starts, [&](const qsizetype& start) { work(start, std::min(count, start + RecordRows::kParallelSlice)); });
}

}  // namespace

RecordRows::RecordRows(const RecordRowsKey& key) : key_(key), records_(key.snapshot, key.view, optionsOf(key)) {
  if (!isBatchView(key.view)) return;
  // The day comes from the snapshot and not from the clock, so all rows of one snapshot are judged
  // by the same date.
  const DateTime day = inventoryDay(key.snapshot->referenceDate());
  const auto& batches = key.snapshot->batches();
  const SnapshotIndex::Ids& batchIds = key.snapshot->index().batchIds();
  batches_.reserve(static_cast<std::size_t>(size()));
  for (qsizetype i = 0; i < size(); ++i) {
    // Each row gets an entry, with default facts if its batch id is absent or unknown. Skipping
    // one would shift the rest, as kept() looks facts up by row position.
    BatchFacts facts;
    const QString* batchId = records_.idOf(i, RecordTable::batchId);
    if (const auto at = batchId ? batchIds.first(*batchId) : std::nullopt) {
      const MedicineBatch& batch = batches.at(*at);
      const BatchLifecycle lifecycle(batch, day);
      facts = {batchInventoryStatus(batch, day), lifecycle.remainingDays(), lifecycle.nearExpiry()};
    }
    batches_.push_back(facts);
  }
}

// Tests the view's own filter first and the text after it. With found given, the row's cells are
// numbers of texts and serve as indexes into it; without it, the row is searched directly.
bool RecordRows::kept(qsizetype position, const RecordRowFilter& filter, const std::vector<std::uint8_t>* found) const {
  if (!batches_.empty()) {
    const BatchFacts& facts = batches_[static_cast<std::size_t>(position)];
    if (key_.view == RecordView::stock && filter.status && facts.status != *filter.status) return false;
    if (key_.view == RecordView::alerts) {
      // A batch with 0 days left is not yet expired, one with -1 is.
      const bool expired = facts.remainingDays < 0;
      switch (filter.expiry) {
        case ExpiryFilter::all:
          break;
        case ExpiryFilter::healthy:
          if (expired || facts.nearExpiry) return false;
          break;
        case ExpiryFilter::expiringSoon:
          if (!facts.nearExpiry) return false;
          break;
        case ExpiryFilter::expired:
          if (!expired) return false;
          break;
      }
    }
  }
  if (!found) return records_.matches(position, filter.search);
  for (const std::uint32_t text : records_.table().cells(position)) {
    if ((*found)[text]) return true;
  }
  return false;
}

std::vector<std::uint8_t> RecordRows::textsFound(const RecordSearch& search) const {
  const RecordTable& table = records_.table();
  // Whole bytes let neighbouring slices write at the same time; the packed bits of
  // std::vector<bool> would make them share memory at a slice's edge.
  std::vector<std::uint8_t> found(static_cast<std::size_t>(table.textCount()));
  inSlices(table.textCount(), [&](qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i) found[static_cast<std::size_t>(i)] = search.matches(table.text(i)) ? 1 : 0;
  });
  return found;
}

// Only the positions in within are looked at, so it must come from a filter that keeps at least
// every row this one does. Its order carries over to the result.
std::vector<qsizetype> RecordRows::matching(const RecordRowFilter& filter, const std::vector<qsizetype>* within) const {
  const qsizetype count = within ? static_cast<qsizetype>(within->size()) : size();
  // These conditions mirror the filters in kept(). A filter added there must be added here too, or
  // it would be passed over when it is the only one set.
  const bool keepsAll = filter.search.isEmpty() && (key_.view != RecordView::stock || !filter.status) &&
                        (key_.view != RecordView::alerts || filter.expiry == ExpiryFilter::all);
  if (keepsAll) {
    if (within) return *within;
    std::vector<qsizetype> all(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < count; ++i) all[static_cast<std::size_t>(i)] = i;
    return all;
  }
  // Rows share most of their texts (days, medicines, amounts): when the rows
  // looked at show more cells than there are texts, each text is searched
  // once and the rows only read the outcome.
  const RecordTable& table = records_.table();
  std::optional<std::vector<std::uint8_t>> found;
  // With 1000 rows of 6 columns and 2500 texts, 6000 cells outnumber the texts, so the texts are
  // searched. Narrowed to 300 rows, the 1800 cells are searched directly.
  if (!filter.search.isEmpty() && count * table.columns() > table.textCount()) found = textsFound(filter.search);
  const std::vector<std::uint8_t>* foundTexts = found ? &*found : nullptr;
  const auto keptIn = [&](qsizetype from, qsizetype to) {
    std::vector<qsizetype> kept;
    for (qsizetype i = from; i < to; ++i) {
      const qsizetype position = within ? (*within)[static_cast<std::size_t>(i)] : i;
      if (this->kept(position, filter, foundTexts)) kept.push_back(position);
    }
    return kept;
  };
  if (count <= kParallelSlice) return keptIn(0, count);
  // A long history is searched in slices on every core; the slices keep
  // the row order when joined.
  std::vector<std::vector<qsizetype>> slices(static_cast<std::size_t>((count + kParallelSlice - 1) / kParallelSlice));
  // from is a multiple of the slice size, so the division gives each slice an element of its own.
  inSlices(count, [&](qsizetype from, qsizetype to) {
    slices[static_cast<std::size_t>(from / kParallelSlice)] = keptIn(from, to);
  });
  std::size_t total = 0;
  for (const auto& slice : slices) total += slice.size();
  std::vector<qsizetype> kept;
  kept.reserve(total);
  for (const auto& slice : slices) kept.insert(kept.end(), slice.begin(), slice.end());
  return kept;
}

RecordMatchesPtr RecordMatchCache::matches(const RecordRowsPtr& rows, const RecordRowFilter& filter) {
  // Stored positions mean something only for the rows they were found in, so other rows empty the
  // cache.
  if (rows != rows_) {
    rows_ = rows;
    entries_.clear();
  }
  const QString& needle = filter.search.needle();
  const Entry* base = nullptr;
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_.at(i);
    if (entry.status != filter.status || entry.expiry != filter.expiry) continue;
    if (entry.needle == needle) {
      entries_.move(i, 0);
      return entries_.front().matches;
    }
    // A text that holds "amoxi" also holds "amo", so the result for a contained needle already
    // includes each row the new one can match. This rests on the search being a plain substring
    // test. The longest such needle is preferred, as it has narrowed the rows furthest.
    if (needle.contains(entry.needle) && (!base || entry.needle.size() > base->needle.size())) base = &entry;
  }
  auto made = std::make_shared<RecordMatches>();
  // base points into entries_, so it has to be used before the prepend below, which may move the
  // entries.
  made->positions = rows->matching(filter, base ? &base->matches->positions : nullptr);
  made->summaries = rows->records().summariesAt(made->positions);
  entries_.prepend({needle, filter.status, filter.expiry, made});
  while (entries_.size() > kKept) entries_.removeLast();
  return made;
}

// Looking at the front entry is enough: rows() calls this before adding, so all entries share one
// snapshot.
void RecordRowsCache::keepOnly(const SnapshotPtr& snapshot) {
  if (!entries_.isEmpty() && entries_.front()->key().snapshot != snapshot) entries_.clear();
}

RecordRowsPtr RecordRowsCache::rows(const RecordRowsKey& key) {
  keepOnly(key.snapshot);
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    if (entries_.at(i)->key() == key) {
      RecordRowsPtr found = entries_.takeAt(i);
      entries_.prepend(found);
      return found;
    }
  }
  // Ownership is shared, so a caller can go on using these rows after the cache has dropped them.
  auto built = std::make_shared<const RecordRows>(key);
  entries_.prepend(built);
  while (entries_.size() > kKept) entries_.removeLast();
  return built;
}

}  // namespace carvelo
