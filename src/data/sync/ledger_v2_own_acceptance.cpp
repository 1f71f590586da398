/*
 * Compares the echo of this device's own operation with what the operation wrote, then records the
 * accepted versions and takes over issued invoice numbers. The wire operation and the local
 * payload are read through the outbox, the payload's recordEffects become ExpectedUnits, and the
 * accepted effects are normalized into the same kind of units and matched by key. The match runs
 * both ways: an accepted unit must equal its original or the stored one, and no original may be
 * left over. A mismatch throws, and undoing the page is left to the caller's transaction.
 */
#include "data/sync/ledger_v2_own_acceptance.h"

#include "core/records/business_ledger.h"
#include "core/support/errors.h"
#include "data/local/local_database.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/written_rows.h"
#include "data/sync/ledger_review_required.h"
#include "data/sync/replica_identity_lookup.h"
#include "data/sync/replica_units.h"
#include "data/sync/sqlite_replica_registry.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/entry_validation.h"
#include "ledger_wire/normalization.h"
#include "ledger_wire/push_contract.h"
#include "ledger_wire/record_comparison.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace carvelo {

namespace {

constexpr std::array<const char*, 3> kIssuedInvoiceMembers = {"invoiceNumber", "invoiceSerial", "fiscalYear"};

[[noreturn]] void review(const QString& reason) { throw LedgerReviewRequired::because(reason); }

[[noreturn]] void notAnObject() { throw FormatError(QStringLiteral("Expected a ledger object.")); }

QString textOf(const Json& value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Fails as a format error, not as a review: a missing or mistyped member means malformed data, not
// a disagreement a person could settle.
const Json& objectMember(const Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_object()) notAnObject();
  return *found;
}

struct StagedOperation {
  Json operation;
  Json payload;
};

StagedOperation stagedOperation(LocalDatabase& database, const Json& entry) {
  sqlite::Statement read = database.connection().prepare(
      "SELECT w.operation, l.payload FROM wire_outbox w JOIN local_operation l ON l.id = w.local_operation_id "
      "WHERE w.wire_id = ?");
  read.bind(1, textOf(entry.at("operationId")));
  // Without both the outbox row and its local operation there is nothing to compare the echo with,
  // so a join that finds no row stops the page.
  if (!read.step()) review(QStringLiteral("Own acceptance has no immutable local operation."));
  return {parseJson(read.columnText(0).toStdString()), parseJson(read.columnText(1).toStdString())};
}

// The units the operation produced locally, by "<collection>:<key>", in
// the order first produced.
class ExpectedUnits {
 public:
  // A unit put twice under one key keeps its first place in the order but takes the later value.
  void put(wire::WriteUnit unit) {
    const QString key = unit.unitKey();
    if (!units_.contains(key)) order_.push_back(key);
    units_.insert(key, std::move(unit));
  }
  const wire::WriteUnit* find(const QString& key) const {
    const auto found = units_.constFind(key);
    return found == units_.constEnd() ? nullptr : &*found;
  }
  const std::vector<QString>& keys() const { return order_; }

 private:
  QHash<QString, wire::WriteUnit> units_;
  std::vector<QString> order_;
};

ExpectedUnits expectedUnits(const Json& recordEffects) {
  ExpectedUnits expected;
  for (const Json& effect : recordEffects) {
    if (!effect.is_object()) notAnObject();
    const QString collection = textOf(effect.value("collection", Json()));
    // Command effects are left out, so an acceptance that lacks them does not count as an
    // omission.
    if (collection == wire::kCommands) continue;
    const auto record = effect.find("record");
    // Only a record is brought to canonical form; a value is taken as it stands, and an effect
    // with neither yields a null unit, for which the comparison later uses the stored one.
    Json value = record != effect.end() ? wire::canonicalLocal(*record) : effect.value("value", Json());
    expected.put({collection, textOf(effect.value("recordId", Json())), std::move(value)});
  }
  return expected;
}

bool hasSaleCustomer(LocalDatabase& database, const QString& saleId) {
  sqlite::Statement read =
      database.connection().prepare("SELECT 1 FROM ledger_map WHERE kind='saleCustomers' AND key=?");
  read.bind(1, saleId);
  return read.step();
}

// A walk-in customer is stored by name only; the service names the party
// it derived from that name.
void addDerivedSaleCustomers(LocalDatabase& database, ExpectedUnits& expected) {
  // Collected first and put after the loop, because put appends to the very list the loop walks
  // and may move the units it points at.
  std::vector<wire::WriteUnit> derived;
  for (const QString& key : expected.keys()) {
    const wire::WriteUnit& unit = *expected.find(key);
    if (unit.collection != wire::kSales || !unit.value.is_object()) continue;
    const auto customer = unit.value.find("customer");
    if (customer == unit.value.end() || !customer->is_string()) continue;
    const wire::WriteUnit link{wire::kSaleCustomers.toString(), unit.key,
                               Json(legacyCustomerId(textOf(*customer)).toStdString())};
    // The link is derived only where neither the operation nor the replica already holds one; once
    // put, it must show up in the acceptance like the other expected units.
    if (expected.find(link.unitKey()) || hasSaleCustomer(database, unit.key)) continue;
    derived.push_back(link);
  }
  for (wire::WriteUnit& unit : derived) expected.put(std::move(unit));
}

struct IssuedNumber {
  QString saleId;
  Json members;  // those of kIssuedInvoiceMembers the accepted sale holds
};

std::int64_t integerOr0(const Json& value) { return value.is_number_integer() ? value.get<std::int64_t>() : 0; }

void checkPurchasePayments(LedgerReplicaRegistry& registry, const std::vector<wire::LedgerEffect>& effects,
                           const ExpectedUnits& expected) {
  for (const wire::LedgerEffect& effect : effects) {
    if (effect.collection != wire::kPurchases) continue;
    const QString purchaseId = registry.local(effect.collection, effect.recordId);
    std::int64_t paid = 0;
    for (const QString& key : expected.keys()) {
      const wire::WriteUnit& unit = *expected.find(key);
      if (unit.collection != wire::kPayments) continue;
      if (!unit.value.is_object()) notAnObject();
      if (textOf(unit.value.value("invoiceId", Json())) == purchaseId)
        paid += integerOr0(unit.value.value("amountMinor", Json()));
    }
    // Payments of 3000 and 2000 against a paidMinor of 5000 pass; a paidMinor of 4000 stops the
    // page. A missing or non-integer amount counts as 0, so an unpaid purchase without payments
    // passes too.
    if (paid != integerOr0(effect.record.value("paidMinor", Json()))) {
      review(QStringLiteral("Accepted purchase payment differs from original allocation."));
    }
  }
}

}  // namespace

void LedgerV2OwnAcceptance::applyOwnAcceptance(LocalDatabase& database, const Json& entry) const {
  const std::vector<wire::LedgerEffect> effects = wire::validatedEntryEffects(entry);
  const StagedOperation staged = stagedOperation(database, entry);
  // The contract members of a wire operation; what else the service adds is not compared.
  if (!wire::equalOnMembers(staged.operation, entry.at("operation"), wire::kPushOperationMembers)) {
    review(QStringLiteral("Own acceptance does not match its staged wire operation."));
  }
  if (!staged.payload.is_object()) notAnObject();
  const Json& identities = objectMember(objectMember(staged.payload, "syncContext"), "identities");

  SqliteReplicaRegistry registry(database);
  registry.rememberRows();
  for (const wire::LedgerEffect& effect : effects) {
    const std::optional<SyncEntity> row = registry.byGlobal(effect.collection, effect.recordId);
    if (!row) review(QStringLiteral("Own effect has an unknown identity."));
    const auto captured = identities.find(effect.collection.toStdString());
    // The alias captured in the payload must lead from the row's local id to this same global id;
    // an absent alias reads as null and so never equals the text.
    const bool named = captured != identities.end() && captured->is_object() &&
                       captured->value(row->localId.toStdString(), Json()) == Json(effect.recordId.toStdString());
    if (!named) review(QStringLiteral("Own effect differs from the captured identity aliases."));
  }
  reserveDerivedCustomers(registry, effects);

  const auto recordEffects = staged.payload.find("recordEffects");
  if (recordEffects == staged.payload.end() || !recordEffects->is_array()) {
    review(QStringLiteral("Original recordEffects are unavailable."));
  }
  ExpectedUnits expected = expectedUnits(*recordEffects);
  addDerivedSaleCustomers(database, expected);

  QSet<QString> matched;
  std::vector<IssuedNumber> issued;
  const ReplicaIdentityLookup lookup(registry);
  for (const wire::LedgerEffect& effect : effects) {
    for (wire::WriteUnit unit : wire::normalizeEffect(lookup, effect)) {
      const QString key = unit.unitKey();
      const wire::WriteUnit* original = expected.find(key);
      // The original sale had no number, so the one the service issued is lifted out before the
      // comparison and kept for the write below. A sale that already carried a number keeps it in
      // the comparison.
      if (unit.collection == wire::kSales && unit.value.is_object() && original && original->value.is_object() &&
          !original->value.contains("invoiceNumber")) {
        Json members = Json::object();
        for (const char* member : kIssuedInvoiceMembers) {
          const auto found = unit.value.find(member);
          if (found == unit.value.end()) continue;
          members[member] = *found;
          unit.value.erase(member);
        }
        if (!members.empty()) issued.push_back({unit.key, std::move(members)});
      }
      // A unit the operation did not list, or listed with a null value, is compared with what the
      // replica stores now; if that is missing too, the page stops.
      const std::optional<Json> comparison =
          original && !original->value.is_null() ? std::optional<Json>(original->value) : storedUnit(database, unit);
      if (!comparison || !wire::equalCore(unit, *comparison)) {
        review(QStringLiteral("Accepted ledger body differs from original local financial or allocation effects (%1).")
                   .arg(unit.collection));
      }
      matched.insert(key);
    }
  }
  // The other direction: a unit this device wrote that the service did not accept back must not
  // pass unnoticed.
  for (const QString& key : expected.keys()) {
    if (!matched.contains(key)) review(QStringLiteral("Acceptance omits original local record effects."));
  }
  if (textOf(entry.at("operation").at("payload").value("commandType", Json())) == QLatin1String("purchase.confirm")) {
    checkPurchasePayments(registry, effects, expected);
  }
  // Versions are accepted only after the comparisons above have passed. The flag true sets the own
  // echo apart from the incoming path, which passes false.
  for (const wire::LedgerEffect& effect : effects) registry.accept(effect.toJson(), true);

  bool numbered = false;
  for (const IssuedNumber& number : issued) {
    sqlite::Statement read = database.connection().prepare("SELECT ordinal, body FROM sale WHERE id=?");
    read.bind(1, number.saleId);
    if (!read.step()) review(QStringLiteral("Issued invoice number has no local sale (%1).").arg(number.saleId));
    const std::int64_t ordinal = read.columnInt64(0);
    Json body = parseJson(read.columnText(1).toStdString());
    const Json stored = body.value("invoiceNumber", Json());
    const Json given = number.members.value("invoiceNumber", Json());
    // An equal number is already in place, so neither the row nor the revision changes.
    if (stored == given) continue;
    if (!stored.is_null()) review(QStringLiteral("Local sale already carries a different invoice number."));
    // Only the lifted members are added to the stored body, and the ordinal is passed back as
    // read, so the sale keeps its place and its other content.
    for (auto it = number.members.begin(); it != number.members.end(); ++it) body[it.key()] = it.value();
    database.put(QStringLiteral("sale"), number.saleId, body, ordinal);
    if (written_) written_->noteRecord(QStringLiteral("sale"), number.saleId);
    numbered = true;
  }
  // Readers of the file must not serve the sale without its number.
  if (numbered) {
    // One new random revision covers all sales numbered in this call; when none was, it stays as
    // it is.
    database.setMetadata(QString::fromLatin1(SnapshotMapper::kRevisionKey),
                         QUuid::createUuid().toString(QUuid::WithoutBraces));
  }
}

}  // namespace carvelo
