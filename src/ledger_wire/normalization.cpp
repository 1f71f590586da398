/*
 * Turns one accepted effect into the writes that store it locally. A copy of the record gets local
 * ids and ISO dates, then loses or gains members according to its collection. Side entries, such
 * as a sale's customer or an expense's label, are collected separately and follow the record's own
 * write. Preferences and reminders return early, without a record write. The registry must already
 * know the record and what it refers to.
 */
#include "ledger_wire/normalization.h"

#include "ledger_wire/collections.h"
#include "ledger_wire/ledger_day.h"
#include "ledger_wire/record_references.h"

namespace carvelo::wire {
namespace {

QString text(const Json& value) { return fromStd(value.get<std::string>()); }

// The record's position in its table, which the local store keys these
// records by.
std::int64_t positionOf(const LedgerIdentityLookup& registry, QStringView collection, const QString& globalId) {
  const auto position = registry.ordinal(collection, globalId);
  // A record without a position is treated like an unregistered one.
  if (!position) throw remoteDependencyUnavailable(collection, globalId);
  return *position;
}

void localizeReferences(const LedgerIdentityLookup& registry, QStringView collection, Json& record) {
  for (const char* member : referenceMembers()) {
    const auto found = record.find(member);
    // Absent and null references stay as they are; only a real id is looked up, and an unknown one
    // makes the lookup throw.
    if (found == record.end() || found->is_null()) continue;
    *found = toStd(registry.local(referencedCollection(collection, member, record), text(*found)));
  }
}

}  // namespace

QString expenseLabel(const QString& category, const QString& description) {
  return category + QStringLiteral(" · ") + description;
}

std::vector<WriteUnit> normalizeEffect(const LedgerIdentityLookup& registry, const LedgerEffect& effect) {
  const QString& collection = effect.collection;
  const QString localId = registry.local(collection, effect.recordId);
  // Changes go to this copy, so the caller's effect keeps its global ids.
  Json record = effect.record;
  record["id"] = toStd(localId);
  for (const char* member : {"date", "manufacturedAt", "expiresAt"}) {
    if (record.contains(member)) record[member] = toStd(ledgerDayIso(record.at(member)));
  }
  localizeReferences(registry, collection, record);
  for (const char* member : {"nameKey", "numberKey", "invoiceKey"}) record.erase(member);

  if (collection == kPreferences) {
    std::vector<WriteUnit> units;
    // Each setting becomes its own write: values with two members give two units, and an empty
    // object gives none.
    for (const auto& [name, value] : record.at("values").items()) {
      units.push_back({kSettings.toString(), fromStd(name), value});
    }
    return units;
  }
  if (collection == kReminders) return {{kReminderStatuses.toString(), localId, record.at("status")}};

  std::vector<WriteUnit> mapUnits;
  if (collection == kSales) {
    // Taken out before the erase, because the customer link is stored in a map of its own, keyed
    // by the sale.
    const Json customerId = record.value("customerId", Json());
    record.erase("customerId");
    if (!customerId.is_null()) mapUnits.push_back({kSaleCustomers.toString(), localId, customerId});
    if (record.value("customer", Json()).is_null()) record["customer"] = "";
  }
  if (collection == kPurchases) {
    for (const char* member : {"customerId", "customer", "paidMinor", "discountMinor"}) record.erase(member);
  }
  if (collection == kSaleLines || collection == kPurchaseLines) {
    record.erase("supplierId");
    record.erase("totalMinor");
  }
  if (collection == kReturns) record.erase("supplierId");
  if (collection == kReceipts || collection == kOpeningBalances || collection == kExpenses) record.erase("id");
  if (collection == kExpenses) {
    // The position is looked up by the global id from the effect, since the record's own id is
    // already gone.
    const std::int64_t position = positionOf(registry, collection, effect.recordId);
    // The label has to be built before category and description are erased below.
    mapUnits.push_back({kExpenseLabels.toString(), QString::number(position),
                        toStd(expenseLabel(text(record.at("category")), text(record.at("description"))))});
    for (const char* member : {"category", "description", "index"}) record.erase(member);
  }
  if (collection == kReversals) {
    const QString expenseId = text(record.at("expenseId"));
    record.erase("expenseId");
    const auto position = registry.ordinal(kExpenses, expenseId);
    // Here a missing position is a FormatError, unlike the StateError from positionOf.
    if (!position) throw FormatError(QStringLiteral("Reversal expense dependency is unavailable."));
    record["expenseIndex"] = *position;
  }
  // A supplier is written twice, as a party and as a short id and name entry.
  if (collection == kParties && record.at("kind") == "supplier") {
    Json supplier = Json::object();
    supplier["id"] = toStd(localId);
    supplier["name"] = record.at("name");
    mapUnits.push_back({kSuppliers.toString(), localId, supplier});
  }

  // The record comes first, then its side entries, so an expense gives two units.
  std::vector<WriteUnit> units{{collection, localId, record}};
  units.insert(units.end(), mapUnits.begin(), mapUnits.end());
  return units;
}

}  // namespace carvelo::wire
