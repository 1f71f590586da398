/*
 * Writes the accepted journal entries of a page into the replica's tables. Each entry is validated
 * whole, its records get local identities, their versions are accepted, and only then are the
 * units written in local form and the entry's day noted in check_. beginPage must come before the
 * entries and finishPage after them, because check_ gathers what the whole page wrote. The
 * registry is kept between entries and dropped when a page begins or has committed.
 */
#include "data/sync/ledger_v2_incoming.h"

#include "data/local/local_database.h"
#include "data/sync/ledger_review_required.h"
#include "data/sync/replica_identity_lookup.h"
#include "data/sync/replica_units.h"
#include "data/sync/sqlite_replica_registry.h"
#include "data/sync/superseded_local_change.h"
#include "data/sync/sync_time.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/entry_validation.h"
#include "ledger_wire/ledger_day.h"
#include "ledger_wire/normalization.h"

#include <string>

namespace carvelo {

namespace {

// The registry lets these win over a local change; any other overlap is
// refused here first, in the words of the page's review.
bool lastWriterWins(const QString& collection) {
  return collection == wire::kPreferences || collection == wire::kReminders;
}

// An acceptance time that does not parse as a UTC timestamp is passed on as it came.
QString acceptedAt(const Json& entry) {
  const std::string text = entry.at("acceptance").at("acceptedAt").get<std::string>();
  const std::optional<DateTime> time = wire::ledgerUtcTimestamp(QString::fromStdString(text));
  return time ? syncTimestamp(*time) : QString::fromStdString(text);
}

}  // namespace

void LedgerV2Incoming::beginPage(LocalDatabase& database) {
  registry_.reset();
  check_.begin(database);
}

SqliteReplicaRegistry& LedgerV2Incoming::registryOf(LocalDatabase& database) {
  if (!registry_ || registryDatabase_ != &database) {
    registry_.emplace(database);
    registry_->holdNewRows();
    registryDatabase_ = &database;
  }
  return *registry_;
}

void LedgerV2Incoming::apply(LocalDatabase& database, const Json& entry) {
  const std::vector<wire::LedgerEffect> effects = wire::validatedEntryEffects(entry);
  SqliteReplicaRegistry& registry = registryOf(database);
  // What the page's observer wrote since the last entry is read again.
  registry.forgetRows();
  // Every record of the entry gets its identity before any unit is normalized, so an effect can
  // name a record that comes later in the same entry.
  for (const wire::LedgerEffect& effect : effects) registry.ensureIncoming(effect.collection, effect.recordId);
  reserveDerivedCustomers(registry, effects);

  for (const wire::LedgerEffect& effect : effects) {
    const std::optional<SyncEntity> row = registry.byGlobal(effect.collection, effect.recordId);
    // At accepted version 3 and local version 4 a local change still waits for acceptance; at 4
    // and 4, or without a row, nothing overlaps.
    const bool overlaps = row && row->acceptedVersion < row->localVersion;
    if (overlaps && !lastWriterWins(effect.collection)) {
      throw LedgerReviewRequired::because(QStringLiteral("Remote effect overlaps an unaccepted local transaction."));
    }
    if (registry.accept(effect.toJson(), false) == LedgerReplicaRegistry::Acceptance::superseded) {
      recordSupersededLocalChange(database, effect, acceptedAt(entry));
    }
  }

  const ReplicaIdentityLookup lookup(registry);
  for (const wire::LedgerEffect& effect : effects) {
    for (const wire::WriteUnit& unit : wire::normalizeEffect(lookup, effect)) {
      writeUnit(database, registry, unit, check_.written());
    }
  }
  // The observer and the own acceptance read the table itself.
  registry.writeHeldRows();
  check_.noteDay(entryReferenceDay(database, entry));
}

void LedgerV2Incoming::finishPage(LocalDatabase& database) { check_.finish(database); }

void LedgerV2Incoming::pageCommitted(LocalDatabase&) {
  registry_.reset();
  check_.committed();
}

}  // namespace carvelo
