#include "data/sync/replica_page_check.h"

#include "core/codec/snapshot_diff.h"
#include "core/codec/snapshot_relations.h"
#include "core/support/errors.h"
#include "data/local/local_database.h"
#include "data/local/snapshot_mapper.h"

#include <QUuid>

#include <atomic>
#include <exception>

namespace carvelo {

namespace {

std::atomic<std::uint64_t> fullReadCount{0};

}  // namespace

std::uint64_t ReplicaPageCheck::fullReads() { return fullReadCount.load(); }

void ReplicaPageCheck::reset() {
  written_.clear();
  day_.reset();
  startRevision_.reset();
  checked_.reset();
  fullRead_ = false;
  revision_.clear();
}

void ReplicaPageCheck::begin(LocalDatabase& database) {
  reset();
  startRevision_ = database.metadata(QString::fromLatin1(SnapshotMapper::kRevisionKey));
}

SnapshotPtr ReplicaPageCheck::incremental(LocalDatabase& database) {
  if (!cache_) return nullptr;
  const SnapshotPtr base = cache_->find(startRevision_, *day_);
  if (!base) return nullptr;
  try {
    const SnapshotPtr after = spliceWrittenRows(database, *base, written_);
    if (!after) return nullptr;
    const SnapshotDiff diff = diffSnapshots(*base, *after);
    SnapshotMapper::checkChangedRecords(*after, diff);
    validateChangedRelations(*base, *after, diff);
    return after;
  } catch (const std::exception&) {
    // The full read refuses in its own words and precedence.
    return nullptr;
  }
}

void ReplicaPageCheck::finish(LocalDatabase& database) {
  // No entry of the page reached the replica's records.
  if (!day_) return;
  SnapshotPtr snapshot;
  if (scope_ == Scope::everyPage) {
    snapshot = incremental(database);
    if (!snapshot) {
      ++fullReadCount;
      snapshot = SnapshotMapper(database).read(*day_);
      fullRead_ = true;
    }
  }
  // Every reader of the file sees that the page changed it.
  revision_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
  database.setMetadata(QString::fromLatin1(SnapshotMapper::kRevisionKey), revision_);
  checked_ = std::move(snapshot);
}

void ReplicaPageCheck::committed() {
  if (cache_ && checked_) {
    // A snapshot read whole has none of the lookups the next page's check
    // looks its rows up in: they are built on threads of their own now,
    // not by that page.
    if (fullRead_) {
      cache_->storeRead(revision_, checked_);
    } else {
      cache_->store(revision_, checked_);
    }
  }
  reset();
}

}  // namespace carvelo
