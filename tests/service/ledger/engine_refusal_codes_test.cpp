/*
 * Builds one shop by running commands through applyCommand, then checks a table of commands that
 * this shop must refuse, comparing both the refusal's text and the code engineRefusalCode gives
 * its cause. shop() returns the final snapshot together with the ids generated on the way, small
 * builders make the commands, and each table row turns that shop into one command. The setup order
 * matters, because later steps use records and ids that earlier ones made, and the quantities in
 * the table are chosen against the shop's final state.
 */
#include "core/engine/apply_command.h"
#include "core/engine/trade_fixture.h"
#include "core/support/validation_exceptions.h"
#include "service/ledger/decision_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace carvelo::testing {
namespace engine_refusal_codes_test {

// Shared by shop() and the builders, so a default command refers to records the shop holds; a case
// that needs an unknown record passes its own id, such as b-gone or m-gone.
const QString kMedicine = QStringLiteral("m1");
const QString kBatch = QStringLiteral("b1");
const QString kCustomer = QStringLiteral("customer-1");

// A shop whose history the device's engine wrote: a credit sale of 3 to a customer with 2 of them returned, an
// expense reversed, a purchase whose new batch was counted down to 1 unit.
struct Shop {
  SnapshotPtr snapshot;
  // The line and batch ids are read back from the snapshot, because the sale and purchase commands
  // do not name them.
  QString saleLine;
  QString purchaseLine;
  QString purchasedBatch;
};

Shop shop() {
  TradeWorld world;
  world.medicine(kMedicine, QStringLiteral("Paracetamol"));
  world.batch(kBatch, kMedicine, 20);
  Shop shop{world.build(), {}, {}, {}};
  // Each command is decided on the snapshot the one before it produced, so the order of the calls
  // below is the shop's history.
  const auto apply = [&](BusinessCommand command) { shop.snapshot = applyCommand(shop.snapshot, command); };
  apply(
      SaveParty{QStringLiteral("party-1"), Party{kCustomer, QStringLiteral("Asha Rai"), {}, {}, PartyKind::customer}});
  apply(CreateSaleCommand{.idempotencyKey = QStringLiteral("sale-1"),
                          .invoice = QStringLiteral("S-1"),
                          .customer = QStringLiteral("Asha Rai"),
                          .customerId = kCustomer,
                          .items = {SaleItem{kMedicine, 3, 100}}});
  shop.saleLine = shop.snapshot->saleLines().at(0).id;
  apply(RecordOperatingExpense{QStringLiteral("expense-1"), QStringLiteral("Rent"), QStringLiteral("November"), 500,
                               day(2026, 11, 1)});
  apply(ReverseOperatingExpense{QStringLiteral("reversal-1"), 0, QStringLiteral("Twice")});
  // Of the 3 units sold, 1 can still be returned. A second return of 2 is therefore too many now
  // although it fitted the original line, while a return of 4 exceeds even the 3 sold; the table
  // expects a different code for each.
  apply(ProcessReturn{QStringLiteral("return-1"), shop.saleLine, QStringLiteral("Damaged"), PartyKind::customer, 2});
  apply(CreatePurchaseCommand{.idempotencyKey = QStringLiteral("purchase-1"),
                              .invoice = QStringLiteral("P-1"),
                              .items = {PurchaseItem{.medicineId = kMedicine,
                                                     .batchNumber = QStringLiteral("NEW-1"),
                                                     .manufacturedAt = day(2026, 1, 1),
                                                     .expiresAt = day(2028, 1, 1),
                                                     .quantity = 10,
                                                     .unitPriceMinor = 40}}});
  shop.purchaseLine = shop.snapshot->purchaseLines().at(0).id;
  shop.purchasedBatch = shop.snapshot->purchaseLines().at(0).batchId;
  // The purchase brought 10 units and this leaves 1. A supplier return of 5 then still fits the
  // purchase line of 10 but not the stock, so the stock is what refuses it.
  apply(AdjustStockCommand{QStringLiteral("adjust-1"), shop.purchasedBatch, -9, QStringLiteral("Count"), true});
  return shop;
}

// An item restocking the shop's first batch as it was registered, unless changed.
PurchaseItem restock(const QString& batchId, std::int64_t quantity, std::int64_t unitPriceMinor = 50) {
  // The number, dates and default cost must equal those the batch was registered with, or the
  // metadata refusal would hide the one a case is after. Passing 99 for the cost causes that
  // refusal on purpose.
  return PurchaseItem{.medicineId = kMedicine,
                      .batchId = batchId,
                      .batchNumber = QStringLiteral("NO-b1"),
                      .manufacturedAt = day(2025, 1, 1),
                      .expiresAt = day(2027, 6, 1),
                      .quantity = quantity,
                      .unitPriceMinor = unitPriceMinor};
}

// No batchId is given, which is what makes the item a new batch; using the number NO-b1 here
// collides with the batch the medicine already has.
PurchaseItem newBatch(const QString& number, std::int64_t quantity) {
  return PurchaseItem{.medicineId = kMedicine,
                      .batchNumber = number,
                      .manufacturedAt = day(2026, 1, 1),
                      .expiresAt = day(2028, 1, 1),
                      .quantity = quantity,
                      .unitPriceMinor = 40};
}

// The key and the default invoice differ from those of the purchase in shop(), so neither gets in
// the way; the invoice case passes P-1 to collide deliberately.
CreatePurchaseCommand purchase(PurchaseItem item, const QString& invoice = QStringLiteral("P-2")) {
  return {.idempotencyKey = QStringLiteral("purchase-2"), .invoice = invoice, .items = {std::move(item)}};
}

CreateSaleCommand sale(const QString& medicineId, std::int64_t quantity) {
  return {.idempotencyKey = QStringLiteral("sale-2"),
          .invoice = QStringLiteral("S-2"),
          .customer = QStringLiteral("Walk-in customer"),
          .items = {SaleItem{medicineId, quantity, 100}}};
}

ProcessReturn customerReturn(const Shop& shop, std::int64_t quantity) {
  return {QStringLiteral("return-2"), shop.saleLine, QStringLiteral("Damaged"), PartyKind::customer, quantity};
}

RegisterMedicineCommand registration(const QString& name, std::int64_t units) {
  return {MedicineDraft{.name = name, .mrpMinor = 1000, .currentSellingPriceMinor = 900},
          BatchDraft{QStringLiteral("R-1"), day(2026, 1, 1), day(2028, 1, 1), units, 500}};
}

struct Case {
  const char* refusal;
  // Built from the finished shop, because the line ids exist only after shop() has run, while the
  // table is written before it.
  std::function<BusinessCommand(const Shop&)> command;
  const char* message;
  const char* code;
};

// Each refusal of a command the device's engine accepted on its own view, decided again on the shop as it stands:
// the code the service answers is the one its cause names, whatever the refusal's text.
TEST(EngineRefusalCodes, EachRefusalTakesTheCodeOfItsCause) {
  // The first two rows share one text but expect different codes, so a mapping that looked at the
  // message could not pass both. The 1,000,000 in the limit rows is the largest quantity that the
  // text for a sale of no units allows, so those rows are refused for what the shop already holds
  // on top of it.
  const Case cases[] = {
      {"a batch another till registered first with other metadata",
       [](const Shop&) { return purchase(restock(kBatch, 1, 99)); },
       "Existing batch metadata, supplier and cost must match.", "versionMismatch"},
      {"a restock of a batch the shop does not hold", [](const Shop&) { return purchase(restock("b-gone", 1)); },
       "Existing batch metadata, supplier and cost must match.", "batchNotFound"},
      {"a restock past the batch's stock limit", [](const Shop&) { return purchase(restock(kBatch, 1'000'000)); },
       "Batch quantity exceeds the stock limit.", "insufficientStock"},
      {"a new batch past the shop's stock limit", [](const Shop&) { return purchase(newBatch("NEW-2", 1'000'000)); },
       "Inventory exceeds safe aggregate limits.", "insufficientStock"},
      {"a new medicine past the shop's stock limit",
       [](const Shop&) { return registration(QStringLiteral("Cetirizine"), 1'000'000); },
       "Session physical stock must not exceed 1000000 units.", "insufficientStock"},
      {"a sale beyond the stock", [](const Shop&) { return sale(kMedicine, 1000); },
       "Insufficient sellable stock for Paracetamol.", "insufficientStock"},
      {"an adjustment below nothing",
       [](const Shop&) {
         return AdjustStockCommand{QStringLiteral("adjust-2"), kBatch, -1000, QStringLiteral("Count"), true};
       },
       "Adjustment would create invalid physical stock.", "insufficientStock"},
      {"a supplier return beyond the batch's stock",
       [](const Shop& shop) {
         return LedgerCommand{ProcessReturn{QStringLiteral("return-2"), shop.purchaseLine, QStringLiteral("Damaged"),
                                            PartyKind::supplier, 5}};
       },
       "Insufficient physical stock for this supplier return.", "insufficientStock"},
      {"an adjustment of a batch the shop does not hold",
       [](const Shop&) {
         return AdjustStockCommand{QStringLiteral("adjust-2"), QStringLiteral("b-gone"), 1, QStringLiteral("Count"),
                                   true};
       },
       "Unknown batch.", "batchNotFound"},
      {"a sale of a medicine the shop does not hold", [](const Shop&) { return sale(QStringLiteral("m-gone"), 1); },
       "Unknown medicine: m-gone.", "invalidCommand"},
      {"a return of more than its line ever held",
       [](const Shop& shop) { return LedgerCommand{customerReturn(shop, 4)}; },
       "Return quantity exceeds the remaining quantity on the original line.", "invalidCommand"},
      {"a line returned there", [](const Shop& shop) { return LedgerCommand{customerReturn(shop, 2)}; },
       "Return quantity exceeds the remaining quantity on the original line.", "versionMismatch"},
      {"an expense reversed there",
       [](const Shop&) {
         return LedgerCommand{ReverseOperatingExpense{QStringLiteral("reversal-2"), 0, "Twice"}};
       },
       "This expense was already reversed.", "versionMismatch"},
      {"a payment of what was settled there",
       [](const Shop&) {
         // The credit sale came to 3 x 100 = 300 before the return, so a payment of 100,000
         // exceeds whatever is still owed.
         return LedgerCommand{RecordPayment{QStringLiteral("payment-1"), kCustomer, {}, PartyKind::customer, 100'000}};
       },
       "Overpayment is not supported. Payment cannot exceed the outstanding balance.", "versionMismatch"},
      {"a party name taken there",
       [](const Shop&) {
         // The id is new and the name differs from Asha Rai only in its capitals, so the refusal
         // shows that party names are compared without regard to case.
         return LedgerCommand{
             SaveParty{QStringLiteral("party-2"),
                       Party{QStringLiteral("customer-2"), QStringLiteral("asha rai"), {}, {}, PartyKind::customer}}};
       },
       "A party with this name already exists.", "versionMismatch"},
      {"a medicine name taken there", [](const Shop&) { return registration(QStringLiteral("Paracetamol"), 10); },
       "Medicine already exists. Use Add Batch for this medicine.", "versionMismatch"},
      {"a batch number taken there",
       [](const Shop&) {
         return AddBatchCommand{kMedicine,
                                BatchDraft{QStringLiteral("NO-b1"), day(2026, 1, 1), day(2028, 1, 1), 10, 500}};
       },
       "Batch number already exists for this medicine.", "versionMismatch"},
      {"a purchased batch number taken there", [](const Shop&) { return purchase(newBatch("NO-b1", 1)); },
       "Batch exists; supply its batchId to restock.", "versionMismatch"},
      {"a purchase invoice taken there", [](const Shop&) { return purchase(newBatch("NEW-2", 1), "P-1"); },
       "Purchase invoice already exists.", "versionMismatch"},
      {"a sale of no units", [](const Shop&) { return sale(kMedicine, 0); }, "Quantity must be 1 through 1000000.",
       "invalidCommand"},
      {"a reversal of an expense that never was",
       [](const Shop&) {
         // The shop recorded one expense, at index 0, so 7 names none. Index 0 gives
         // versionMismatch instead, as that expense exists and is already reversed.
         return LedgerCommand{ReverseOperatingExpense{QStringLiteral("reversal-2"), 7, "Twice"}};
       },
       "Choose an expense and supply a correction reason.", "invalidCommand"},
  };
  // Built once and not reassigned: the result of applyCommand is dropped below, so every row is
  // decided on the same state and the rows do not depend on their order.
  const Shop held = shop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    try {
      applyCommand(held.snapshot, c.command(held));
      // Reached only if the command was accepted. The failure is not fatal, so the remaining rows
      // still run; an exception of another type is not caught here and ends the test as failed.
      ADD_FAILURE() << "accepted";
    } catch (const FieldValidationException& refusal) {
      // Checking the text first shows that the row was refused for the reason it was written for,
      // which a code shared by many rows could not show.
      EXPECT_EQ(joinedMessages(refusal.errors()), QString::fromUtf8(c.message));
      EXPECT_EQ(service::engineRefusalCode(refusal.cause()), c.code);
    }
  }
}

}  // namespace engine_refusal_codes_test
}  // namespace carvelo::testing
