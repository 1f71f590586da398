#include "features/records/record_rows.h"

#include <QHash>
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

}  // namespace

RecordRows::RecordRows(const RecordRowsKey& key) : key_(key), records_(key.snapshot, key.view, optionsOf(key)) {
  if (!isBatchView(key.view)) return;
  const DateTime day = inventoryDay(key.snapshot->referenceDate());
  QHash<QString, const MedicineBatch*> byId;
  for (const MedicineBatch& batch : key.snapshot->batches()) {
    if (!byId.contains(batch.id)) byId.insert(batch.id, &batch);
  }
  batches_.reserve(static_cast<std::size_t>(size()));
  for (const DesktopRecord& row : records_.rows()) {
    BatchFacts facts;
    if (const MedicineBatch* batch = row.batchId ? byId.value(*row.batchId) : nullptr) {
      const BatchLifecycle lifecycle(*batch, day);
      facts = {batchInventoryStatus(*batch, day), lifecycle.remainingDays(), lifecycle.nearExpiry()};
    }
    batches_.push_back(facts);
  }
}

bool RecordRows::kept(qsizetype position, const RecordRowFilter& filter) const {
  if (!batches_.empty()) {
    const BatchFacts& facts = batches_[static_cast<std::size_t>(position)];
    if (key_.view == RecordView::stock && filter.status && facts.status != *filter.status) return false;
    if (key_.view == RecordView::alerts) {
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
  return filter.search.matches(at(position));
}

std::vector<qsizetype> RecordRows::matching(const RecordRowFilter& filter,
                                            const std::vector<qsizetype>* within) const {
  const qsizetype count = within ? static_cast<qsizetype>(within->size()) : size();
  const bool keepsAll = filter.search.isEmpty() && (key_.view != RecordView::stock || !filter.status) &&
                       (key_.view != RecordView::alerts || filter.expiry == ExpiryFilter::all);
  if (keepsAll) {
    if (within) return *within;
    std::vector<qsizetype> all(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < count; ++i) all[static_cast<std::size_t>(i)] = i;
    return all;
  }
  const auto keptIn = [&](qsizetype from, qsizetype to) {
    std::vector<qsizetype> kept;
    for (qsizetype i = from; i < to; ++i) {
      const qsizetype position = within ? (*within)[static_cast<std::size_t>(i)] : i;
      if (this->kept(position, filter)) kept.push_back(position);
    }
    return kept;
  };
  if (count <= kParallelSlice) return keptIn(0, count);
  // A long history is searched in slices on every core; the slices keep
  // the row order when joined.
  std::vector<std::vector<qsizetype>> slices(static_cast<std::size_t>((count + kParallelSlice - 1) / kParallelSlice));
  std::vector<qsizetype> starts(slices.size());
  for (std::size_t s = 0; s < starts.size(); ++s) starts[s] = static_cast<qsizetype>(s) * kParallelSlice;
  QtConcurrent::blockingMap(starts, [&](const qsizetype& start) {
    slices[static_cast<std::size_t>(start / kParallelSlice)] = keptIn(start, std::min(count, start + kParallelSlice));
  });
  std::size_t total = 0;
  for (const auto& slice : slices) total += slice.size();
  std::vector<qsizetype> kept;
  kept.reserve(total);
  for (const auto& slice : slices) kept.insert(kept.end(), slice.begin(), slice.end());
  return kept;
}

RecordMatchesPtr RecordMatchCache::matches(const RecordRowsPtr& rows, const RecordRowFilter& filter) {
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
    if (needle.contains(entry.needle) && (!base || entry.needle.size() > base->needle.size())) base = &entry;
  }
  auto made = std::make_shared<RecordMatches>();
  made->positions = rows->matching(filter, base ? &base->matches->positions : nullptr);
  made->summaries = rows->records().summariesAt(made->positions);
  entries_.prepend({needle, filter.status, filter.expiry, made});
  while (entries_.size() > kKept) entries_.removeLast();
  return made;
}

RecordRowsPtr RecordRowsCache::rows(const RecordRowsKey& key) {
  if (!entries_.isEmpty() && entries_.front()->key().snapshot != key.snapshot) entries_.clear();
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    if (entries_.at(i)->key() == key) {
      RecordRowsPtr found = entries_.takeAt(i);
      entries_.prepend(found);
      return found;
    }
  }
  auto built = std::make_shared<const RecordRows>(key);
  entries_.prepend(built);
  while (entries_.size() > kKept) entries_.removeLast();
  return built;
}

}  // namespace carvelo
