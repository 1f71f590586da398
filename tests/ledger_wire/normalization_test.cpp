/*
 * Checks how normalizeEffect turns a service effect into the units written locally. Records come
 * from wireRecord, pass through validatedEffect in effectOf, and are resolved against the aliases
 * of fixtureReplica; the resulting units are compared as text. The remaining tests alter one
 * record to reach the purchase-side lookups and the failures for unknown references.
 */
#include "ledger_wire/normalization.h"

#include "core/support/errors.h"
#include "ledger_wire/entry_validation.h"
#include "qt_printers.h"
#include "wire_fixtures.h"

#include <gtest/gtest.h>

namespace carvelo::wire {
namespace normalization_test {

using testing::fixtureReplica;
using testing::wireRecord;

LedgerEffect effectOf(const testing::FakeReplica& replica, const char* collection) {
  const Json record = wireRecord(replica, collection);
  // Version 1 and the record's own id complete the effect; validation runs first, so the tests
  // normalize what a validated entry would deliver.
  return validatedEffect(
      {{"collection", collection}, {"recordId", record.at("id")}, {"version", 1}, {"record", record}});
}

std::string unitsText(const std::vector<WriteUnit>& units) {
  std::string text;
  // The text keeps the order of units and of members, so a reordered but otherwise equal result
  // fails too.
  for (const WriteUnit& unit : units) text += toStd(unit.unitKey()) + "=" + unit.value.dump() + "\n";
  return text;
}

TEST(NormalizeEffect, WritesLocalRecordsAndTheLedgerMapEntriesTheyImply) {
  const auto replica = fixtureReplica();
  const struct {
    const char* collection;
    std::string units;
  } cases[] = {
      {"sales",
       "sales:sale-1={\"id\":\"sale-1\",\"invoice\":\"S-1\",\"date\":\"2026-03-01T00:00:00.000Z\",\"totalMinor\":900,"
       "\"paidMinor\":900,\"discountMinor\":100,\"customer\":\"Ram\",\"discountBasisPoints\":1000}\n"
       "saleCustomers:sale-1=\"legacy-customer:UmFt\"\n"},
      {"purchases",
       "purchases:purchase-1={\"id\":\"purchase-1\",\"invoice\":\"P-1\",\"date\":\"2026-03-01T00:00:00.000Z\","
       "\"totalMinor\":1000}\n"},
      {"receipts",
       "receipts:receipt:0={\"saleId\":\"sale-1\",\"date\":\"2026-03-01T00:00:00.000Z\",\"amountMinor\":900}\n"},
      {"expenses",
       "expenses:expense:2={\"date\":\"2026-03-01T00:00:00.000Z\",\"amountMinor\":1200}\n"
       "expenseLabels:2=\"Rent · March\"\n"},
      {"reversals",
       "reversals:reversal-1={\"id\":\"reversal-1\",\"expenseIndex\":2,\"amountMinor\":1200,"
       "\"date\":\"2026-03-02T00:00:00.000Z\",\"reason\":\"Duplicate\"}\n"},
      {"parties",
       "parties:supplier-1={\"id\":\"supplier-1\",\"name\":\"Himal Pharma\",\"kind\":\"supplier\",\"phone\":\"\","
       "\"address\":\"\"}\n"
       "suppliers:supplier-1={\"id\":\"supplier-1\",\"name\":\"Himal Pharma\"}\n"},
      {"saleLines",
       "saleLines:line-1={\"id\":\"line-1\",\"invoiceId\":\"sale-1\",\"reference\":\"S-1\","
       "\"date\":\"2026-03-01T00:00:00.000Z\",\"medicineId\":\"medicine:1\",\"batchId\":\"batch:1\",\"quantity\":3,"
       "\"unitPriceMinor\":250,\"discountMinor\":50,\"status\":\"confirmed\"}\n"},
      {"preferences", "settings:clinicName=\"Care\"\n"},
      {"reminders", "reminderStatuses:sale-1=\"Contacted\"\n"},
  };
  // Service numbering does not reach the local records: the wire expense has index 7, but its
  // local ordinal is 2, so the label is keyed 2 and the reversal gets expenseIndex 2. Wire ids
  // become local ids, days become midnight UTC, and members without a local place, such as
  // invoiceKey, are dropped.
  for (const auto& c : cases) {
    EXPECT_EQ(unitsText(normalizeEffect(replica, effectOf(replica, c.collection))), c.units) << c.collection;
  }
}

TEST(NormalizeEffect, PurchaseSideReferencesFollowTheKind) {
  const auto replica = fixtureReplica();
  Json record = wireRecord(replica, "returns");
  record["kind"] = "supplier";
  record["lineId"] = toStd(replica.g("purchaseLines", "pline-1"));
  record["invoiceId"] = toStd(replica.g("purchases", "purchase-1"));
  // The kind decides where lineId and invoiceId are looked up. These ids exist only under
  // purchaseLines and purchases, so a sale-side lookup would find nothing. The effect is built
  // directly here, without effectOf.
  const auto units = normalizeEffect(replica, {"returns", replica.g("returns", "return-1"), 1, record});
  EXPECT_EQ(units.at(0).value.at("lineId"), "pline-1");
  EXPECT_EQ(units.at(0).value.at("invoiceId"), "purchase-1");
}

TEST(NormalizeEffect, UnknownDependenciesFailWithTheirSentences) {
  auto replica = fixtureReplica();
  LedgerEffect line = effectOf(replica, "saleLines");
  // A well-formed UUID that the fixture never registered, so the lookup of the medicine fails
  // rather than the format.
  line.record["medicineId"] = "0b7c6e1e-0000-5000-8000-000000000000";
  try {
    normalizeEffect(replica, line);
    // Reached only if nothing was thrown; without it a missing exception would pass unnoticed.
    FAIL() << "normalized";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), "Remote dependency medicines/0b7c6e1e-0000-5000-8000-000000000000 is unavailable.");
  }

  LedgerEffect reversal = effectOf(replica, "reversals");
  reversal.record["expenseId"] = "0b7c6e1e-0000-5000-8000-000000000001";
  try {
    normalizeEffect(replica, reversal);
    FAIL() << "normalized";
  } catch (const FormatError& error) {
    // A missing expense has its own sentence and is a FormatError, unlike the StateError for the
    // medicine above.
    EXPECT_EQ(error.message(), "Reversal expense dependency is unavailable.");
  }
}

}  // namespace normalization_test
}  // namespace carvelo::wire
