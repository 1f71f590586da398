/*
 * Checks the rules that tie a snapshot's records to each other: unique IDs, links that lead to
 * known records, and sums that agree. Apart from the empty snapshot, which goes to
 * validateRelations directly, the tests take the built-in demo snapshot as JSON, change it, and
 * decode it again with DemoSnapshotCodec. The demo data is the valid starting point, so the
 * result, "ok" or one exact sentence, comes from the change made to it.
 */
#include "data/snapshot_relations.h"

#include "data/demo_data_exceptions.h"
#include "data/demo_repository.h"
#include "data/demo_snapshot_codec.h"

#include <gtest/gtest.h>

#include <functional>

using namespace carvelo;

namespace {

// Gives "ok" or the message of the refusal. Only InvalidDemoDataException is caught; an exception
// of another type leaves the function and fails the test.
std::string check(const Json& document) {
  try {
    DemoSnapshotCodec::fromJson(document);
    return "ok";
  } catch (const InvalidDemoDataException& error) {
    return error.message().toStdString();
  }
}

Json party(const char* id, const char* name, const char* kind) {
  return Json{{"id", id}, {"name", name}, {"kind", kind}, {"phone", ""}, {"address", ""}};
}

// The party is a Json value rather than a text so that nullptr can give a payment without a party.
Json payment(const char* id, Json partyId, const char* invoiceId, std::int64_t amount, const char* kind,
             const char* date = "2026-11-10T00:00:00.000Z") {
  return Json{{"id", id}, {"partyId", partyId}, {"invoiceId", invoiceId}, {"amountMinor", amount},
              {"date", date}, {"kind", kind}};
}

// A return against sale s1, medicine m1 and batch b1. It pays out no cash and is not restocked, so
// a case varies just the line, the quantity and the amount.
Json customerReturn(const char* id, std::int64_t quantity, std::int64_t amount, const char* line = "sl1") {
  return Json{{"id", id},         {"lineId", line},       {"medicineId", "m1"},
              {"batchId", "b1"},  {"invoiceId", "s1"},    {"kind", "customer"},
              {"quantity", quantity}, {"amountMinor", amount}, {"cashMinor", 0},
              {"date", "2026-11-10T00:00:00.000Z"}, {"restocked", false}, {"reason", "Damaged"}};
}

}  // namespace

TEST(SnapshotRelations, EmptySnapshotPasses) {
  // With no records there is nothing to relate, so a snapshot that has only its reference date is
  // valid.
  EXPECT_NO_THROW(validateRelations(*DashboardSnapshot::create({.referenceDate = DateTime::utc(2026, 1, 1)})));
}

TEST(SnapshotRelations, EachRuleRefusesWithItsSentence) {
  struct Case {
    const char* name;
    // Gets the document's snapshot member, not the document as a whole.
    std::function<void(Json&)> edit;
    std::string expected;
  };
  // Cases that expect "ok" mark where a rule ends. A batch may expire on the day it was made but
  // not before, and may be made after the reference day. Medicine names match regardless of case
  // and repeated spaces, so "paracetamol   500 MG" is a duplicate; batch numbers match regardless
  // of case, but only within one medicine. A movement's date must agree with its line's in kind
  // too: a trailing Z is enough to refuse it.
  const Case cases[] = {
      {"duplicate supplier", [](Json& s) { s["suppliers"][1]["id"] = "supplier-1"; },
       "Duplicate supplier ID supplier-1."},
      {"blank party name", [](Json& s) { s["ledger"]["parties"].push_back(party("c1", " ", "customer")); },
       "Invalid party metadata."},
      {"payment without party from customer",
       [](Json& s) { s["ledger"]["payments"].push_back(payment("p", nullptr, "s4", 100, "customer")); },
       "Invalid payment party or date."},
      {"customer payment of another's sale",
       [](Json& s) {
         // The payer is a known party here, so what is refused is the link to a sale that belongs
         // to another customer.
         s["ledger"]["parties"].push_back(party("c1", "Asha", "customer"));
         s["ledger"]["payments"].push_back(payment("p", "c1", "s4", 100, "customer"));
       },
       "Invalid payment invoice."},
      {"legacy customer pays own sale",
       [](Json& s) {
         // No party is added: the ID derived from the customer's name is enough to pay that
         // customer's sale. The temporary string lives until the whole statement ends, after
         // payment has copied its text.
         s["ledger"]["payments"].push_back(
             payment("p", legacyCustomerId("Pema Tulvar").toStdString().c_str(), "s4", 100, "customer"));
       },
       "ok"},
      // Every demo batch has a supplier, so no purchase is owed to "no supplier".
      {"supplier payment without party",
       [](Json& s) { s["ledger"]["payments"].push_back(payment("p", nullptr, "p1", 100, "supplier")); },
       "Invalid payment invoice."},
      {"supplier payment with its supplier",
       [](Json& s) { s["ledger"]["payments"].push_back(payment("p", "supplier-1", "p1", 100, "supplier")); }, "ok"},
      {"supplier payment to another supplier",
       [](Json& s) { s["ledger"]["payments"].push_back(payment("p", "supplier-2", "p1", 100, "supplier")); },
       "Invalid payment invoice."},
      {"sale customer link of unknown sale", [](Json& s) { s["ledger"]["saleCustomers"]["s99"] = "c9"; },
       "Invalid sale customer link."},
      {"second reversal of one expense",
       [](Json& s) {
         const Json reversal = {{"id", "r1"}, {"expenseIndex", 0}, {"amountMinor", 45000},
                                {"date", "2026-11-10T00:00:00.000Z"}, {"reason", "Typo"}};
         s["ledger"]["reversals"].push_back(reversal);
         Json again = reversal;
         // A new ID keeps the two reversals from clashing by ID; what remains wrong is that
         // expense 0 is reversed twice.
         again["id"] = "r2";
         s["ledger"]["reversals"].push_back(again);
       },
       "Invalid expense reversal."},
      {"reversal of another amount",
       [](Json& s) {
         // The amount has to be that of the reversed expense, and 1 is not.
         s["ledger"]["reversals"].push_back({{"id", "r1"}, {"expenseIndex", 0}, {"amountMinor", 1},
                                             {"date", "2026-11-10T00:00:00.000Z"}, {"reason", "Typo"}});
       },
       "Invalid expense reversal."},
      {"return against a pending line",
       [](Json& s) { s["ledger"]["returns"].push_back(customerReturn("x", 1, 0, "sl-pending")); },
       "Invalid return reference."},
      {"returns exceeding the line",
       [](Json& s) {
         // Returns are added up per line: 30 and 7 make 37 units, more than sl1 sold.
         s["ledger"]["returns"].push_back(customerReturn("x", 30, 0));
         s["ledger"]["returns"].push_back(customerReturn("y", 7, 0));
       },
       "Return exceeds the original line."},
      {"duplicate line across kinds", [](Json& s) { s["purchaseLines"][0]["id"] = "sl1"; }, "Duplicate line ID sl1."},
      {"duplicate medicine name", [](Json& s) { s["medicines"][1]["name"] = "paracetamol   500 MG"; },
       "Duplicate medicine name."},
      {"unknown medicine supplier", [](Json& s) { s["medicines"][0]["supplierId"] = "nobody"; },
       "Unknown medicine supplier."},
      {"batch name differs from medicine", [](Json& s) { s["batches"][0]["medicineName"] = "Paracetamol"; },
       "Invalid batch catalog relation."},
      {"batch without medicine", [](Json& s) { s["batches"][0]["medicineId"] = nullptr; },
       "Invalid batch catalog relation."},
      {"duplicate batch number", [](Json& s) { s["batches"][3]["batchNumber"] = "pcm-01"; },
       "Duplicate medicine batch number."},
      {"same number under another medicine", [](Json& s) { s["batches"][1]["batchNumber"] = "PCM-01"; }, "ok"},
      {"expires before manufacture", [](Json& s) { s["batches"][0]["expiresAt"] = "2025-12-31T00:00:00.000"; },
       "Invalid batch date order."},
      {"expires on manufacture day", [](Json& s) { s["batches"][6]["expiresAt"] = "2026-01-01T00:00:00.000"; }, "ok"},
      {"manufactured after the reference day",
       [](Json& s) { s["batches"][6]["manufacturedAt"] = "2026-12-01T00:00:00.000"; }, "ok"},
      {"line discount above value", [](Json& s) { s["saleLines"][0]["discountMinor"] = 180001; },
       "Invalid line discount."},
      {"line on another medicine's batch", [](Json& s) { s["saleLines"][0]["batchId"] = "b2"; },
       "Invalid medicine/batch relation."},
      {"line of unknown sale", [](Json& s) { s["saleLines"][0]["invoiceId"] = "s99"; }, "Unknown line invoice."},
      {"adjustment with line", [](Json& s) { s["stockMovements"][16]["lineId"] = "sl1"; },
       "Adjustment cannot link to a transaction line."},
      {"movement of unknown line", [](Json& s) { s["stockMovements"][0]["lineId"] = "nope"; },
       "Unknown movement line."},
      {"movement reference differs", [](Json& s) { s["stockMovements"][0]["reference"] = "X"; },
       "Movement does not match its line."},
      {"movement date in another kind", [](Json& s) { s["stockMovements"][0]["date"] = "2026-08-14T00:00:00.000Z"; },
       "Movement does not match its line."},
      {"line without movement",
       [](Json& s) {
         // Erased from the back, because erasing index 0 first would move entry 16 to 15.
         s["stockMovements"].erase(16);
         s["stockMovements"].erase(0);
         s["batches"][2]["quantity"] = 10;
       },
       "Transaction line has no stock movement."},
      {"unknown opening batch", [](Json& s) { s["openingBalances"][0]["batchId"] = "b99"; },
       "Unknown opening balance batch."},
      {"stock off by one", [](Json& s) { s["batches"][6]["quantity"] = 61; }, "Stock does not reconcile for b7."},
      {"receipt of unknown sale", [](Json& s) { s["receipts"][0]["saleId"] = "s99"; }, "Unknown receipt sale."},
      {"receipts short", [](Json& s) { s["receipts"][2]["amountMinor"] = 39999; },
       "Receipts do not reconcile for s3."},
      {"sale total off", [](Json& s) {
         s["sales"][3]["totalMinor"] = 65001;
       }, "Sale lines do not reconcile for s4."},
      {"discount not allocated", [](Json& s) { s["sales"][3]["discountMinor"] = 5; },
       "Invoice discount allocation does not reconcile."},
      {"purchase total off", [](Json& s) { s["purchases"][4]["totalMinor"] = 87500; },
       "Purchase lines do not reconcile for p5."},
  };
  const Json base = DemoSnapshotCodec::toJson(*builtInDemoSnapshot());
  for (const Case& c : cases) {
    // A copy per case keeps one edit from reaching the next case.
    Json document = base;
    c.edit(document["snapshot"]);
    EXPECT_EQ(check(document), c.expected) << c.name;
  }
}

// The limit on total stock is inclusive: 1000000 units in all batches together pass and 1000001 do
// not.
TEST(SnapshotRelations, AggregateStockLimit) {
  const auto withOpening = [](std::int64_t units) {
    Json document = DemoSnapshotCodec::toJson(*builtInDemoSnapshot());
    Json& s = document["snapshot"];
    // b5 holds nothing; give it enough opening stock to reach the total.
    std::int64_t others = 0;
    // The sum includes b5, which adds 0. If the other batches held 700 units, b5 would get 999300
    // to reach a total of 1000000.
    for (const Json& batch : s["batches"]) others += batch["quantity"].get<std::int64_t>();
    s["batches"][4]["quantity"] = units - others;
    // The opening balance needs the same figure as the batch, or b5 would no longer reconcile and
    // even the total of 1000000 would be refused.
    s["openingBalances"][4]["quantity"] = units - others;
    return document;
  };
  EXPECT_EQ(check(withOpening(1000000)), "ok");
  EXPECT_EQ(check(withOpening(1000001)), "Inventory exceeds safe aggregate limits.");
}
