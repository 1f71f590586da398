#include "core/engine/apply_command.h"
#include "core/support/validation_exceptions.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/wire_records.h"
#include "data/stored_record_lists.h"
#include "service/ledger/wire_command.h"
#include "service/ledger/working_set.h"
#include "service/ledger/working_snapshot.h"
#include "service/routes/shop_routes_fixture.h"
#include "service/store/ledger_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

namespace carvelo::testing {
namespace {

constexpr const char* kDay = "2026-12-16";

std::string uuid(int kind, int number) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", kind, number);
  return text;
}

// A shop of medicines whose batches have opening balances and adjustments behind their stock, some expired,
// some not yet made, some empty, and earlier sales, some owed by known customers.
class GeneratedShop {
 public:
  explicit GeneratedShop(std::mt19937& random) : random_(random) {
    for (int p = 0; p < 3; ++p) {
      const std::string party = uuid(11, p);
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
      const std::string medicine = uuid(1, m);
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
      for (int b = 0; b < batches; ++b) addBatch(medicine, "Medicine " + std::to_string(m), m * 10 + b);
    }
  }

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  const std::vector<wire::LedgerEffect>& records() const { return records_; }
  const std::vector<std::string>& medicines() const { return medicines_; }
  const std::vector<std::string>& batches() const { return batches_; }
  const std::vector<std::string>& invoices() const { return invoices_; }
  const std::vector<std::string>& parties() const { return parties_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  void add(const char* collection, const std::string& id, Json record) {
    records_.push_back({QString::fromLatin1(collection), fromStd(id), 1, std::move(record)});
  }

  void addBatch(const std::string& medicine, const std::string& name, int number) {
    const std::string batch = uuid(2, number);
    batches_.push_back(batch);
    std::int64_t quantity = pick(0, 20);
    add("openingBalances", uuid(3, number),
        {{"id", uuid(3, number)},
         {"batchId", batch},
         {"date", "2026-01-01"},
         {"quantity", quantity},
         {"purchaseRateMinor", 300},
         {"reference", ""}});
    const int adjustments = pick(0, 3);
    for (int a = 0; a < adjustments; ++a) {
      const std::int64_t change = std::max<std::int64_t>(pick(-5, 8), -quantity);
      if (change == 0) continue;
      quantity += change;
      const std::string movement = uuid(4, number * 10 + a);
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
    if (quantity > 0 && pick(0, 2) == 0) {
      addSale(medicine, batch, number);
      --quantity;
    }
    const std::string numberText = "B-" + std::to_string(number);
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
    const std::string sale = uuid(7, number);
    const std::string line = uuid(8, number);
    const std::string invoice = "S-OLD-" + std::to_string(number);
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
    add("stockMovements", uuid(6, number),
        {{"id", uuid(6, number)},
         {"date", "2026-10-01"},
         {"reference", invoice},
         {"medicineId", medicine},
         {"batchId", batch},
         {"kind", "sale"},
         {"lineId", line},
         {"unitPriceMinor", 500},
         {"quantity", -1},
         {"status", "confirmed"}});
    if (paid > 0) {
      add("receipts", uuid(10, number),
          {{"id", uuid(10, number)}, {"saleId", sale}, {"date", "2026-10-01"}, {"amountMinor", paid}});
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

Json randomPayload(GeneratedShop& shop, int number) {
  const std::string unknown = uuid(9, number);
  Json payload = Json::object();
  Json command = Json::object();
  const int kind = shop.pick(0, 19);
  if (kind < 10) {
    payload["commandType"] = "sale.confirm";
    command["idempotencyKey"] = uuid(5, number);
    // Now and then an earlier sale's invoice, written in other letters.
    command["invoice"] = shop.pick(0, 9) == 0 && !shop.invoices().empty()
                             ? toStd(fromStd(shop.invoices()[shop.pick(0, int(shop.invoices().size()) - 1)]).toLower())
                             : "S-" + std::to_string(number);
    command["customer"] = "Walk-in customer";
    command["customerId"] = nullptr;
    const std::int64_t price = shop.pick(0, 3) * 250;
    Json items = Json::array();
    const int count = shop.pick(1, 2);
    for (int i = 0; i < count; ++i) {
      const int m = shop.pick(0, static_cast<int>(shop.medicines().size()));
      const std::string medicine = m == static_cast<int>(shop.medicines().size()) ? unknown : shop.medicines()[m];
      items.push_back({{"medicineId", medicine}, {"quantity", shop.pick(1, 25)}, {"unitPriceMinor", price}});
    }
    command["paidMinor"] = 0;
    command["discountMinor"] = 0;
    command["items"] = std::move(items);
  } else if (kind < 12 && !shop.lines().empty()) {
    payload["commandType"] = "return.record";
    command["key"] = uuid(5, number);
    command["lineId"] = shop.lines()[shop.pick(0, static_cast<int>(shop.lines().size()) - 1)];
    command["kind"] = "customer";
    command["quantity"] = shop.pick(1, 2);
    command["restock"] = shop.pick(0, 1) == 1;
    command["reason"] = "Returned";
  } else if (kind < 14) {
    payload["commandType"] = "payment.record";
    command["key"] = uuid(5, number);
    command["partyId"] = shop.parties()[shop.pick(0, static_cast<int>(shop.parties().size()) - 1)];
    command["kind"] = "customer";
    command["amountMinor"] = shop.pick(1, 8) * 100;
  } else if (kind < 15) {
    payload["commandType"] = "party.save";
    command["key"] = uuid(5, number);
    // Now and then the name of a customer the shop has.
    command["party"] = {{"id", uuid(12, number)},
                        {"name", "customer " + std::to_string(shop.pick(0, 5))},
                        {"kind", "customer"},
                        {"phone", ""},
                        {"address", ""}};
  } else {
    payload["commandType"] = "stock.adjust";
    const int b = shop.pick(0, static_cast<int>(shop.batches().size()));
    command["idempotencyKey"] = uuid(5, number);
    command["batchId"] = b == static_cast<int>(shop.batches().size()) ? unknown : shop.batches()[b];
    command["quantityChange"] = shop.pick(-12, 12);
    command["reason"] = "Count";
    command["demoApproved"] = true;
  }
  payload["command"] = std::move(command);
  payload["expectedVersions"] = Json::object();
  return payload;
}

// What the engine does with the command: its refusal, or the records it writes (new positional records are
// numbered by the list they join, which the two snapshots hold differently many of), one a line.
std::string outcome(const SnapshotPtr& snapshot, const BusinessCommand& command) {
  try {
    const SnapshotPtr after = applyCommand(snapshot, command);
    Json effects = changedRecordEffects(*snapshot, *after);
    std::vector<std::string> texts;
    for (Json& effect : effects) {
      if (wire::positionalTableOf(fromStd(effect.at("collection")))) effect["recordId"] = "new";
      texts.push_back(effect.dump());
    }
    // The lists hold the records in another order; the records written are what counts.
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (const std::string& text : texts) joined += text + '\n';
    return joined;
  } catch (const BusinessValidationException& refusal) {
    return "refused " + toStd(refusal.toString());
  }
}

using WorkingSetDifferentialTest = ShopRoutesTest;

TEST_F(WorkingSetDifferentialTest, TheEngineAnswersOnTheWorkingSetAsOnTheWholeShop) {
  // Sales, adjustments, customer returns and payments and party saves over a generated shop.
  std::mt19937 random(20261216);
  GeneratedShop shop(random);
  service::LedgerStore store(connection());
  store.write(shop_, shop.records());

  std::vector<service::StoredLedgerRecord> all;
  const pg::Result rows = connection().exec(
      "SELECT collection, record_id, version, position, record FROM ledger_record WHERE shop_id = $1", {shop_});
  for (int row = 0; row < rows.rows(); ++row) {
    all.push_back({rows.text(row, 0), rows.text(row, 1), rows.integer(row, 2),
                   rows.isNull(row, 3) ? std::nullopt : std::optional<std::int64_t>(rows.integer(row, 3)),
                   rows.text(row, 4)});
  }
  const SnapshotPtr whole = service::WorkingSnapshot(all, kDay).snapshot();

  int accepted = 0;
  std::map<std::string, int> acceptedOfType;
  for (int number = 1; number <= 1000; ++number) {
    const Json payload = randomPayload(shop, number);
    const QString type = fromStd(payload.at("commandType").get<std::string>());
    const std::optional<BusinessCommand> command = service::localCommandOf(type, payload.at("command"));
    ASSERT_TRUE(command) << payload.dump();
    const SnapshotPtr working =
        service::WorkingSnapshot(service::loadWorkingSet(store, shop_, payload), kDay).snapshot();
    const std::string expected = outcome(whole, *command);
    ASSERT_EQ(outcome(working, *command), expected) << payload.dump();
    if (expected.rfind("refused", 0) != 0) {
      ++accepted;
      ++acceptedOfType[toStd(type)];
    }
  }
  // Both answers occur often enough to mean something.
  EXPECT_GT(accepted, 200);
  EXPECT_LT(accepted, 800);
  for (const char* type : {"sale.confirm", "stock.adjust", "return.record", "payment.record", "party.save"}) {
    EXPECT_GT(acceptedOfType[type], 0) << type;
  }
}

}  // namespace
}  // namespace carvelo::testing
