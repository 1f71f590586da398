#pragma once

#include "core/support/json.h"
#include "ledger_wire/identity_lookup.h"
#include "ledger_wire/wire_records.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

// A small replica for the wire tests: its identity registry, stored records
// and ledger maps, and canonical wire records of every collection.
namespace carvelo::wire::testing {

inline constexpr const char* kDeviceId = "3f2a9c4e-1b7d-4e8a-9c0b-5d6e7f8a9b0c";

class FakeReplica : public LedgerIdentityLookup, public LocalLedgerView {
 public:
  // Registers a local record under a derived global id, or under `global`.
  QString add(const QString& collection, const QString& localId, std::optional<std::int64_t> ordinal = {},
              std::optional<QString> global = {});
  // The global id of a registered local record.
  QString g(const QString& collection, const QString& localId) const { return globalId(collection, localId); }

  QString local(QStringView collection, const QString& globalId) const override;
  std::optional<std::int64_t> ordinal(QStringView collection, const QString& globalId) const override;
  QString globalId(QStringView collection, const QString& localId) const override;
  std::optional<std::int64_t> expenseIndex(const QString& expenseLocalId) const override;
  std::optional<Json> storedRecord(QStringView collection, const QString& localId) const override;
  std::optional<QString> ledgerMapValue(QStringView kind, const QString& key) const override;
  StringMap settings() const override { return settings_; }

  QHash<QString, std::int64_t> expenseIndices;
  QHash<QString, Json> stored;         // "<collection>:<local id>"
  QHash<QString, QString> ledgerMaps;  // "<kind>:<key>"
  StringMap settings_;

 private:
  QHash<QString, QString> globalByLocal_;  // "<collection>\n<local>"
  QHash<QString, QString> localByGlobal_;  // "<collection>\n<global>"
  QHash<QString, std::int64_t> ordinals_;  // "<collection>\n<global>"
};

// The shop of the fixtures: a supplier, a walk-in and a registered
// customer, one medicine with a batch, a sale, a purchase, an expense.
FakeReplica fixtureReplica();

// A canonical wire record of the collection, consistent with the fixture
// replica's records.
Json wireRecord(const FakeReplica& replica, const QString& collection);

// An accepted entry holding one effect (version 1) of each record given.
Json acceptedEntry(const FakeReplica& replica, const QStringList& collections);

}  // namespace carvelo::wire::testing
