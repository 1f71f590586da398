/*
 * Checks that effects from the local store survive the trip to wire records and back. A table of
 * sample operations feeds one parameterised test: wireEffectsOf makes wire effects,
 * validatedEffect checks them, and normalizeEffect turns them back into write units, which must
 * match those that expectedUnits derives from the same effects. The other tests read single wire
 * fields, such as search keys, merged effects and global ids, and check which errors bad input
 * raises. The replica from fixtureReplica() supplies the global ids and expense indices.
 */
#include "ledger_wire/collections.h"
#include "ledger_wire/entry_validation.h"
#include "ledger_wire/normalization.h"
#include "ledger_wire/record_comparison.h"
#include "ledger_wire/wire_records.h"

#include "core/support/errors.h"
#include "qt_printers.h"
#include "wire_fixtures.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

namespace carvelo::wire {
namespace wire_round_trip_test {

using testing::FakeReplica;
using testing::fixtureReplica;

Json recordEffect(const char* collection, const char* id, Json record) {
  return {{"collection", collection}, {"recordId", id}, {"record", std::move(record)}};
}

Json mapEffect(const char* kind, const char* key, const char* value) {
  return {{"collection", kind}, {"recordId", key}, {"value", value}};
}

const Json kSupplierParty = {
    {"id", "supplier-1"}, {"name", "Himal Pharma"}, {"kind", "supplier"}, {"phone", ""}, {"address", ""}};
const Json kBatch = {{"id", "batch:1"},
                     {"medicineName", "Paracetamol"},
                     {"medicineId", "medicine:1"},
                     {"supplierId", "supplier-1"},
                     {"purchaseRateMinor", 100},
                     {"batchNumber", "B-1"},
                     {"manufacturedAt", "2025-01-01T00:00:00.000Z"},
                     {"expiresAt", "2027-01-31T00:00:00.000Z"},
                     {"quantity", 97},
                     {"lowStockThreshold", 5}};

Json saleLine() {
  return {{"id", "line-1"},
          {"invoiceId", "sale-1"},
          {"reference", "S-1"},
          {"date", "2026-03-01T09:15:00.000Z"},
          {"medicineId", "medicine:1"},
          {"batchId", "batch:1"},
          {"quantity", 3},
          {"unitPriceMinor", 250},
          {"discountMinor", 50},
          {"status", "confirmed"},
          {"particulars", "Paracetamol\nB-1"}};
}

// lineId is taken as Json so that the stock adjustment, which belongs to no invoice line, can pass
// nullptr and get a JSON null. The quantity is signed: the sale passes -3 and the purchase 10.
Json movement(const char* id, const char* kind, const Json& lineId, int quantity, int price) {
  return {{"id", id},
          {"date", "2026-03-01T09:15:00.000Z"},
          {"reference", "Count"},
          {"medicineId", "medicine:1"},
          {"batchId", "batch:1"},
          {"kind", kind},
          {"quantity", quantity},
          {"lineId", lineId},
          {"unitPriceMinor", price},
          {"status", "confirmed"}};
}

// The local record effects of one operation per kind of command, as the
// local store journals them.
struct Operation {
  // Used as an identifier twice: googletest puts it in the test name, so it must be unique and
  // made of letters, digits or underscores, and the WireRecords tests look operations up by it.
  const char* name;
  Json effects;
};

// Nothing carries over from one entry to the next: the customer payment names sale-2, but the
// effects that create that sale are not applied first. A new record id therefore has to be
// registered in the fixture replica, or wireEffectsOf throws a StateError.
std::vector<Operation> operations() {
  return {
      {"medicineRegister",
       {recordEffect("medicines", "medicine:1",
                     {{"id", "medicine:1"},
                      {"name", "Paracetamol"},
                      {"generic", ""},
                      {"manufacturer", ""},
                      {"category", ""},
                      {"currentSellingPriceMinor", 150},
                      {"mrpMinor", 160},
                      {"mrpPrice", {{"originalMinor", 100}, {"currency", "INR"}, {"rateVersion", 1}}},
                      {"lowStockThreshold", 5},
                      {"supplierId", "supplier-1"},
                      {"notes", ""}}),
        recordEffect("batches", "batch:1", kBatch),
        recordEffect("openingBalances", "opening_stock:0",
                     {{"date", "2026-01-01T00:00:00.000Z"},
                      {"batchId", "batch:1"},
                      {"quantity", 10},
                      {"purchaseRateMinor", 100},
                      {"reference", "Opening"}})}},
      {"walkInSale",
       {recordEffect("batches", "batch:1", kBatch),
        recordEffect("sales", "sale-1",
                     {{"id", "sale-1"},
                      {"invoice", "S-1"},
                      {"customer", "Ram"},
                      {"date", "2026-03-01T09:15:00.000Z"},
                      {"totalMinor", 900},
                      {"paidMinor", 900},
                      {"discountMinor", 100},
                      {"discountBasisPoints", 1000},
                      {"invoiceDetails", {{"clinic", "Care"}}}}),
        recordEffect("receipts", "receipt:0",
                     {{"date", "2026-03-01T09:15:00.000Z"}, {"amountMinor", 900}, {"saleId", "sale-1"}}),
        recordEffect("saleLines", "line-1", saleLine()),
        recordEffect("stockMovements", "move-1", movement("move-1", "sale", "line-1", -3, 250)),
        mapEffect("commands", "sale-key", "[\"sale\"]")}},
      {"saleToACustomer",
       {recordEffect("sales", "sale-2",
                     {{"id", "sale-2"},
                      {"invoice", "S-2"},
                      {"customer", "Sita"},
                      {"date", "2026-03-01T00:00:00.000Z"},
                      {"totalMinor", 500},
                      {"paidMinor", 0},
                      {"discountMinor", 0}}),
        mapEffect("saleCustomers", "sale-2", "customer-1")}},
      {"purchase",
       {recordEffect("suppliers", "supplier-1", {{"id", "supplier-1"}, {"name", "Himal Pharma"}}),
        recordEffect("batches", "batch:1", kBatch),
        recordEffect(
            "purchases", "purchase-1",
            {{"id", "purchase-1"}, {"invoice", "P-1"}, {"date", "2026-03-01T00:00:00.000Z"}, {"totalMinor", 1000}}),
        recordEffect("purchaseLines", "pline-1",
                     {{"id", "pline-1"},
                      {"invoiceId", "purchase-1"},
                      {"reference", "P-1"},
                      {"date", "2026-03-01T00:00:00.000Z"},
                      {"medicineId", "medicine:1"},
                      {"batchId", "batch:1"},
                      {"quantity", 10},
                      {"unitPriceMinor", 100},
                      {"discountMinor", 0},
                      {"status", "confirmed"},
                      {"originalPrice", {{"originalMinor", 100}, {"currency", "NPR"}, {"rateVersion", 1}}}}),
        recordEffect("stockMovements", "move-1", movement("move-1", "purchase", "pline-1", 10, 100)),
        recordEffect("parties", "supplier-1", kSupplierParty),
        recordEffect("payments", "pay-1",
                     {{"id", "pay-1"},
                      {"partyId", "supplier-1"},
                      {"invoiceId", "purchase-1"},
                      {"amountMinor", 500},
                      {"date", "2026-03-01T00:00:00.000Z"},
                      {"kind", "supplier"}})}},
      {"customerPartyAndPayment",
       {recordEffect(
            "parties", "customer-1",
            {{"id", "customer-1"}, {"name", "Sita"}, {"kind", "customer"}, {"phone", "98"}, {"address", "Patan"}}),
        recordEffect("payments", "pay-2",
                     {{"id", "pay-2"},
                      {"partyId", "customer-1"},
                      {"invoiceId", "sale-2"},
                      {"amountMinor", 200},
                      {"date", "2026-03-02T00:00:00.000Z"},
                      {"kind", "customer"}})}},
      {"returns",
       {recordEffect("batches", "batch:1", kBatch),
        recordEffect("stockMovements", "move-2", movement("move-2", "purchase", "pline-1", 2, 100)),
        recordEffect("returns", "return-1",
                     {{"id", "return-1"},
                      {"lineId", "line-1"},
                      {"medicineId", "medicine:1"},
                      {"batchId", "batch:1"},
                      {"invoiceId", "sale-1"},
                      {"kind", "customer"},
                      {"quantity", 1},
                      {"amountMinor", 250},
                      {"cashMinor", 0},
                      {"date", "2026-03-02T00:00:00.000Z"},
                      {"restocked", false},
                      {"reason", "Damaged"}}),
        recordEffect("returns", "return-2",
                     {{"id", "return-2"},
                      {"lineId", "pline-1"},
                      {"medicineId", "medicine:1"},
                      {"batchId", "batch:1"},
                      {"invoiceId", "purchase-1"},
                      {"kind", "supplier"},
                      {"quantity", 2},
                      {"amountMinor", 200},
                      {"cashMinor", 200},
                      {"date", "2026-03-02T00:00:00.000Z"},
                      {"restocked", true},
                      {"reason", "Expired"}})}},
      {"stockAdjustment",
       {recordEffect("batches", "batch:1", kBatch),
        recordEffect("stockMovements", "move-3", movement("move-3", "adjustment", nullptr, -1, 0))}},
      {"expense",
       {recordEffect("expenses", "expense:2", {{"date", "2026-03-01T00:00:00.000Z"}, {"amountMinor", 1200}}),
        mapEffect("expenseLabels", "2", "Rent · March · shop")}},
      {"expenseReversal",
       {recordEffect("reversals", "reversal-1",
                     {{"id", "reversal-1"},
                      {"expenseIndex", 2},
                      {"amountMinor", 1200},
                      {"date", "2026-03-02T00:00:00.000Z"},
                      {"reason", "Duplicate"}})}},
      {"preferences", {mapEffect("settings", "clinicName", "Care"), mapEffect("settings", "clinicPan", "123")}},
      {"reminder", {mapEffect("reminderStatuses", "sale-1", "Contacted")}},
  };
}

// Gives one unit per effect, in order, with two exceptions: a commands entry gives none and a
// walk-in sale gives two. The walkInSale operation has 6 effects; the commands entry drops out and
// the derived customer link comes in, which makes 6 units again.
std::vector<WriteUnit> expectedUnits(const Json& effects) {
  std::vector<WriteUnit> units;
  for (const Json& effect : effects) {
    const QString collection = fromStd(effect.at("collection").get<std::string>());
    if (collection == kCommands) continue;
    // Records are put in canonical form first, so that the comparison does not depend on how the
    // table spells them. Map values are plain strings and go in as they are.
    const Json value = effect.contains("record") ? canonicalLocal(effect.at("record")) : effect.at("value");
    units.push_back({collection, fromStd(effect.at("recordId").get<std::string>()), value});
    // A walk-in sale's customer is the party the service derives from its name.
    if (collection == kSales && effects.dump().find("\"saleCustomers\"") == std::string::npos) {
      // The last unit is the sale pushed just above, so the link gets the sale's id as its key.
      // The condition searches the text of the whole operation, so one operation should not mix a
      // walk-in sale with a sale that has its own saleCustomers effect.
      units.push_back({kSaleCustomers.toString(), units.back().key, "legacy-customer:UmFt"});
    }
  }
  return units;
}

class WireRoundTrip : public ::testing::TestWithParam<Operation> {};

TEST_P(WireRoundTrip, LocalEffectsToWireAndBackGiveTheSameUnits) {
  const FakeReplica replica = fixtureReplica();
  // Keyed by unit key because wire effects may be grouped differently from the local ones. A later
  // unit with an equal key replaces the earlier one, so the last content of a repeated unit
  // counts.
  QHash<QString, WriteUnit> expected;
  for (const WriteUnit& unit : expectedUnits(GetParam().effects)) expected.insert(unit.unitKey(), unit);

  QSet<QString> matched;
  for (const LedgerEffect& wireEffect : wireEffectsOf(GetParam().effects, replica)) {
    Json accepted = wireEffect.toJson();
    accepted["version"] = 1;
    // The service's records pass the checks every accepted entry passes.
    const LedgerEffect effect = validatedEffect(accepted);
    // One wire effect may split into several units: the expense comes back as both its expenses
    // record and its expenseLabels text, and the shop record as a unit for each of the two
    // settings.
    for (const WriteUnit& unit : normalizeEffect(replica, effect)) {
      // Has to stop the test: looking up a missing key in a QHash gives a default-built unit, and
      // the comparison below would then report a misleading difference.
      ASSERT_TRUE(expected.contains(unit.unitKey())) << unit.unitKey().toStdString();
      EXPECT_TRUE(equalCore(unit, expected.value(unit.unitKey()).value)) << unit.unitKey().toStdString() << "\n"
                                                                         << unit.value.dump() << "\n"
                                                                         << expected.value(unit.unitKey()).value.dump();
      matched.insert(unit.unitKey());
    }
  }
  // Each matched key was found in the expected units, so equal sizes mean equal sets. In the
  // purchase operation 7 local effects travel as 6 wire effects and must still come back as 7
  // units.
  EXPECT_EQ(matched.size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(EveryCommandKind, WireRoundTrip, ::testing::ValuesIn(operations()),
                         [](const ::testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

TEST(WireRecords, CarryGlobalIdsSearchKeysAndWhatTheLocalFormKeepsElsewhere) {
  const FakeReplica replica = fixtureReplica();
  const auto all = operations();
  const auto find = [&all](const char* name) {
    return *std::find_if(all.begin(), all.end(), [name](const Operation& o) { return std::string(o.name) == name; });
  };
  const auto purchase = wireEffectsOf(find("purchase").effects, replica);
  // The supplier entry and the supplier's party make one party effect.
  ASSERT_EQ(purchase.size(), 6u);
  // The merged party takes the place of the earlier suppliers effect, which puts the batch at 1,
  // the purchase at 2 and its line at 3.
  EXPECT_EQ(purchase[0].collection, "parties");
  EXPECT_EQ(purchase[0].record.at("nameKey"), "himal pharma");
  // Comparing the whole dump makes an extra or missing field fail too. The local record has no
  // paidMinor, and the 500 equals the amount of payment pay-1 in the same operation. The timestamp
  // is cut to its day, and the customer fields stay present as null.
  EXPECT_EQ(purchase[2].record.dump(), Json({{"id", toStd(replica.g("purchases", "purchase-1"))},
                                             {"invoice", "P-1"},
                                             {"invoiceKey", "p-1"},
                                             {"date", "2026-03-01"},
                                             {"totalMinor", 1000},
                                             {"paidMinor", 500},
                                             {"discountMinor", 0},
                                             {"customer", nullptr},
                                             {"customerId", nullptr}})
                                           .dump());
  // The local purchase line holds neither a supplier nor a total, so both are added on the way
  // out. The total is 10 pieces at 100 with a discount of 0, which gives 1000.
  EXPECT_EQ(purchase[3].record.at("supplierId"), toStd(replica.g("parties", "supplier-1")));
  EXPECT_EQ(purchase[3].record.at("totalMinor"), 1000);

  const auto expense = wireEffectsOf(find("expense").effects, replica);
  ASSERT_EQ(expense.size(), 1u);
  // The local id ends in 2, but the wire carries 7, the index the replica gives for this expense.
  // Two different numbers make a mix-up of the local and the service index visible.
  EXPECT_EQ(expense[0].record.at("index"), 7);
  // The label "Rent · March · shop" is split at its first separator only, so the description keeps
  // the second one.
  EXPECT_EQ(expense[0].record.at("category"), "Rent");
  EXPECT_EQ(expense[0].record.at("description"), "March · shop");

  const auto reversal = wireEffectsOf(find("expenseReversal").effects, replica);
  // The local reversal knows its expense only by index 2. The wire record names it by global id
  // and also turns the index into 7.
  EXPECT_EQ(reversal[0].record.at("expenseId"), toStd(replica.g("expenses", "expense:2")));
  EXPECT_EQ(reversal[0].record.at("expenseIndex"), 7);

  const auto preferences = wireEffectsOf(find("preferences").effects, replica);
  // Two settings make a single wire record, whose id is "shop" rather than the key of either
  // setting.
  ASSERT_EQ(preferences.size(), 1u);
  EXPECT_EQ(preferences[0].recordId, "shop");
}

TEST(WireRecords, ARepeatedLocalEffectMakesOneWireEffectWithItsLastContent) {
  Json later = kBatch;
  later["quantity"] = 90;
  const Json effects = {recordEffect("batches", "batch:1", kBatch), mapEffect("reminderStatuses", "sale-1", "Pending"),
                        recordEffect("batches", "batch:1", later),
                        mapEffect("reminderStatuses", "sale-1", "Dismissed")};
  const auto wire = wireEffectsOf(effects, fixtureReplica());
  ASSERT_EQ(wire.size(), 2u);
  // The batch keeps the position of its first effect and takes the quantity of its last one, 90
  // instead of 97, although a reminder effect stands between the two.
  EXPECT_EQ(wire[0].record.at("quantity"), 90);
  EXPECT_EQ(wire[0].record.at("numberKey"), "b-1");
  EXPECT_EQ(wire[1].record.at("status"), "Dismissed");
}

TEST(WireRecords, AnExpenseWithoutAServiceIndexOrARecordWithoutAGlobalIdFails) {
  FakeReplica replica = fixtureReplica();
  // Only the indices are removed; the registered global ids stay, so the first StateError below is
  // about the index alone.
  replica.expenseIndices.clear();
  const Json expense = {
      recordEffect("expenses", "expense:2", {{"date", "2026-03-01T00:00:00.000Z"}, {"amountMinor", 1}})};
  EXPECT_THROW(wireEffectsOf(expense, replica), StateError);
  const Json unknown = {recordEffect("payments", "pay-9", {{"id", "pay-9"}})};
  EXPECT_THROW(wireEffectsOf(unknown, replica), StateError);
  // Malformed input is a different kind of error: this effect has no recordId and no content,
  // while the StateErrors above come from well-formed effects that the replica cannot resolve.
  EXPECT_THROW(wireEffectsOf(Json::array({{{"collection", "sales"}}}), replica), FormatError);
}

}  // namespace wire_round_trip_test
}  // namespace carvelo::wire
