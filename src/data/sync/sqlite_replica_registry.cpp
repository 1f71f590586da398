#include "data/sync/sqlite_replica_registry.h"

#include "core/records/business_ledger.h"
#include "core/support/errors.h"
#include "core/support/write_work.h"
#include "data/local/local_database.h"
#include "data/sync/ledger_review_required.h"
#include "data/sync/record_references.h"
#include "data/sync/replica_units.h"
#include "ledger_wire/canonical_json.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/identity_lookup.h"
#include "ledger_wire/incoming_local_id.h"
#include "ledger_wire/reference_key.h"
#include "ledger_wire/uuid.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace carvelo {

namespace {

using Key = std::pair<QString, QString>;  // (collection, local id)

QString registryText(const Json& value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

QString memberText(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() ? QString() : registryText(*found);
}

// The position that ends a positional record's local id ("receipt:3").
std::optional<std::int64_t> ordinalOf(const QString& collection, const QString& localId) {
  if (!wire::positionalTableOf(collection)) return std::nullopt;
  bool ok = false;
  const std::int64_t ordinal = localId.mid(localId.lastIndexOf(QLatin1Char(':')) + 1).toLongLong(&ok);
  return ok ? std::optional<std::int64_t>(ordinal) : std::nullopt;
}

// The records one write names: those it changed (noted, their versions
// counted) and those they and the command refer to.
class WriteNames {
 public:
  void note(const QString& collection, const QString& localId) {
    named_.insert({collection, localId});
    noted_.insert({collection, localId});
  }
  void name(QStringView collection, const QString& localId) { named_.insert({collection.toString(), localId}); }
  ReferenceVisitor namer() {
    return [this](QStringView collection, const QString& localId) { name(collection, localId); };
  }

  const std::set<Key>& named() const { return named_; }
  const std::set<Key>& noted() const { return noted_; }

 private:
  std::set<Key> named_;
  std::set<Key> noted_;
};

// Registers every record the write changed and notes it as changed; names
// what each refers to, and a sale's customer.
void registerChangedRecords(SqliteReplicaRegistry& registry, const ReplicaWrite& write, WriteNames& names) {
  const ReferenceVisitor namer = names.namer();
  const StringMap& saleCustomers = write.after.ledger().saleCustomers();
  // What a preview registers is rolled back, so its positions come again in the next one.
  const QString previewName = write.preview ? wire::canonicalJsonString(write.payload) : QString();
  for (const Json& effect : write.recordEffects) {
    ++writeWork().registryVisited;
    const QString localCollection = memberText(effect, "collection");
    if (wire::isOffContractLedgerMap(localCollection)) continue;
    const QString collection = wire::wireCollectionOf(localCollection);
    if (!wire::isWireCollection(collection)) continue;
    const QString localId =
        collection == wire::kPreferences ? wire::kShopRecordId.toString() : memberText(effect, "recordId");
    const auto record = effect.find("record");
    if (record != effect.end()) forEachRecordReference(collection, *record, namer);
    // A supplier is registered as the party of the same id, never on its own.
    if (localCollection == wire::kSuppliers) {
      names.name(wire::kParties, localId);
      continue;
    }
    registry.ensureLocal(collection, localId, ordinalOf(collection, localId), previewName);
    names.note(collection, localId);
    if (collection == wire::kReminders) names.name(wire::kSales, localId);
    if (collection == wire::kSales && record != effect.end()) {
      // The sale's customer: its registered party, else the walk-in party
      // named after the customer, which arrives as the service names it.
      if (const std::optional<QString> party = saleCustomers.value(localId)) {
        names.name(wire::kParties, *party);
      } else {
        names.name(wire::kParties, registry.ensureIncoming(wire::kParties.toString(),
                                                           legacyCustomerId(memberText(*record, "customer"))));
      }
    }
  }
}

// What some commands change even where the stored form stays the same: a
// saved party or preferences, an edited medicine and its batches, a sale's
// reminder.
void noteCommandChanges(SqliteReplicaRegistry& registry, sqlite::Connection& connection, const ReplicaWrite& write,
                        WriteNames& names) {
  const QString& type = write.commandType;
  if (type == QLatin1String("preferences.save")) {
    const QString shop = wire::kShopRecordId.toString();
    registry.ensureLocal(wire::kPreferences.toString(), shop, std::nullopt);
    names.note(wire::kPreferences.toString(), shop);
  } else if (type == QLatin1String("party.save")) {
    const QString party = memberText(write.payload.value("party", Json::object()), "id");
    if (!party.isEmpty()) names.note(wire::kParties.toString(), party);
  } else if (type == QLatin1String("medicine.edit")) {
    const QString medicineId = memberText(write.payload, "medicineId");
    names.note(wire::kMedicines.toString(), medicineId);
    // The stored batches by their medicine's index, and any the write made.
    sqlite::Statement batches = connection.prepare("SELECT id FROM batch WHERE medicine_id=?");
    batches.bind(1, medicineId);
    while (batches.step()) {
      ++writeWork().registryVisited;
      names.note(wire::kBatches.toString(), batches.columnText(0));
    }
    for (const Json& effect : write.recordEffects) {
      const auto record = effect.find("record");
      if (memberText(effect, "collection") == wire::kBatches && record != effect.end() &&
          memberText(*record, "medicineId") == medicineId) {
        names.note(wire::kBatches.toString(), memberText(effect, "recordId"));
      }
    }
  } else if (type == QLatin1String("reminder.status")) {
    const QString saleId = memberText(write.payload, "saleId");
    registry.ensureLocal(wire::kReminders.toString(), saleId, std::nullopt);
    names.note(wire::kReminders.toString(), saleId);
  }
}

// The sync context of the named rows, in collection then local id order
// (as SQLite orders the texts: by their UTF-8 bytes).
Json contextOf(const QString& deviceId, const std::vector<SyncEntity>& rows) {
  std::map<std::pair<std::string, std::string>, const SyncEntity*> ordered;
  for (const SyncEntity& row : rows)
    ordered.emplace(std::pair(row.collection.toStdString(), row.localId.toStdString()), &row);
  Json identities = Json::object();
  Json expectedVersions = Json::object();
  Json expenseIndices = Json::object();
  for (const auto& [key, row] : ordered) {
    identities[key.first][key.second] = row->globalId.toStdString();
    expectedVersions[wire::referenceKey(row->collection, row->globalId).toStdString()] = row->localVersion;
    if (row->collection == wire::kExpenses && row->serverIndex) expenseIndices[key.second] = *row->serverIndex;
  }
  Json context = Json::object();
  context["deviceId"] = deviceId.toStdString();
  context["identities"] = std::move(identities);
  context["expectedVersions"] = std::move(expectedVersions);
  context["expenseIndices"] = std::move(expenseIndices);
  return context;
}

const QString kVersionGap = QStringLiteral("Ledger effect version gap or conflicting replay.");

}  // namespace

SqliteReplicaRegistry::SqliteReplicaRegistry(LocalDatabase& database)
    : database_(database), rows_(database.connection()) {}

const QString& SqliteReplicaRegistry::deviceId() {
  if (!deviceId_) {
    deviceId_ = database_.metadata(QStringLiteral("deviceId"));
    if (!deviceId_) throw StateError(QStringLiteral("Workspace device identity is missing."));
  }
  return *deviceId_;
}

std::optional<Json> SqliteReplicaRegistry::capture(const ReplicaWrite& write) {
  if (database_.metadata(QLatin1String(replica_metadata::kSyncBaseline)) !=
      QLatin1String(replica_metadata::kEmptyBaseline)) {
    return std::nullopt;
  }
  // A write journalled without a context may have stored records no row
  // names; such a replica can no longer say what a command expects.
  if (database_.metadata(QLatin1String(replica_metadata::kJournalWithoutSyncContext))) return std::nullopt;

  WriteNames names;
  registerChangedRecords(*this, write, names);
  noteCommandChanges(*this, database_.connection(), write, names);
  forEachCommandReference(write.commandType, write.payload, names.namer());

  std::vector<SyncEntity> rows;
  for (const auto& [collection, localId] : names.named()) {
    if (std::optional<SyncEntity> row = rows_.byLocal(collection, localId)) rows.push_back(std::move(*row));
  }
  Json context = contextOf(deviceId(), rows);
  for (const auto& [collection, localId] : names.noted()) rows_.countLocalChange(collection, localId);
  return context;
}

std::optional<SyncEntity> SqliteReplicaRegistry::entity(const QString& collection, const QString& localId) {
  return rows_.byLocal(collection, localId);
}

std::optional<SyncEntity> SqliteReplicaRegistry::byGlobal(const QString& collection, const QString& globalId) {
  return rows_.byGlobal(collection, globalId);
}

QString SqliteReplicaRegistry::local(const QString& collection, const QString& globalId) {
  const std::optional<SyncEntity> row = rows_.byGlobal(collection, globalId);
  if (!row) throw wire::remoteDependencyUnavailable(collection, globalId);
  return row->localId;
}

QString SqliteReplicaRegistry::global(const QString& saleLocalId) {
  const std::optional<SyncEntity> row = rows_.byLocal(wire::kSales.toString(), saleLocalId);
  if (!row) throw StateError(QStringLiteral("Missing global alias for sales/%1.").arg(saleLocalId));
  return row->globalId;
}

QString SqliteReplicaRegistry::ensureLocal(const QString& collection, const QString& localId,
                                           std::optional<std::int64_t> ordinal, const QString& previewName) {
  if (const std::optional<SyncEntity> row = rows_.byLocal(collection, localId)) return row->globalId;
  QString globalId;
  if (collection == wire::kPreferences) {
    globalId = wire::kShopRecordId.toString();
  } else if (collection == wire::kReminders) {
    globalId = global(localId);
  } else {
    const QString tail = localId.mid(localId.lastIndexOf(QLatin1Char(':')) + 1);
    QString name = collection + QLatin1Char(':') + localId;
    if (!previewName.isEmpty() && wire::positionalTableOf(collection)) name += QLatin1Char(':') + previewName;
    globalId = wire::isUuid(tail) ? tail : wire::uuidV5(deviceId(), name);
  }
  rows_.insert(collection, localId, globalId, ordinal);
  return globalId;
}

QString SqliteReplicaRegistry::ensureIncoming(const QString& collection, const QString& globalId) {
  if (!wire::isWireCollection(collection)) throw FormatError(QStringLiteral("Unknown ledger effect collection."));
  if (const std::optional<SyncEntity> row = rows_.byGlobal(collection, globalId)) return row->localId;
  QString localId;
  std::optional<std::int64_t> ordinal;
  if (const std::optional<QString> table = wire::positionalTableOf(collection)) {
    ordinal = nextOrdinal(collection, *table);
    localId = wire::positionalLocalId(*table, *ordinal);
  } else if (collection == wire::kReminders) {
    // The reminder sits under its sale's local id, which a sale made on this device keeps.
    localId = local(wire::kSales.toString(), globalId);
  } else {
    localId = wire::incomingLocalId(collection, globalId);
  }
  rows_.insert(collection, localId, globalId, ordinal);
  return localId;
}

std::int64_t SqliteReplicaRegistry::nextOrdinal(const QString& collection, const QString& table) {
  if (!LocalDatabase::isRecordTable(table)) throw ArgumentError(QStringLiteral("Unknown record table."));
  sqlite::Statement stored = database_.connection().prepare(QStringLiteral("SELECT 1 FROM %1 WHERE id=?").arg(table));
  const auto taken = [&](std::int64_t ordinal) {
    const QString localId = wire::positionalLocalId(table, ordinal);
    if (rows_.byLocal(collection, localId)) return true;
    ++writeWork().registryVisited;
    stored.reset();
    stored.bind(1, localId);
    const bool found = stored.step();
    stored.reset();
    return found;
  };
  // Stored positions run from 0 without a gap, and every registered one is
  // a stored position or was the next free one when it was registered, so
  // the taken positions are 0 to n - 1. The last stored position is taken
  // and n lies at most a few registered ones past it; a table whose last
  // row says otherwise is searched by probing ids, doubling then halving.
  const std::int64_t pastLast = nextStoredOrdinal(database_, table);
  if (pastLast == 0 || taken(pastLast - 1)) {
    std::int64_t free = pastLast;
    while (taken(free)) ++free;
    return free;
  }
  if (!taken(0)) return 0;
  std::int64_t last = 0;
  std::int64_t free = 1;
  while (taken(free)) {
    last = free;
    free *= 2;
  }
  while (free - last > 1) {
    const std::int64_t middle = last + (free - last) / 2;
    (taken(middle) ? last : free) = middle;
  }
  return free;
}

LedgerReplicaRegistry::Acceptance SqliteReplicaRegistry::accept(const Json& effect, bool own) {
  const auto version = effect.find("version");
  const auto record = effect.find("record");
  if (!effect.is_object() || version == effect.end() || !version->is_number_integer() || record == effect.end() ||
      !record->is_object()) {
    throw FormatError(kVersionGap);
  }
  const QString collection = memberText(effect, "collection");
  const QString globalId = memberText(effect, "recordId");
  std::optional<SyncEntity> row = rows_.byGlobal(collection, globalId);
  if (!row) throw wire::remoteDependencyUnavailable(collection, globalId);
  const std::int64_t accepted = version->get<std::int64_t>();
  const QString recordText = wire::canonicalJsonString(*record);
  if (accepted != row->acceptedVersion + 1) {
    if (accepted == row->acceptedVersion && row->acceptedRecord == recordText) return Acceptance::replayed;
    throw FormatError(kVersionGap);
  }
  Acceptance outcome = Acceptance::accepted;
  if (!own && row->localVersion != row->acceptedVersion) {
    // Preferences and a sale's reminder are last-writer-wins: the service
    // already refuses the local change, whose expected version is stale.
    if (collection != wire::kPreferences && collection != wire::kReminders) {
      throw LedgerReviewRequired(
          QStringLiteral("Correction required: remote effect overlaps an unaccepted local transaction."));
    }
    outcome = Acceptance::superseded;
  }
  row->acceptedVersion = accepted;
  row->acceptedRecord = recordText;
  row->localVersion = own ? std::max(accepted, row->localVersion) : accepted;
  row->serverIndex.reset();
  if (collection == wire::kExpenses) {
    const auto index = record->find("index");
    if (index != record->end() && index->is_number_integer()) row->serverIndex = index->get<std::int64_t>();
  }
  rows_.storeAcceptance(*row);
  return outcome;
}

ReplicaRegistryFactory sqliteReplicaRegistryFactory() {
  return [](LocalDatabase& database) -> std::unique_ptr<LedgerReplicaRegistry> {
    return std::make_unique<SqliteReplicaRegistry>(database);
  };
}

}  // namespace carvelo
