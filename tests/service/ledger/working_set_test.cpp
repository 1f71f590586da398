/*
 * Stores a few records in a shop, asks loadWorkingSet what a ledger command needs, and compares
 * the answer as a set of "collection/recordId" names. Each test calls store for its records first
 * and load afterwards, since load reads what the database holds at that moment. Records are
 * reached by an id in the command, by a reference from a record already found, or by an expected
 * version.
 */
#include "service/ledger/working_set.h"
#include "ledger_wire/reference_key.h"
#include "service/routes/shop_routes_fixture.h"
#include "service/store/ledger_store.h"

#include <gtest/gtest.h>

#include <set>

namespace carvelo::testing {
namespace working_set_test {

// Records by their text alone: the loader reads only the members it follows.
class WorkingSetTest : public ShopRoutesTest {
 protected:
  // Puts the id inside the record as well as beside it, so the two cannot disagree. The record is
  // taken by value, so this copy alone is changed.
  void store(const char* collection, const char* id, Json record) {
    record["id"] = id;
    service::LedgerStore(connection())
        .write(shop_, {{QString::fromLatin1(collection), QString::fromLatin1(id), 1, record}});
  }

  // Gives names such as "batches/m1-stocked". A set has no order and folds repeats, so the tests
  // prove which records are loaded, not their sequence or that each comes once.
  std::set<std::string> load(const char* type, Json command, Json expected = Json::object()) {
    const Json payload = {{"commandType", type}, {"command", std::move(command)}, {"expectedVersions", expected}};
    service::LedgerStore ledger(connection());
    std::set<std::string> names;
    for (const auto& record : service::loadWorkingSet(ledger, shop_, payload)) {
      names.insert(record.collection + "/" + record.recordId);
    }
    return names;
  }
};

TEST_F(WorkingSetTest, ASaleReadsTheStockedBatchesOfItsMedicinesAndWhatTheyName) {
  store("parties", "supplier", {{"kind", "supplier"}});
  store("medicines", "m1", Json::object());
  store("medicines", "m2", Json::object());
  // For a sale of m1 this batch counts with quantity 4 and leads on to its supplier, while
  // m1-empty drops out with quantity 0.
  store("batches", "m1-stocked", {{"medicineId", "m1"}, {"quantity", 4}, {"supplierId", "supplier"}});
  store("batches", "m1-empty", {{"medicineId", "m1"}, {"quantity", 0}});
  store("batches", "m2-stocked", {{"medicineId", "m2"}, {"quantity", 9}});
  // The key " s-7 " finds this sale despite its spaces and pulls in a chain: old-line through
  // invoiceId, old-move through lineId, then batch m2-stocked and medicine m2, which the command
  // itself does not name.
  store("sales", "old", {{"invoiceKey", "s-7"}, {"totalMinor", 5}, {"paidMinor", 5}});
  store("saleLines", "old-line", {{"invoiceId", "old"}, {"medicineId", "m2"}, {"batchId", "m2-stocked"}});
  store("stockMovements", "old-move", {{"lineId", "old-line"}, {"medicineId", "m2"}, {"batchId", "m2-stocked"}});

  EXPECT_EQ(load("sale.confirm", {{"invoice", "S-8"}, {"items", {{{"medicineId", "m1"}}}}}),
            (std::set<std::string>{"batches/m1-stocked", "medicines/m1", "parties/supplier"}));
  // A sale with a taken invoice key brings that sale with its lines and their movements.
  EXPECT_EQ(
      load("sale.confirm", {{"invoice", " s-7 "}, {"items", {{{"medicineId", "m1"}}}}}),
      (std::set<std::string>{"batches/m1-stocked", "medicines/m1", "parties/supplier", "sales/old",
                             "saleLines/old-line", "stockMovements/old-move", "batches/m2-stocked", "medicines/m2"}));
  // An adjustment reads its batch and what the batch names, plus what its expected versions name.
  EXPECT_EQ(load("stock.adjust", {{"batchId", "m1-empty"}}, {{toStd(wire::referenceKey(u"medicines", "m2")), 1}}),
            (std::set<std::string>{"batches/m1-empty", "medicines/m1", "medicines/m2"}));
}

TEST_F(WorkingSetTest, APaymentReadsTheOpenSalesOfItsCustomer) {
  store("parties", "asha", {{"kind", "customer"}});
  // Still owed: 500 - 100 = 400, so this sale is loaded. The next has 500 - 500 = 0 open, and the
  // last belongs to another customer.
  store("sales", "owing", {{"customerId", "asha"}, {"totalMinor", 500}, {"paidMinor", 100}});
  store("sales", "settled", {{"customerId", "asha"}, {"totalMinor", 500}, {"paidMinor", 500}});
  store("sales", "others", {{"customerId", "ravi"}, {"totalMinor", 500}, {"paidMinor", 0}});
  EXPECT_EQ(load("payment.record", {{"partyId", "asha"}, {"kind", "customer"}}),
            (std::set<std::string>{"parties/asha", "sales/owing"}));
}

TEST_F(WorkingSetTest, AReversalNamedByItsVersionBringsItsExpense) {
  // Index 0 differs from the command's index 7, so the expense can arrive through the reversal's
  // expenseId alone.
  store("expenses", "rent", {{"index", 0}});
  store("reversals", "rent-undone", {{"expenseId", "rent"}});
  // The expense a reversal names stands beside it, or the reversal cannot be read.
  EXPECT_EQ(load("expense.reverse", {{"index", 7}}, {{toStd(wire::referenceKey(u"reversals", "rent-undone")), 1}}),
            (std::set<std::string>{"expenses/rent", "reversals/rent-undone"}));
}

}  // namespace working_set_test
}  // namespace carvelo::testing
