/*
 * Builds a random shop, stores it and runs a thousand random commands over it, expecting the
 * engine to answer alike on working sets and on the whole shop. The generated shop collects its
 * records in memory together with the ids the commands may name; the test writes the records first
 * and then hands over the ids. Stock is kept consistent along the way: a batch's quantity is its
 * opening balance plus the adjustments and sale written for it. One seeded random engine serves
 * first the shop and then the commands, so a change to the shop's draws also changes the commands.
 */
#include "ledger_wire/wire_records.h"
#include "service/ledger/random_ledger_commands.h"
#include "service/routes/shop_routes_fixture.h"
#include "service/store/ledger_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace carvelo::testing {
namespace working_set_differential_test {

// The dates below are chosen around this day: the expiry 2026-12-01 lies before it and the
// manufacture date 2026-12-20 after it. Moving it can leave the shop without expired or not yet
// made batches.
constexpr const char* kDay = "2026-12-16";

// A shop of medicines whose batches have opening balances and adjustments behind their stock, some expired,
// some not yet made, some empty, and earlier sales, some owed by known customers.
class GeneratedShop {
 public:
  // Customers are made before the batches, because addSale picks a buyer from parties_ and builds
  // the name from the index. The random engine is held by reference and must outlive the shop.
  explicit GeneratedShop(std::mt19937& random) : random_(random) {
    for (int p = 0; p < 3; ++p) {
      const std::string party = numberedUuid(11, p);
      const std::string name = "Customer " + std::to_string(p);
      parties_.push_back(party);
      add("parties", party,
          {{"id", party},
           {"name", name},
           {"kind", "customer"},
           {"phone", ""},
           {"address", ""},
           {"nameKey", toStd(wire::wireSearchKey(fromStd(name)))}});
    }
    for (int m = 0; m < 8; ++m) {
      const std::string medicine = numberedUuid(1, m);
      medicines_.push_back(medicine);
      add("medicines", medicine,
          {{"id", medicine},
           {"name", "Medicine " + std::to_string(m)},
           {"generic", ""},
           {"manufacturer", ""},
           {"category", ""},
           {"mrpMinor", nullptr},
           {"currentSellingPriceMinor", 500},
           {"lowStockThreshold", 0},
           {"supplierId", nullptr},
           {"notes", ""},
           {"nameKey", "medicine " + std::to_string(m)}});
      const int batches = pick(0, 4);
      // Medicine 2 with b = 3 gives number 23. There are at most 4 batches to a medicine, so the
      // numbers do not meet, and the ids built from them stay distinct within their kind.
      for (int b = 0; b < batches; ++b) addBatch(medicine, "Medicine " + std::to_string(m), m * 10 + b);
    }
  }

  const std::vector<wire::LedgerEffect>& records() const { return records_; }
  // Fills the first five members of ShopChoices by place, so their order there matters: all five
  // have the same type, and a swap would still compile. The sales stay empty, which keeps the
  // commands to the five basic types and the new sales to walk-in customers.
  ShopChoices choices() const { return {medicines_, batches_, invoices_, parties_, lines_}; }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  void add(const char* collection, const std::string& id, Json record) {
    records_.push_back({QString::fromLatin1(collection), fromStd(id), 1, std::move(record)});
  }

  // The quantity is carried along while the balance, adjustments and sale are written, and the
  // batch record comes last because it stores the final figure.
  void addBatch(const std::string& medicine, const std::string& name, int number) {
    const std::string batch = numberedUuid(2, number);
    batches_.push_back(batch);
    std::int64_t quantity = pick(0, 20);
    add("openingBalances", numberedUuid(3, number),
        {{"id", numberedUuid(3, number)},
         {"batchId", batch},
         {"date", "2026-01-01"},
         {"quantity", quantity},
         {"purchaseRateMinor", 300},
         {"reference", ""}});
    const int adjustments = pick(0, 3);
    for (int a = 0; a < adjustments; ++a) {
      // The change is held at what is left, so stock does not go below zero: with 3 units and a
      // draw of -5 it becomes -3. With an empty batch a negative draw becomes 0 and is skipped.
      const std::int64_t change = std::max<std::int64_t>(pick(-5, 8), -quantity);
      if (change == 0) continue;
      quantity += change;
      // Batch 23 has movements 230 to 232. With up to 3 adjustments a batch, the factor of 10
      // keeps the ids of neighbouring batches apart.
      const std::string movement = numberedUuid(4, number * 10 + a);
      add("stockMovements", movement,
          {{"id", movement},
           {"date", "2026-02-01"},
           {"reference", ""},
           {"medicineId", medicine},
           {"batchId", batch},
           {"kind", "adjustment"},
           {"lineId", nullptr},
           {"unitPriceMinor", 0},
           {"quantity", change},
           {"status", "confirmed"}});
    }
    const char* expiries[] = {"2026-12-01", "2027-03-31", "2027-09-30", "2028-06-30"};
    // A sale needs a unit in stock, and the line below takes off the one that addSale records as a
    // movement of -1.
    if (quantity > 0 && pick(0, 2) == 0) {
      addSale(medicine, batch, number);
      --quantity;
    }
    const std::string numberText = "B-" + std::to_string(number);
    // One batch in six is not yet made. It gets the last expiry, because the first one lies before
    // its manufacture date.
    const bool notYetMade = pick(0, 5) == 0;
    add("batches", batch,
        {{"id", batch},
         {"medicineId", medicine},
         {"medicineName", name},
         {"batchNumber", numberText},
         {"numberKey", toStd(wire::wireSearchKey(fromStd(numberText)))},
         {"manufacturedAt", notYetMade ? "2026-12-20" : "2026-01-01"},
         {"expiresAt", notYetMade ? expiries[3] : expiries[pick(0, 3)]},
         {"quantity", quantity},
         {"lowStockThreshold", 0},
         {"supplierId", nullptr},
         {"purchaseRateMinor", 300}});
  }

  // An earlier sale of one unit of the batch, with its line, movement and (when paid) receipt.
  void addSale(const std::string& medicine, const std::string& batch, int number) {
    const std::string sale = numberedUuid(7, number);
    const std::string line = numberedUuid(8, number);
    const std::string invoice = "S-OLD-" + std::to_string(number);
    // The total is 500, so a sale is either paid in full or not at all. The customer index drawn
    // next runs from -1 to 2, where -1 means a walk-in sale.
    const std::int64_t paid = pick(0, 1) * 500;
    // Some sales are a known customer's, owing what was not paid.
    const int customer = pick(-1, static_cast<int>(parties_.size()) - 1);
    invoices_.push_back(invoice);
    lines_.push_back(line);
    add("sales", sale,
        {{"id", sale},
         {"invoice", invoice},
         {"invoiceKey", toStd(wire::wireSearchKey(fromStd(invoice)))},
         {"date", "2026-10-01"},
         {"totalMinor", 500},
         {"paidMinor", paid},
         {"discountMinor", 0},
         {"customer", customer < 0 ? "Walk-in customer" : "Customer " + std::to_string(customer)},
         {"customerId", customer < 0 ? Json() : Json(parties_[customer])}});
    add("saleLines", line,
        {{"id", line},
         {"invoiceId", sale},
         {"reference", invoice},
         {"date", "2026-10-01"},
         {"medicineId", medicine},
         {"batchId", batch},
         {"supplierId", nullptr},
         {"quantity", 1},
         {"unitPriceMinor", 500},
         {"discountMinor", 0},
         {"totalMinor", 500},
         {"status", "confirmed"}});
    // Points back to the sale line through lineId, and the -1 matches the unit addBatch takes off
    // the batch.
    add("stockMovements", numberedUuid(6, number),
        {{"id", numberedUuid(6, number)},
         {"date", "2026-10-01"},
         {"reference", invoice},
         {"medicineId", medicine},
         {"batchId", batch},
         {"kind", "sale"},
         {"lineId", line},
         {"unitPriceMinor", 500},
         {"quantity", -1},
         {"status", "confirmed"}});
    // An unpaid sale gets no receipt, so the receipts of a sale add up to its paidMinor.
    if (paid > 0) {
      add("receipts", numberedUuid(10, number),
          {{"id", numberedUuid(10, number)}, {"saleId", sale}, {"date", "2026-10-01"}, {"amountMinor", paid}});
    }
  }

  std::mt19937& random_;
  std::vector<wire::LedgerEffect> records_;
  std::vector<std::string> medicines_;
  std::vector<std::string> batches_;
  std::vector<std::string> invoices_;
  std::vector<std::string> parties_;
  std::vector<std::string> lines_;
};

using WorkingSetDifferentialTest = ShopRoutesTest;

TEST_F(WorkingSetDifferentialTest, TheEngineAnswersOnTheWorkingSetAsOnTheWholeShop) {
  // Sales, adjustments, customer returns and payments and party saves over a generated shop.
  std::mt19937 random(20261216);
  GeneratedShop shop(random);
  service::LedgerStore store(connection());
  // The records must be stored before the comparison starts, since both the whole shop and the
  // working sets are read back from the database.
  store.write(shop_, shop.records());

  RandomLedgerCommands commands(random, shop.choices());
  const std::map<std::string, int> accepted =
      expectSameAnswersOnWorkingSets(connection(), shop_, QString::fromLatin1(kDay), commands, 1000);
  // Both answers occur often enough to mean something.
  int total = 0;
  // Of 1000 commands more than 200 must be accepted, and fewer than 800, which leaves more than
  // 200 refused. A run cut short by a mismatch can miss the lower bound as well.
  for (const auto& [type, count] : accepted) total += count;
  EXPECT_GT(total, 200);
  EXPECT_LT(total, 800);
  for (const char* type : {"sale.confirm", "stock.adjust", "return.record", "payment.record", "party.save"}) {
    // A type with no accepted command has no entry in the map, so it is looked up with count
    // first; at() alone would throw instead of reporting the type.
    EXPECT_GT(accepted.count(type) ? accepted.at(type) : 0, 0) << type;
  }
}

}  // namespace working_set_differential_test
}  // namespace carvelo::testing
