/*
 * Pushes ledger commands through the shop routes with the engine deciding them, against a real
 * store and a clock the tests set. A command travels as a payload with its slot ids and the record
 * versions the device expected; `push` wraps it as one numbered operation and returns its result.
 * Tests then read the status, the conflict code and the effects, which are the records the command
 * wrote. State builds up within a test, since later commands depend on the stock, versions and
 * sequence numbers left by earlier ones.
 */
#include "service/ledger/engine_ledger_authority.h"
#include "ledger_wire/reference_key.h"
#include "ledger_wire/uuid.h"
#include "ledger_wire/wire_records.h"
#include "service/ledger/invoice_serials.h"
#include "service/routes/shop_routes_fixture.h"
#include "service/store/ledger_store.h"
#include "service/support/push_operations.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace carvelo::testing {
namespace engine_ledger_authority_test {

constexpr const char* kMedicine = "6f1c2a7e-1111-4c3b-9d2a-000000000001";
constexpr const char* kBatchLate = "6f1c2a7e-2222-4c3b-9d2a-000000000001";
// The batch that expires first has the higher id, so drawing stock in id order instead of expiry
// order would pick the wrong batch and fail the tests.
constexpr const char* kBatchEarly = "6f1c2a7e-2222-4c3b-9d2a-000000000002";

std::string key(const char* collection, const std::string& id) { return referenceKeyOf(collection, id); }

Json medicineRecord() {
  return Json::parse(R"({"id":")" + std::string(kMedicine) +
                     R"(","name":"Paracetamol","generic":"","manufacturer":"","category":"","mrpMinor":null,)"
                     R"("currentSellingPriceMinor":500,"lowStockThreshold":0,"supplierId":null,"notes":"",)"
                     R"("nameKey":"paracetamol"})");
}

Json batchRecord(const char* id, const char* number, const char* expiresAt, std::int64_t quantity) {
  Json batch = Json::object();
  batch["id"] = id;
  batch["medicineId"] = kMedicine;
  batch["medicineName"] = "Paracetamol";
  batch["batchNumber"] = number;
  // Derived from the number by the shared wire function, so the search key of a seeded batch
  // cannot disagree with its number.
  batch["numberKey"] = toStd(wire::wireSearchKey(fromStd(number)));
  batch["manufacturedAt"] = "2026-01-01";
  batch["expiresAt"] = expiresAt;
  batch["quantity"] = quantity;
  batch["lowStockThreshold"] = 0;
  batch["supplierId"] = nullptr;
  batch["purchaseRateMinor"] = 300;
  return batch;
}

// Sets up a shop with one owner, one device, one medicine and a single batch of 5 units, and
// rebuilds the routes so that the engine decides what is pushed. The static helpers build
// payloads; `push` sends them.
class EngineAuthorityTest : public ShopRoutesTest {
 protected:
  void SetUp() override {
    ShopRoutesTest::SetUp();
    // A skip raised in the base SetUp does not leave this function by itself, so it has to return
    // before using the database.
    if (IsSkipped()) return;
    now_ = 1797364800;  // 2026-12-15T20:00:00Z, 16 December in Kathmandu
    // The routes are rebuilt around the engine authority and this fixture's clock while keeping
    // their grant key. The empty list means the shop has no offline actions, so sales are left to
    // the service until `projectSales` is called.
    routes_ = service::ShopRoutes(
        routes_.grantKey(), {kProject, {}}, [this] { return now_; }, &authority_);
    uid_ = member("owner");
    device_ = device(uid_);
    // Both records start at version 1, which is what the payload helpers expect by default.
    store({{"medicines", kMedicine, medicineRecord()},
           {"batches", kBatchLate, batchRecord(kBatchLate, "LATE-1", "2028-06-30", 5)}});
  }

  // Writes records straight into the store at version 1, past the routes and the engine. It costs
  // no sequence number and runs none of the command checks, so a test can set up a state that no
  // device has pushed.
  void store(std::vector<std::tuple<const char*, const char*, Json>> records) {
    std::vector<wire::LedgerEffect> effects;
    for (auto& [collection, id, record] : records) {
      effects.push_back({QString::fromLatin1(collection), QString::fromLatin1(id), 1, record});
    }
    service::LedgerStore(connection()).write(shop_, effects);
  }

  // A sale of `quantity` units allocated from the batch, expected at its version; slot ids from the number.
  static Json sale(int number, std::int64_t quantity, const char* batch, std::int64_t batchVersion = 1) {
    const std::string n = std::to_string(number);
    // Pads the number to the 12 digits that end a UUID: sale 2 gives 000000000002. The invoice,
    // line and movement ids of one sale then share this ending and differ in their first digit,
    // which lets tests write down the expected ids.
    const std::string tail = std::string(12 - n.size(), '0') + n;
    Json command = Json::object();
    command["idempotencyKey"] = "0b9a3c4d-0000-4000-8000-" + tail;
    command["invoice"] = "S-" + n;
    command["customer"] = "Walk-in customer";
    command["customerId"] = nullptr;
    command["paidMinor"] = 0;
    command["discountMinor"] = 0;
    Json allocation = {{"batchId", batch}, {"quantity", quantity}};
    // One item with one allocation, both for the full quantity. At 500 a unit with nothing paid, a
    // sale of 2 comes to 1000 owed when it is made to a customer.
    command["items"] = Json::array(
        {{{"medicineId", kMedicine}, {"quantity", quantity}, {"unitPriceMinor", 500}, {"allocations", {allocation}}}});
    // The slots name the ids the new records are to take. The last argument holds the versions the
    // device saw: the medicine at 1, and the batch at whatever the caller passes.
    return ledgerPayload("sale.confirm", std::move(command),
                         {{"invoice", "a0000000-0000-4000-8000-" + tail},
                          {"item.0.allocation.0.line", "b0000000-0000-4000-8000-" + tail},
                          {"item.0.allocation.0.movement", "c0000000-0000-4000-8000-" + tail}},
                         {{key("medicines", kMedicine), 1}, {key("batches", batch), batchVersion}});
  }

  // An adjustment of the batch by `change` units.
  static Json adjustment(const char* batch, std::int64_t change) {
    // Starts from a sale for its envelope and its expected versions, medicine and batch both at 1,
    // then replaces the command type, the command and the slots. The quantity of that sale is
    // thrown away.
    Json payload = sale(1, 1, batch);
    payload["commandType"] = "stock.adjust";
    payload["command"] = {{"idempotencyKey", "0b9a3c4d-0000-4000-8000-00000000aaaa"},
                          {"batchId", batch},
                          {"quantityChange", change},
                          {"reason", "Count"},
                          {"demoApproved", true}};
    payload["identities"] = {{"movement", "d0000000-0000-4000-8000-000000000001"}};
    return payload;
  }

  // Pushes one operation and returns its result. A conflict is also answered with status 200 and
  // shows only in the result, while a gap in a device's sequence refuses the whole request with
  // 409. Callers therefore have to number each device's pushes from 1 without gaps, conflicts
  // included. An empty `uid` means the owner.
  Json push(const std::string& deviceId, std::int64_t seq, Json payload, const std::string& uid = "") {
    const Json body =
        pushBody(deviceId, {wireOperation(deviceId + "-" + std::to_string(seq), seq, std::move(payload))});
    const service::RouteAnswer answer = routes_.push(connection(), call(uid.empty() ? uid_ : uid, shop_, {}, body));
    EXPECT_EQ(answer.status, 200) << answer.bodyText;
    return Json::parse(answer.bodyText).at("results").at(0);
  }

  // Sales become an offline action of the shop, which devices project themselves.
  void projectSales() {
    routes_ = service::ShopRoutes(
        routes_.grantKey(), {kProject, {{"sale.confirm", "expense.record"}}}, [this] { return now_; }, &authority_);
  }

  // Copies the matching effects in the order of the result, so the caller may index them and keep
  // them after the result is gone.
  static std::vector<Json> effectsOf(const Json& result, const char* collection) {
    std::vector<Json> found;
    for (const Json& effect : result.at("effects")) {
      if (effect.at("collection") == collection) found.push_back(effect);
    }
    return found;
  }

  // Returns the first match, or null when the collection has no effect. The pointer leads into
  // `result`, so it must not be used after the result is destroyed; a temporary result lasts only
  // to the end of its statement.
  static const Json* effectOf(const Json& result, const char* collection) {
    for (const Json& effect : result.at("effects")) {
      if (effect.at("collection") == collection) return &effect;
    }
    return nullptr;
  }

  service::EngineLedgerAuthority authority_;
  std::string uid_;
  std::string device_;
};

TEST_F(EngineAuthorityTest, ASaleIsDecidedByTheEngineAndItsNewRecordsTakeTheSlotIds) {
  const Json result = push(device_, 1, sale(1, 3, kBatchLate));
  ASSERT_EQ(result.at("status"), "accepted") << result.dump();
  const Json* batch = effectOf(result, "batches");
  ASSERT_NE(batch, nullptr);
  // The batch goes from version 1 to 2 and from 5 units to 2, one step for the one sale that
  // touched it.
  EXPECT_EQ(batch->at("version"), 2);
  EXPECT_EQ(batch->at("record").at("quantity"), 2);
  const Json* invoice = effectOf(result, "sales");
  ASSERT_NE(invoice, nullptr);
  EXPECT_EQ(invoice->at("recordId"), "a0000000-0000-4000-8000-000000000001");
  EXPECT_EQ(invoice->at("version"), 1);
  // The test's day, 16 December 2026, falls in the fiscal year that began in July 2026, and this
  // is the shop's first serial of that year, padded to six digits.
  EXPECT_EQ(invoice->at("record").at("invoiceNumber"), "INV-2026/27-000001");
  EXPECT_EQ(effectOf(result, "saleLines")->at("recordId"), "b0000000-0000-4000-8000-000000000001");
  const Json* movement = effectOf(result, "stockMovements");
  EXPECT_EQ(movement->at("recordId"), "c0000000-0000-4000-8000-000000000001");
  EXPECT_EQ(movement->at("record").at("batchId"), kBatchLate);
}

// One refused push. The test starts from a sale of `quantity` units out of the late batch and
// applies the fields that are set; `code` is the conflict expected.
struct ConflictCase {
  const char* name;
  std::int64_t quantity;
  bool earlierBatchArrives;  // an earlier-expiring batch the device did not know of
  bool cashierPurchase;
  const char* code;
  // Any value but 0 replaces the sale by an adjustment, and `quantity` then plays no part.
  std::int64_t adjustBy = 0;
  bool unknownBatch = false;
  bool missingSlot = false;
  bool futureDay = false;
  bool heldSlot = false;        // a slot names a record the shop holds
  bool projectedSales = false;  // sales are among the shop's offline actions
};

// GoogleTest finds this overload by argument lookup and prints the case's name in failure messages
// instead of the bytes of the struct.
void PrintTo(const ConflictCase& c, std::ostream* out) { *out << c.name; }

class EngineConflictTest : public EngineAuthorityTest, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(EngineConflictTest, IsAConflictThatWritesNothing) {
  const ConflictCase& c = GetParam();
  // Whether sales are projected is fixed when the routes are built, so this has to happen before
  // the push.
  if (c.projectedSales) projectSales();
  // This batch expires before the one the sale lists, so first-expiry order draws from it instead.
  // A sale left to the service would simply be redrawn, but a projected one has to match what the
  // device already worked out, and is refused as staleVersion.
  if (c.earlierBatchArrives) store({{"batches", kBatchEarly, batchRecord(kBatchEarly, "EARLY-1", "2027-12-31", 4)}});
  Json payload = sale(1, c.quantity, kBatchLate);
  std::string uid = uid_;
  std::string deviceId = device_;
  // Only the type is changed and the command stays a sale's. The expected permissionDenied
  // therefore rests on the cashier's role and not on what the purchase contains.
  if (c.cashierPurchase) {
    payload["commandType"] = "purchase.confirm";
    uid = member("cashier");
    deviceId = device(uid);
  }
  // Replaces the whole payload, so it must come before the lines below that edit single members of
  // it.
  if (c.adjustBy != 0) payload = adjustment(c.unknownBatch ? kBatchEarly : kBatchLate, c.adjustBy);
  // A batch the shop does not hold is expected absent.
  if (c.unknownBatch) payload["expectedVersions"][key("batches", kBatchEarly)] = 0;
  if (c.missingSlot) payload["identities"].erase("item.0.allocation.0.movement");
  // The shop's day is the 16th, as the clock stands at 01:45 in Kathmandu, so the 17th has not
  // begun.
  if (c.futureDay) payload["businessDate"] = "2026-12-17";
  // The id is the one `sale` puts in the invoice slot for number 1. An empty record is enough,
  // since what matters is that the id is taken.
  if (c.heldSlot) store({{"sales", "a0000000-0000-4000-8000-000000000001", Json::object()}});
  const Json result = push(deviceId, 1, payload, uid);
  EXPECT_EQ(result.at("status"), "conflict");
  EXPECT_EQ(result.at("conflictCode"), c.code);
  // Beyond its code, a conflict must show that nothing was written: no effects, no acceptance and
  // no row in the serial table, so that no invoice number is lost to it.
  EXPECT_EQ(result.at("effects"), Json::array());
  EXPECT_TRUE(result.at("acceptance").is_null());
  EXPECT_EQ(result.at("reviewRequired"), true);
  EXPECT_EQ(connection().exec("SELECT count(*) FROM invoice_serial WHERE shop_id = $1", {shop_}).integer(0, 0), 0);
  // The conflict took its seq: the device's next part is decided, not held back as a gap.
  const Json next = push(deviceId, 2, adjustment(kBatchLate, 1), uid);
  // Just the cursor is checked, so the case holds whether or not this adjustment is itself
  // accepted. Had the conflict not used up seq 1, seq 2 would be a gap.
  EXPECT_EQ(next.at("cursor"), 2) << next.dump();
}

// The batch holds 5 units, so a sale of 6 and an adjustment by -6 each fall one unit short. The
// values after the code follow the field order of the struct: `adjustBy`, `unknownBatch`,
// `missingSlot`, `futureDay`, `heldSlot`, `projectedSales`. The lambda turns each case's name into
// the test's name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineConflictTest,
    ::testing::Values(
        ConflictCase{"insufficientStock", 6, false, false, "insufficientStock"},
        ConflictCase{"projectedSaleOfAnotherAllocation", 3, true, false, "staleVersion", 0, false, false, false, false,
                     true},
        ConflictCase{"cashierPurchase", 3, false, true, "permissionDenied"},
        ConflictCase{"adjustmentBelowZero", 0, false, false, "insufficientStock", -6},
        ConflictCase{"adjustmentOfAnUnknownBatch", 0, false, false, "batchNotFound", -1, true},
        // A sale left to the service may leave a record beyond the device's slots; a projected one may not.
        ConflictCase{"projectedLineWithoutSlot", 3, false, false, "slotMismatch", 0, false, true, false, false, true},
        ConflictCase{"dayNotYetBegun", 3, false, false, "futureBusinessDate", 0, false, false, true},
        ConflictCase{"slotNamingAHeldRecord", 3, false, false, "slotMismatch", 0, false, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A till that still counts units in a batch another till has just sold from lists that batch; the service draws
// the sale first-expiry-first-out from the batches as they are now, and binds what it drew to the sale's slots in
// order: the device's slots first, one of its own beyond them.
TEST_F(EngineAuthorityTest, ASaleIsDrawnFromTheBatchesAsTheyAreNowWhicheverTheDeviceListed) {
  // The shop now holds 4 early units and 5 late ones. The sales below take 2, 4 and 2 of these 9,
  // which leaves 1 for a last sale that asks for 2.
  store({{"batches", kBatchEarly, batchRecord(kBatchEarly, "EARLY-1", "2027-12-31", 4)}});
  const std::string cashier = member("cashier");
  const std::string till = device(cashier);
  ASSERT_EQ(push(till, 1, sale(1, 2, kBatchEarly), cashier).at("status"), "accepted");

  // Listed as 4 from the early batch, which now holds 2.
  const Json straddling = push(device_, 1, sale(2, 4, kBatchEarly));
  ASSERT_EQ(straddling.at("status"), "accepted") << straddling.dump();
  const std::vector<Json> lines = effectsOf(straddling, "saleLines");
  ASSERT_EQ(lines.size(), 2u);
  // The first line drawn takes the device's line slot and covers the 2 units left in the early
  // batch; the other 2 of the 4 come from the late batch.
  EXPECT_EQ(lines[0].at("recordId"), "b0000000-0000-4000-8000-000000000002");
  EXPECT_EQ(lines[0].at("record").at("batchId"), kBatchEarly);
  EXPECT_EQ(lines[0].at("record").at("quantity"), 2);
  EXPECT_EQ(lines[1].at("record").at("batchId"), kBatchLate);
  EXPECT_EQ(lines[1].at("record").at("quantity"), 2);
  const std::vector<Json> movements = effectsOf(straddling, "stockMovements");
  ASSERT_EQ(movements.size(), 2u);
  EXPECT_EQ(movements[0].at("recordId"), "c0000000-0000-4000-8000-000000000002");
  // The second line and its movement were beyond the device's slots: ids of the service's, each a new one.
  const std::set<std::string> ids{sale(2, 4, kBatchEarly).at("identities").at("item.0.allocation.0.line"),
                                  lines[1].at("recordId"), movements[1].at("recordId")};
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_TRUE(wire::isUuid(fromStd(lines[1].at("recordId"))));
  // The movement has to name the line by the id the service made for it, since the device had no
  // slot for that line.
  EXPECT_EQ(movements[1].at("record").at("lineId"), lines[1].at("recordId"));
  std::map<std::string, Json> stock;
  for (const Json& batch : effectsOf(straddling, "batches"))
    stock[batch.at("recordId")] = batch.at("record").at("quantity");
  // Early: 4 less 2 sold by the other till and 2 here leaves 0. Late: 5 less 2 leaves 3. Both
  // batches must appear, including the emptied one.
  EXPECT_EQ(stock, (std::map<std::string, Json>{{kBatchEarly, 0}, {kBatchLate, 3}}));

  // Listed from the batch the other till emptied: drawn from the next, under the device's slots.
  const Json next = push(till, 2, sale(3, 2, kBatchEarly), cashier);
  ASSERT_EQ(next.at("status"), "accepted") << next.dump();
  const std::vector<Json> nextLines = effectsOf(next, "saleLines");
  ASSERT_EQ(nextLines.size(), 1u);
  // The device listed the early batch, but its slot is bound to the line actually drawn, whichever
  // batch that line comes from.
  EXPECT_EQ(nextLines[0].at("recordId"), "b0000000-0000-4000-8000-000000000003");
  EXPECT_EQ(nextLines[0].at("record").at("batchId"), kBatchLate);
  // The late batch goes from 3 to 1, and this sale touches no other batch.
  EXPECT_EQ(effectOf(next, "batches")->at("record").at("quantity"), 1);

  // Beyond the shop's stock it is still short of stock.
  EXPECT_EQ(push(till, 3, sale(4, 2, kBatchEarly), cashier).at("conflictCode"), "insufficientStock");
}

// Two devices make the same change from one pulled state. The second is refused as changed on another device
// first: its engine accepted it on its view, and a reversal or a return changes no version it names. A payment is
// taken while the customer still owes it, settling the sales open now; a command no state of the shop could accept
// stays invalidCommand.
TEST_F(EngineAuthorityTest, RacesFromOnePulledStateAreDecidedOnTheShopAsItStands) {
  // A second device of the same owner, so that nothing refused below can be put down to a
  // difference in role.
  const std::string other = device(uid_);
  const std::string party = "e0000000-0000-4000-8000-0000000000a1";
  const std::string firstSale = "a0000000-0000-4000-8000-000000000001";
  const std::string secondSale = "a0000000-0000-4000-8000-000000000002";
  const std::string cashLine = "b0000000-0000-4000-8000-000000000003";
  const std::string expense = "e1000000-0000-4000-8000-000000000001";
  // A sale with nothing paid, tied to the customer, so at 500 a unit it leaves 500 owed for each
  // unit sold. The customer is expected at version 1, as the first step creates it.
  const auto creditSale = [&](int number, std::int64_t quantity) {
    Json payload = sale(number, quantity, kBatchLate);
    payload["command"]["customer"] = "Asha Rai";
    payload["command"]["customerId"] = party;
    payload["expectedVersions"][key("parties", party)] = 1;
    return payload;
  };
  // Builds a payment with as many payment and receipt slots as the device thought it would settle
  // sales. The number of slots comes from the device's view, so it may be larger than what is
  // still open.
  const auto payment = [&](const char* tag, std::int64_t amount, std::size_t settlements) {
    Json settling = Json::object();
    for (std::size_t i = 0; i < settlements; ++i) {
      // The tag and the index end the id: tag "b" and index 0 give ...0000000000b0, the id looked
      // for after the loop.
      settling["payment." + std::to_string(i)] =
          std::string("e2000000-0000-4000-8000-0000000000") + tag + std::to_string(i);
      settling["receipt." + std::to_string(i)] =
          std::string("e3000000-0000-4000-8000-0000000000") + tag + std::to_string(i);
    }
    // The first sale is expected at version 1 in each payment, even after one has settled it. This
    // is the stale view of a device that has not pulled since.
    return ledgerPayload(
        "payment.record",
        {{"key", std::string("pay-") + tag}, {"partyId", party}, {"kind", "customer"}, {"amountMinor", amount}},
        std::move(settling), {{key("parties", party), 1}, {key("sales", firstSale), 1}});
  };
  // Names the expense by its index in the shop's list and expects its record at version 1. The
  // version alone does not reveal an earlier reversal, so the service has to notice that from the
  // reversals held.
  const auto reversal = [&](const char* tag, std::int64_t index) {
    return ledgerPayload("expense.reverse", {{"key", std::string("rev-") + tag}, {"index", index}, {"reason", "Twice"}},
                         {{"reversal", std::string("e4000000-0000-4000-8000-0000000000") + tag}},
                         {{key("expenses", expense), 1}});
  };
  // Returns the one unit of the cash sale's line, so a first return uses the line up and a second
  // finds nothing left to take back. The batch is expected at 4: it started at 1 and three sales
  // have moved it on.
  const auto fullReturn = [&](const char* tag) {
    return ledgerPayload("return.record",
                         {{"key", std::string("ret-") + tag},
                          {"lineId", cashLine},
                          {"kind", "customer"},
                          {"quantity", 1},
                          {"restock", true},
                          {"reason", "Damaged box"}},
                         {{"return", std::string("e5000000-0000-4000-8000-0000000000") + tag},
                          {"movement", std::string("e6000000-0000-4000-8000-0000000000") + tag}},
                         {{key("saleLines", cashLine), 1}, {key("batches", kBatchLate), 4}});
  };
  // The tag changes the ids and nothing else. Two calls therefore clash on the medicine's name and
  // not on a record id, which is what the two registration steps need.
  const auto medicine = [&](const char* medicineTag) {
    const std::string tag = medicineTag;
    const std::string id = "f0000000-0000-4000-8000-0000000000" + tag;
    const std::string batch = "f1000000-0000-4000-8000-0000000000" + tag;
    return ledgerPayload("medicine.register",
                         {{"medicine",
                           {{"name", "Cetirizine"},
                            {"generic", ""},
                            {"manufacturer", ""},
                            {"category", ""},
                            {"mrpMinor", 1000},
                            {"currentSellingPriceMinor", 900},
                            {"lowStockThreshold", 0},
                            {"supplierId", nullptr},
                            {"notes", ""}}},
                          {"batch",
                           {{"batchNumber", "C-1"},
                            {"manufacturedAt", "2026-06-01"},
                            {"expiresAt", "2028-01-31"},
                            {"initialQuantity", 10},
                            {"purchaseRateMinor", 500},
                            {"supplierId", nullptr}}}},
                         {{"medicine", id}, {"batch", batch}, {"opening", "f2000000-0000-4000-8000-0000000000" + tag}},
                         {{key("medicines", id), 0}, {key("batches", batch), 0}});
  };
  // The item and its allocation are both set to -1, so they still agree with each other and the
  // sign alone is what makes the command impossible.
  Json negative = sale(9, 1, kBatchLate);
  negative["command"]["items"][0]["quantity"] = -1;
  negative["command"]["items"][0]["allocations"][0]["quantity"] = -1;
  // The customer is stored by the time this is pushed, yet the payload lists no version for it at
  // all. That is treated as a malformed command and not as a race.
  Json partyWithoutItsVersion = ledgerPayload(
      "party.save",
      {{"key", "k-party-2"},
       {"party", {{"id", party}, {"name", "Asha Rai Sharma"}, {"kind", "customer"}, {"phone", ""}, {"address", ""}}}},
      Json::object(), Json::object());
  // An expense recorded offline lists what it saw; a sale confirmed since changed one of those records.
  Json projectedExpense = expensePayload(2, "2026-12-16");
  projectedExpense["expectedVersions"][key("sales", firstSale)] = 1;

  // The order of the steps matters, since each is decided on the shop the earlier ones left. The
  // debts are 500 and 1000. Paying 500 closes the first sale, the later 700 goes wholly to the
  // second and leaves 300, and so the 400 after it is more than the customer owes.
  const struct {
    const char* what;
    bool otherDevice;
    Json payload;
    const char* conflict;  // nothing when accepted
  } steps[] = {
      {"the customer", false,
       ledgerPayload(
           "party.save",
           {{"key", "k-party"},
            {"party", {{"id", party}, {"name", "Asha Rai"}, {"kind", "customer"}, {"phone", ""}, {"address", ""}}}},
           Json::object(), {{key("parties", party), 0}}),
       nullptr},
      {"a credit sale owing 500", false, creditSale(1, 1), nullptr},
      {"a credit sale owing 1000", false, creditSale(2, 2), nullptr},
      {"a cash sale", false, sale(3, 1, kBatchLate, 4), nullptr},
      {"an expense", false, expensePayload(1, "2026-12-16"), nullptr},
      {"the expense reversed here", false, reversal("a", 0), nullptr},
      {"the expense reversed there", true, reversal("b", 0), "versionMismatch"},
      {"the line returned here", false, fullReturn("a"), nullptr},
      {"the line returned there", true, fullReturn("b"), "versionMismatch"},
      {"500 paid here, settling the first sale", false, payment("a", 500, 1), nullptr},
      // Seen there: 500 and 200 of the two sales; now only the second is open, and takes it all.
      {"700 paid there", true, payment("b", 700, 2), nullptr},
      {"400 paid there, 300 owed", true, payment("c", 400, 1), "versionMismatch"},
      {"a medicine registered here", false, medicine("a1"), nullptr},
      {"the same name registered there", true, medicine("b2"), "versionMismatch"},
      {"a negative quantity", false, negative, "invalidCommand"},
      {"a reversal of an expense that never was", false, reversal("c", 7), "invalidCommand"},
      {"a party saved without its version", false, partyWithoutItsVersion, "invalidCommand"},
      {"an offline expense on a changed record", false, projectedExpense, "versionMismatch"},
  };
  std::map<std::string, std::int64_t> seqs;
  std::map<std::string, Json> answered;
  for (const auto& step : steps) {
    const std::string& deviceId = step.otherDevice ? other : device_;
    // A device's entry starts at 0, so its first push has seq 1. Refused steps count as well,
    // because a conflict uses up its number.
    const Json result = push(deviceId, ++seqs[deviceId], step.payload);
    answered[step.what] = result;
    if (!step.conflict) {
      EXPECT_EQ(result.at("status"), "accepted") << step.what << ": " << result.dump();
      continue;
    }
    // versionMismatch marks a command that was possible on the state the device had pulled;
    // invalidCommand marks one that could not have been accepted in the first place.
    EXPECT_EQ(result.at("conflictCode"), step.conflict) << step.what << ": " << result.dump();
    EXPECT_EQ(result.at("effects"), Json::array()) << step.what;
  }
  // The payment made there settled the second sale only, under the slots the device named first.
  const Json& settled = answered.at("700 paid there");
  const std::vector<Json> payments = effectsOf(settled, "payments");
  // The device named two pairs of slots, but one sale was open, so a single payment is written and
  // the second pair stays unused.
  ASSERT_EQ(payments.size(), 1u);
  EXPECT_EQ(payments[0].at("recordId"), "e2000000-0000-4000-8000-0000000000b0");
  EXPECT_EQ(payments[0].at("record").at("invoiceId"), secondSale);
  // The full 700 against the second sale's 1000, where the device had split it into 500 and 200.
  EXPECT_EQ(payments[0].at("record").at("amountMinor"), 700);
  EXPECT_EQ(effectsOf(settled, "receipts").at(0).at("recordId"), "e3000000-0000-4000-8000-0000000000b0");
}

TEST_F(EngineAuthorityTest, AnAdjustmentChangesItsBatchAndAddsTheSlottedMovement) {
  const Json result = push(device_, 1, adjustment(kBatchLate, -2));
  ASSERT_EQ(result.at("status"), "accepted") << result.dump();
  // 5 units less 2 leaves 3.
  EXPECT_EQ(effectOf(result, "batches")->at("record").at("quantity"), 3);
  const Json* movement = effectOf(result, "stockMovements");
  ASSERT_NE(movement, nullptr);
  EXPECT_EQ(movement->at("recordId"), "d0000000-0000-4000-8000-000000000001");
  // The movement keeps the sign of the change, so stock taken out by a count shows as a negative
  // quantity.
  EXPECT_EQ(movement->at("record").at("quantity"), -2);
  EXPECT_EQ(movement->at("record").at("kind"), "adjustment");
}

// Runs the ledger commands one after another on one shop and checks which collections each of them
// writes, and in what order. A command that read too few records to be decided would be refused,
// and one that wrote too many would show in its list.
TEST_F(EngineAuthorityTest, EachLedgerCommandIsDecidedOnItsWorkingSet) {
  // The ids that `sale` gives to the invoice and the line of sale 1, which the reminder and return
  // steps refer to.
  const std::string sold = "a0000000-0000-4000-8000-000000000001";
  const std::string line = "b0000000-0000-4000-8000-000000000001";
  const std::string party = "e0000000-0000-4000-8000-000000000001";
  const std::string expense = "e0000000-0000-4000-8000-000000000002";
  const std::string later = "e0000000-0000-4000-8000-000000000003";
  // Leaves the late batch with 3 units at version 2, the version that the return step expects.
  ASSERT_EQ(push(device_, 1, sale(1, 2, kBatchLate)).at("status"), "accepted");
  // Expects the batch at version 3 because the return step, which restocks one unit, runs before
  // this one and moves it on from 2.
  Json creditSale = sale(2, 1, kBatchLate, 3);
  creditSale["command"]["customer"] = "Asha Rai";
  creditSale["command"]["customerId"] = party;
  creditSale["expectedVersions"][key("parties", party)] = 1;
  const std::string owing = "a0000000-0000-4000-8000-000000000002";
  const std::string medicine = "f0000000-0000-4000-8000-000000000001";
  const std::string firstBatch = "f0000000-0000-4000-8000-000000000002";
  const std::string secondBatch = "f0000000-0000-4000-8000-000000000004";
  Json draft = {{"name", "Cetirizine"},   {"generic", ""},         {"manufacturer", ""},
                {"category", ""},         {"mrpMinor", 1000},      {"currentSellingPriceMinor", 900},
                {"lowStockThreshold", 0}, {"supplierId", nullptr}, {"notes", ""}};
  const auto batchDraft = [](const char* number) {
    return Json{{"batchNumber", number}, {"manufacturedAt", "2026-06-01"}, {"expiresAt", "2028-01-31"},
                {"initialQuantity", 10}, {"purchaseRateMinor", 500},       {"supplierId", nullptr}};
  };
  Json edited = draft;
  // Changing the medicine's threshold also touches its batches, whose records carry a threshold as
  // well. The edit step therefore expects both batches among its effects.
  edited["lowStockThreshold"] = 4;
  // `collections` is compared as a list, so the order of the effects counts, as does a collection
  // that appears twice.
  struct Step {
    const char* name;
    Json payload;
    std::vector<std::string> collections;  // of the effects, in order
  };
  // The steps build on each other: the batch needs the medicine, the reversal needs the expenses,
  // and the payment needs the customer and the credit sale. Moving one changes the versions that
  // later steps have to expect.
  const std::vector<Step> steps = {
      {"medicine",
       ledgerPayload(
           "medicine.register", {{"medicine", draft}, {"batch", batchDraft("C-1")}},
           {{"medicine", medicine}, {"batch", firstBatch}, {"opening", "f0000000-0000-4000-8000-000000000003"}},
           {{key("medicines", medicine), 0}, {key("batches", firstBatch), 0}}),
       {"medicines", "batches", "openingBalances"}},
      {"batch",
       ledgerPayload("batch.register", {{"medicineId", medicine}, {"batch", batchDraft("C-2")}},
                     {{"batch", secondBatch}, {"opening", "f0000000-0000-4000-8000-000000000005"}},
                     {{key("medicines", medicine), 1}, {key("batches", secondBatch), 0}}),
       {"batches", "openingBalances"}},
      {"edit",
       ledgerPayload(
           "medicine.edit", {{"medicineId", medicine}, {"medicine", edited}}, Json::object(),
           {{key("medicines", medicine), 1}, {key("batches", firstBatch), 1}, {key("batches", secondBatch), 1}}),
       {"medicines", "batches", "batches"}},
      {"party",
       ledgerPayload(
           "party.save",
           {{"key", "k-1"},
            {"party", {{"id", party}, {"name", "Asha Rai"}, {"kind", "customer"}, {"phone", ""}, {"address", ""}}}},
           Json::object(), {{key("parties", party), 0}}),
       {"parties"}},
      {"preferences",
       ledgerPayload("preferences.save", {{"key", "k-2"}, {"values", {{"clinic", "Bagmati Pharmacy"}}}}, Json::object(),
                     {{key("preferences", "shop"), 0}}),
       {"preferences"}},
      {"expense",
       ledgerPayload("expense.record",
                     {{"key", "k-3"},
                      {"category", "Rent"},
                      {"description", "December"},
                      {"amountMinor", 5000},
                      {"date", "2026-12-16"}},
                     {{"expense", expense}}, {{key("expenses", expense), 0}}),
       {"expenses"}},
      {"laterExpense",
       ledgerPayload("expense.record",
                     {{"key", "k-4"},
                      {"category", "Power"},
                      {"description", "Meter"},
                      {"amountMinor", 700},
                      {"date", "2026-12-16"}},
                     {{"expense", later}}, {{key("expenses", later), 0}}),
       {"expenses"}},
      {"reversal",
       ledgerPayload("expense.reverse", {{"key", "k-5"}, {"index", 0}, {"reason", "Entered twice"}},
                     {{"reversal", "e0000000-0000-4000-8000-000000000004"}}, {{key("expenses", expense), 1}}),
       {"reversals"}},
      {"reminder",
       ledgerPayload("reminder.status", {{"key", "k-6"}, {"saleId", sold}, {"status", "Contacted"}}, Json::object(),
                     {{key("sales", sold), 1}, {key("reminders", sold), 0}}),
       {"reminders"}},
      {"return",
       ledgerPayload(
           "return.record",
           {{"key", "k-7"},
            {"lineId", line},
            {"kind", "customer"},
            {"quantity", 1},
            {"restock", true},
            {"reason", "Damaged box"}},
           {{"return", "e0000000-0000-4000-8000-000000000005"}, {"movement", "e0000000-0000-4000-8000-000000000006"}},
           {{key("saleLines", line), 1}, {key("batches", kBatchLate), 2}}),
       {"batches", "stockMovements", "returns"}},
      {"creditSale", creditSale, {"batches", "sales", "saleLines", "stockMovements"}},
      {"payment",
       ledgerPayload("payment.record", {{"key", "k-8"}, {"partyId", party}, {"kind", "customer"}, {"amountMinor", 300}},
                     {{"payment.0", "e0000000-0000-4000-8000-000000000007"},
                      {"receipt.0", "e0000000-0000-4000-8000-000000000008"}},
                     {{key("parties", party), 1}, {key("sales", owing), 1}}),
       {"sales", "receipts", "payments"}},
      {"purchase",
       ledgerPayload("purchase.confirm",
                     {{"idempotencyKey", "0b9a3c4d-0000-4000-8000-00000000bbbb"},
                      {"invoice", "P-1"},
                      {"paidMinor", 1000},
                      {"items",
                       {{{"medicineId", kMedicine},
                         {"batchId", nullptr},
                         {"batchNumber", "NEW-1"},
                         {"manufacturedAt", "2026-11-01"},
                         {"expiresAt", "2028-12-31"},
                         {"supplierId", nullptr},
                         {"quantity", 10},
                         {"unitPriceMinor", 200}}}}},
                     {{"invoice", "f1000000-0000-4000-8000-000000000001"},
                      {"item.0.line", "f1000000-0000-4000-8000-000000000002"},
                      {"item.0.movement", "f1000000-0000-4000-8000-000000000003"},
                      {"item.0.batch", "f1000000-0000-4000-8000-000000000004"},
                      {"payment", "f1000000-0000-4000-8000-000000000005"}},
                     {{key("medicines", kMedicine), 1}}),
       {"batches", "purchases", "purchaseLines", "stockMovements", "payments"}},
  };
  // Seq 1 went to the sale made before the loop.
  std::int64_t seq = 2;
  std::map<std::string, Json> answered;
  for (const Step& step : steps) {
    const Json result = push(device_, seq++, step.payload);
    // Stops at the first refusal, since the later steps need its records and would fail for no
    // reason of their own.
    ASSERT_EQ(result.at("status"), "accepted") << step.name << ": " << result.dump();
    std::vector<std::string> collections;
    for (const Json& effect : result.at("effects")) collections.push_back(effect.at("collection"));
    EXPECT_EQ(collections, step.collections) << step.name;
    // Keeps just the first effect, so which record a step's entry holds depends on the order
    // checked above.
    answered[step.name] = result.at("effects").at(0);
  }
  EXPECT_EQ(answered["medicine"].at("recordId"), medicine);
  EXPECT_EQ(answered["batch"].at("record").at("medicineId"), medicine);
  EXPECT_EQ(answered["edit"].at("version"), 2);
  EXPECT_EQ(answered["party"].at("record").at("nameKey"), "asha rai");
  EXPECT_EQ(answered["expense"].at("record").at("index"), 0);
  // Expenses are numbered from 0 in the order they were recorded. The reversal that names index 0
  // must therefore find the rent of 5000 and not the later 700.
  EXPECT_EQ(answered["laterExpense"].at("record").at("index"), 1);
  EXPECT_EQ(answered["reversal"].at("record").at("expenseId"), expense);
  EXPECT_EQ(answered["reversal"].at("record").at("amountMinor"), 5000);
  EXPECT_EQ(answered["reminder"].at("record").at("status"), "Contacted");
  // The first effect of a payment is the sale it settles, not the payment record.
  EXPECT_EQ(answered["payment"].at("recordId"), owing);
  // 300 of the 500 owed for the one unit sold on credit.
  EXPECT_EQ(answered["payment"].at("record").at("paidMinor"), 300);
}

TEST_F(EngineAuthorityTest, TheShopsWholeStockBoundsANewBatch) {
  // Another medicine's batch, outside the working set of a batch of this one, holds most of the bound.
  const char* other = "6f1c2a7e-2222-4c3b-9d2a-000000000009";
  // With the 5 units already there the shop holds 999,995. Adding 6 makes 1,000,001 and is
  // refused; adding 5 makes exactly 1,000,000 and is allowed.
  Json batch = batchRecord(other, "BULK-1", "2028-06-30", 999'990);
  batch["medicineId"] = "6f1c2a7e-1111-4c3b-9d2a-000000000009";
  store({{"batches", other, batch}});
  // The number becomes the last digit of both ids, so it must stay between 0 and 9 for them to
  // keep the length of a UUID.
  const auto newBatch = [](int number, std::int64_t quantity) {
    const std::string id = "f2000000-0000-4000-8000-00000000000" + std::to_string(number);
    const std::string opening = "f3000000-0000-4000-8000-00000000000" + std::to_string(number);
    return ledgerPayload("batch.register",
                         {{"medicineId", kMedicine},
                          {"batch",
                           {{"batchNumber", "NEW-" + std::to_string(number)},
                            {"manufacturedAt", "2026-06-01"},
                            {"expiresAt", "2028-01-31"},
                            {"initialQuantity", quantity},
                            {"purchaseRateMinor", 500},
                            {"supplierId", nullptr}}}},
                         {{"batch", id}, {"opening", opening}},
                         {{key("medicines", kMedicine), 1}, {key("batches", id), 0}});
  };
  // With the 5 units of this medicine's batch, 6 more pass the shop's million units; 5 reach it.
  EXPECT_EQ(push(device_, 1, newBatch(1, 6)).at("conflictCode"), "insufficientStock");
  EXPECT_EQ(push(device_, 2, newBatch(2, 5)).at("status"), "accepted");
}

TEST_F(EngineAuthorityTest, TwoDevicesSellingTheLastUnitsFromOneVersionGetOneAcceptance) {
  const std::string cashier = member("cashier");
  const std::string other = device(cashier);
  // Sells all 5 units, so the batch stays in the store with nothing left in it.
  EXPECT_EQ(push(device_, 1, sale(1, 5, kBatchLate)).at("status"), "accepted");
  // The batch the other device expected changed, and the cause it is told is the stock now short.
  const Json late = push(other, 1, sale(2, 5, kBatchLate), cashier);
  EXPECT_EQ(late.at("conflictCode"), "insufficientStock");
  // Told of the emptied batch, the other device still finds nothing to sell.
  EXPECT_EQ(push(other, 2, sale(3, 1, kBatchLate, 2), cashier).at("conflictCode"), "insufficientStock");
}

TEST_F(EngineAuthorityTest, InvoiceSerialsFollowEachOtherPerFiscalYearWithoutGaps) {
  // The accepted sales of this test take one unit each, five in all, which is exactly what the
  // batch holds. The refused ones must take nothing, or the last sale would fail.
  EXPECT_EQ(effectOf(push(device_, 1, sale(1, 1, kBatchLate)), "sales")->at("record").at("invoiceSerial"), 1);
  // A conflict draws nothing.
  EXPECT_EQ(push(device_, 2, sale(2, 9, kBatchLate, 2)).at("conflictCode"), "insufficientStock");
  // Nor does a request refused as a whole after a sale of it drew a serial.
  Json refused = pushBody(device_, {wireOperation("refused-3", 3, sale(3, 1, kBatchLate, 2)),
                                    wireOperation("refused-5", 5, sale(5, 1, kBatchLate, 3))});
  // The request jumps from seq 3 to 5 and is undone as a whole, including its valid first sale.
  // Seq 3 is therefore still free for the next push, which has to receive serial 2 and not 3.
  expectRefusal(routes_.push(connection(), call(uid_, shop_, {}, refused)), 409, "sequenceGap");
  EXPECT_EQ(effectOf(push(device_, 3, sale(3, 1, kBatchLate, 2)), "sales")->at("record").at("invoiceNumber"),
            "INV-2026/27-000002");

  now_ = 1815627600;  // 2027-07-15T05:00:00Z: the last day of the year in Kathmandu
  EXPECT_EQ(effectOf(push(device_, 4, sale(4, 1, kBatchLate, 3)), "sales")->at("record").at("invoiceNumber"),
            "INV-2026/27-000003");
  now_ = 1815714000;  // 2027-07-16T05:00:00Z: the new fiscal year has begun
  // Serials are counted per fiscal year, so the number starts again at 1 while the device's seq
  // simply runs on.
  EXPECT_EQ(effectOf(push(device_, 5, sale(5, 1, kBatchLate, 4)), "sales")->at("record").at("invoiceNumber"),
            "INV-2027/28-000001");
  EXPECT_EQ(effectOf(push(device_, 6, sale(6, 1, kBatchLate, 5)), "sales")->at("record").at("invoiceNumber"),
            "INV-2027/28-000002");
}

// The service confirms what the member's role may write, the same table the device checks before it journals:
// a cashier registers customers and records their payments online, though an offline grant gives a cashier only
// sales and reminders; what a role may not write is refused permissionDenied and writes nothing.
TEST_F(EngineAuthorityTest, EachRolesWritesAreDecidedByTheWriteRolesNotTheOfflineGrant) {
  const std::string party = "e0000000-0000-4000-8000-0000000000c1";
  const std::string owing = "a0000000-0000-4000-8000-000000000001";
  // The command's key is derived from the party's id, so the refused save of the customer and the
  // accepted one after it share a key. A refusal must not use the key up.
  const auto partySave = [](const std::string& id, const char* name, const char* kind) {
    return ledgerPayload("party.save",
                         {{"key", "save-" + id},
                          {"party", {{"id", id}, {"name", name}, {"kind", kind}, {"phone", ""}, {"address", ""}}}},
                         Json::object(), {{key("parties", id), 0}});
  };
  // The slot ids are the same in each payment built here. The refused payments must leave them
  // free, or the accepted one at the end would name records already held.
  const auto payment = [&](const char* kind, const std::string& partyId, Json expected) {
    return ledgerPayload(
        "payment.record",
        {{"key", std::string("pay-") + kind}, {"partyId", partyId}, {"kind", kind}, {"amountMinor", 300}},
        {{"payment.0", "e0000000-0000-4000-8000-0000000000d1"}, {"receipt.0", "e0000000-0000-4000-8000-0000000000d2"}},
        std::move(expected));
  };
  // This one payload is pushed by the viewer and then by the cashier, with the same key and slot
  // ids. The second is accepted only if the viewer's attempt left nothing behind.
  Json creditSale = sale(1, 1, kBatchLate);
  creditSale["command"]["customer"] = "Asha Rai";
  creditSale["command"]["customerId"] = party;
  creditSale["expectedVersions"][key("parties", party)] = 1;
  // Apart from its kind this payment equals the one accepted at the end. With a kind that cannot
  // be read, the service cannot tell that the cashier may write it, so it answers permissionDenied
  // and not invalidCommand.
  Json unreadableKind = payment("customer", party, {{key("parties", party), 1}, {key("sales", owing), 1}});
  unreadableKind["command"]["kind"] = "vendor";

  std::map<std::string, std::pair<std::string, std::string>> members;  // role -> (uid, device)
  for (const char* role : {"cashier", "inventoryOperator", "viewer"}) {
    const std::string uid = member(role);
    members[role] = {uid, device(uid)};
  }
  std::map<std::string, std::int64_t> seqs;
  // The customer has to be saved before the credit sale, and the sale before its payment, so the
  // accepted steps depend on one another in this order.
  const struct {
    const char* what;
    const char* role;
    Json payload;
    const char* conflict;  // nothing when accepted
  } steps[] = {
      {"a cashier's supplier", "cashier",
       partySave("e0000000-0000-4000-8000-0000000000f1", "Himal Traders", "supplier"), "permissionDenied"},
      {"an inventory operator's customer", "inventoryOperator", partySave(party, "Asha Rai", "customer"),
       "permissionDenied"},
      {"a cashier's customer", "cashier", partySave(party, "Asha Rai", "customer"), nullptr},
      {"a viewer's sale", "viewer", creditSale, "permissionDenied"},
      {"a cashier's credit sale to the customer", "cashier", creditSale, nullptr},
      {"a cashier's supplier payment", "cashier",
       payment("supplier", party, {{key("parties", party), 1}, {key("sales", owing), 1}}), "permissionDenied"},
      {"a cashier's payment of no readable kind", "cashier", unreadableKind, "permissionDenied"},
      {"a cashier's expense", "cashier", expensePayload(1, "2026-12-16"), "permissionDenied"},
      {"the customer's payment to the cashier", "cashier",
       payment("customer", party, {{key("parties", party), 1}, {key("sales", owing), 1}}), nullptr},
  };
  for (const auto& step : steps) {
    const auto& [uid, deviceId] = members.at(step.role);
    // Each role has a single device here, so counting by role gives every device an unbroken
    // sequence, with the refused pushes included.
    const Json result = push(deviceId, ++seqs[step.role], step.payload, uid);
    if (!step.conflict) {
      EXPECT_EQ(result.at("status"), "accepted") << step.what << ": " << result.dump();
      continue;
    }
    EXPECT_EQ(result.at("status"), "conflict") << step.what;
    EXPECT_EQ(result.at("conflictCode"), step.conflict) << step.what;
    EXPECT_EQ(result.at("effects"), Json::array()) << step.what;
  }
  // The customer, the credit sale and its payment are the shop's; nothing of the refused writes is.
  service::LedgerStore store(connection());
  // Records the shop does not hold are left out of the answer, so the refused supplier is missing
  // from the map. The sale stands at 2 because the payment wrote it once more after it was
  // created, while the customer's record was written once.
  EXPECT_EQ(store.versions(shop_, {key("parties", party), key("sales", owing),
                                   key("parties", "e0000000-0000-4000-8000-0000000000f1")}),
            (std::map<std::string, std::int64_t>{{key("parties", party), 1}, {key("sales", owing), 2}}));
  EXPECT_EQ(connection()
                .exec("SELECT count(*) FROM ledger_record WHERE shop_id = $1 AND collection = 'expenses'", {shop_})
                .integer(0, 0),
            0);
}

TEST(FiscalYear, BeginsOnTheConfiguredDay) {
  // The default start is 16 July: the 15th still belongs to the year before. The result is the
  // calendar year in which the fiscal year began, so January 2027 gives 2026.
  const service::FiscalYearStart start;
  EXPECT_EQ(service::fiscalYearOf("2026-07-15", start), 2025);
  EXPECT_EQ(service::fiscalYearOf("2026-07-16", start), 2026);
  EXPECT_EQ(service::fiscalYearOf("2027-01-01", start), 2026);
  // With a start on 1 April that day itself already counts to the new year.
  EXPECT_EQ(service::fiscalYearOf("2027-04-01", {4, 1}), 2027);
}

}  // namespace engine_ledger_authority_test
}  // namespace carvelo::testing
