/*
 * Exercises the rules that tie a snapshot's records to each other, such as payments to parties,
 * movements to lines and batch stock to its history. Two routes lead to the checks: demo JSON is
 * edited and decoded through check(), while a Draft copies the lists of a snapshot, changes them
 * and builds a new one for outcome() to judge. Expected results are plain strings, either "ok" or
 * the exact refusal message, so both routes can be driven from tables of cases. The later tests
 * also compare the check of a single write with the full check. They depend on process-wide state,
 * namely the kept relation index, its build count and the work counters, so warming, resetting and
 * releasing these must happen in the order shown.
 */
#include "core/codec/snapshot_relations.h"

#include "core/codec/demo_data_exceptions.h"
#include "core/codec/demo_snapshot_codec.h"
#include "core/codec/snapshot_diff.h"
#include "core/records/snapshot_index.h"
#include "core/support/write_work.h"
#include "data/demo_repository.h"

#include <gtest/gtest.h>

#include <functional>

using namespace carvelo;

namespace snapshot_relations_test {

// Turns a decode into a comparable string: "ok" when nothing is thrown, otherwise the text of the
// refusal. Only InvalidDemoDataException is translated; any other exception, such as a JSON type
// error caused by a faulty edit, escapes and fails the test instead of passing for a refusal.
std::string check(const Json& document) {
  try {
    DemoSnapshotCodec::fromJson(document);
    return "ok";
  } catch (const InvalidDemoDataException& error) {
    return error.message().toStdString();
  }
}

// Phone and address are present but empty, so a case that uses this party with a proper name is
// not refused for a missing field.
Json party(const char* id, const char* name, const char* kind) {
  return Json{{"id", id}, {"name", name}, {"kind", kind}, {"phone", ""}, {"address", ""}};
}

// partyId is a Json value and not a C string so that a case can pass nullptr and get a JSON null,
// meaning a payment without a party.
Json payment(const char* id, Json partyId, const char* invoiceId, std::int64_t amount, const char* kind,
             const char* date = "2026-11-10T00:00:00.000Z") {
  return Json{{"id", id},     {"partyId", partyId}, {"invoiceId", invoiceId}, {"amountMinor", amount},
              {"date", date}, {"kind", kind}};
}

// Builds a return that hands back no cash and puts nothing back into stock, so a case can add one
// without touching receipts, movements or batch quantities. The invoice, medicine and batch are
// fixed; a case that passes another line leaves them as they are.
Json customerReturn(const char* id, std::int64_t quantity, std::int64_t amount, const char* line = "sl1") {
  return Json{{"id", id},
              {"lineId", line},
              {"medicineId", "m1"},
              {"batchId", "b1"},
              {"invoiceId", "s1"},
              {"kind", "customer"},
              {"quantity", quantity},
              {"amountMinor", amount},
              {"cashMinor", 0},
              {"date", "2026-11-10T00:00:00.000Z"},
              {"restocked", false},
              {"reason", "Damaged"}};
}

TEST(SnapshotRelations, EmptySnapshotPasses) {
  // Only the reference date is given, so every list keeps its default. The check has to cope with
  // having no records at all.
  EXPECT_NO_THROW(validateRelations(*DashboardSnapshot::create({.referenceDate = DateTime::utc(2026, 1, 1)})));
}

TEST(SnapshotRelations, EachRuleRefusesWithItsSentence) {
  struct Case {
    const char* name;
    // The edit receives the "snapshot" member of the document, not the document itself, so its
    // paths start at lists such as "sales" or "ledger".
    std::function<void(Json&)> edit;
    std::string expected;
  };
  // A throw ends the check, so each case sees only the first refusal. An edit that breaks several
  // rules reports whichever is met first, which means that changing the order of the checks can
  // change the expected sentence here.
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
         // The party is registered first so that the payment gets past the party rule. What
         // remains wrong is that s4 is not a sale to c1, and the message is therefore about the
         // invoice.
         s["ledger"]["parties"].push_back(party("c1", "Asha", "customer"));
         s["ledger"]["payments"].push_back(payment("p", "c1", "s4", 100, "customer"));
       },
       "Invalid payment invoice."},
      {"legacy customer pays own sale",
       [](Json& s) {
         // No party is registered here: the id derived from the customer's name on the sale is
         // enough to pay that sale. The temporary string behind c_str() lives until the whole
         // push_back expression ends, by which time payment() has copied it into the Json.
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
         // The index, amount, date and reason are shared by both reversals, so the second one
         // differs from the first in nothing but its id.
         const Json reversal = {{"id", "r1"},
                                {"expenseIndex", 0},
                                {"amountMinor", 45000},
                                {"date", "2026-11-10T00:00:00.000Z"},
                                {"reason", "Typo"}};
         s["ledger"]["reversals"].push_back(reversal);
         Json again = reversal;
         // A fresh id rules out a duplicate id as the cause; the refusal has to come from expense
         // 0 being reversed twice.
         again["id"] = "r2";
         s["ledger"]["reversals"].push_back(again);
       },
       "Invalid expense reversal."},
      {"reversal of another amount",
       [](Json& s) {
         // Expense 0 is reversed with 45000 elsewhere in these tests. An amount of 1 shows that a
         // reversal must cancel the expense as a whole and not a part of it.
         s["ledger"]["reversals"].push_back({{"id", "r1"},
                                             {"expenseIndex", 0},
                                             {"amountMinor", 1},
                                             {"date", "2026-11-10T00:00:00.000Z"},
                                             {"reason", "Typo"}});
       },
       "Invalid expense reversal."},
      {"return against a pending line",
       [](Json& s) { s["ledger"]["returns"].push_back(customerReturn("x", 1, 0, "sl-pending")); },
       "Invalid return reference."},
      {"returns exceeding the line",
       [](Json& s) {
         // The 37 units arrive as two returns, 30 and 7, on the same line, so the check has to add
         // up the returns of a line and not just look at them one by one.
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
      {"movements in another order than their lines",
       [](Json& s) {
         // Every movement is kept and only the order is reversed. Acceptance shows that movements
         // find their lines by id and that positions in the two lists need not agree.
         Json reversed = Json::array();
         for (auto it = s["stockMovements"].rbegin(); it != s["stockMovements"].rend(); ++it) reversed.push_back(*it);
         s["stockMovements"] = reversed;
       },
       "ok"},
      {"two movements of one line",
       [](Json& s) {
         // Looks for the first sale movement that belongs to a line other than that of movement 0
         // and points it at movement 0's line. That line is then claimed twice. The break limits
         // the edit to one movement.
         for (Json& movement : s["stockMovements"]) {
           if (movement["kind"] == "sale" && movement["lineId"] != s["stockMovements"][0]["lineId"]) {
             movement["lineId"] = s["stockMovements"][0]["lineId"];
             break;
           }
         }
       },
       "Movement does not match its line."},
      {"sale movement of a purchase line",
       [](Json& s) {
         // Points one sale movement at a purchase line. The line exists, so this is refused as a
         // mismatch and not as an unknown line.
         for (Json& movement : s["stockMovements"]) {
           if (movement["kind"] == "sale") {
             movement["lineId"] = s["purchaseLines"][0]["id"];
             break;
           }
         }
       },
       "Movement does not match its line."},
      {"movement reference differs", [](Json& s) { s["stockMovements"][0]["reference"] = "X"; },
       "Movement does not match its line."},
      {"movement date in another kind", [](Json& s) { s["stockMovements"][0]["date"] = "2026-08-14T00:00:00.000Z"; },
       "Movement does not match its line."},
      {"line without movement",
       [](Json& s) {
         // The higher index goes first: erasing entry 0 before it would shift the later entries
         // down, and index 16 would then name a different movement.
         s["stockMovements"].erase(16);
         s["stockMovements"].erase(0);
         s["batches"][2]["quantity"] = 10;
       },
       "Transaction line has no stock movement."},
      {"unknown opening batch", [](Json& s) { s["openingBalances"][0]["batchId"] = "b99"; },
       "Unknown opening balance batch."},
      {"stock off by one", [](Json& s) { s["batches"][6]["quantity"] = 61; }, "Stock does not reconcile for b7."},
      {"receipt of unknown sale", [](Json& s) { s["receipts"][0]["saleId"] = "s99"; }, "Unknown receipt sale."},
      {"receipts short", [](Json& s) { s["receipts"][2]["amountMinor"] = 39999; }, "Receipts do not reconcile for s3."},
      {"sale total off", [](Json& s) { s["sales"][3]["totalMinor"] = 65001; }, "Sale lines do not reconcile for s4."},
      {"discount not allocated", [](Json& s) { s["sales"][3]["discountMinor"] = 5; },
       "Invoice discount allocation does not reconcile."},
      {"purchase total off", [](Json& s) { s["purchases"][4]["totalMinor"] = 87500; },
       "Purchase lines do not reconcile for p5."},
  };
  // The demo is encoded once and copied for each case, so an edit never leaks into the next one.
  const Json base = DemoSnapshotCodec::toJson(*builtInDemoSnapshot());
  for (const Case& c : cases) {
    Json document = base;
    c.edit(document["snapshot"]);
    EXPECT_EQ(check(document), c.expected) << c.name;
  }
}

TEST(SnapshotRelations, AggregateStockLimit) {
  // Builds a document whose total stock is exactly the given number of units, with the difference
  // placed in one batch.
  const auto withOpening = [](std::int64_t units) {
    Json document = DemoSnapshotCodec::toJson(*builtInDemoSnapshot());
    Json& s = document["snapshot"];
    // b5 holds nothing; give it enough opening stock to reach the total.
    std::int64_t others = 0;
    // The sum runs over all batches, b5 included, which works because b5 adds 0. With a sum of
    // 400, for example, a target of 1000000 would put 999600 units into b5.
    for (const Json& batch : s["batches"]) others += batch["quantity"].get<std::int64_t>();
    // The batch and its opening balance get the same figure. Changing just one of them would trip
    // the reconciliation of that batch before the total could be tested.
    s["batches"][4]["quantity"] = units - others;
    s["openingBalances"][4]["quantity"] = units - others;
    return document;
  };
  // The limit is inclusive: 1000000 units pass and one more is refused.
  EXPECT_EQ(check(withOpening(1000000)), "ok");
  EXPECT_EQ(check(withOpening(1000001)), "Inventory exceeds safe aggregate limits.");
}

// A stored document must read the same whatever the reference day: records
// dated after it (a clock that moved back) are accepted when they fit.
TEST(SnapshotRelations, RecordsAfterTheReferenceDayAreJudgedLikeAnyOther) {
  // Cases capture this string by reference and take its c_str() when they run, so it has to live
  // in the test body, outside the table.
  const std::string pema = legacyCustomerId(QStringLiteral("Pema Tulvar")).toStdString();
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    std::string expected;
  };
  const Case cases[] = {
      // p4 and its lines are dated 2026-11-10.
      {"same-day supplier payment after the clock moved back",
       [](Json& s) {
         // Moves the reference day to one day before the purchase, its lines and the payment, all
         // of which are dated 2026-11-10.
         s["referenceDate"] = "2026-11-09T00:00:00.000";
         s["ledger"]["payments"].push_back(payment("p", "supplier-2", "p4", 100, "supplier"));
       },
       "ok"},
      {"walk-in customer pays a sale dated later",
       [&](Json& s) {
         // Only the sale record and the payment move to 2026-11-12. The reference day and the
         // dates on the sale's lines stay as they are, and the document is still expected to pass.
         s["sales"][3]["date"] = "2026-11-12T00:00:00.000";
         s["ledger"]["payments"].push_back(
             payment("p", pema.c_str(), "s4", 100, "customer", "2026-11-12T00:00:00.000"));
       },
       "ok"},
      {"sale customer link on a sale dated later",
       [](Json& s) {
         // c9 is not added as a party. A link may name such a customer as long as the sale it
         // hangs on exists.
         s["referenceDate"] = "2026-11-09T00:00:00.000";
         s["ledger"]["saleCustomers"]["s8"] = "c9";
       },
       "ok"},
      {"linked customer pays a sale dated later",
       [](Json& s) {
         // The link does two things for the payment: it makes c9 a known customer and it makes s8
         // a sale that c9 may pay. The cases below take away one of these at a time.
         s["referenceDate"] = "2026-11-09T00:00:00.000";
         s["ledger"]["saleCustomers"]["s8"] = "c9";
         s["ledger"]["payments"].push_back(payment("p", "c9", "s8", 100, "customer"));
       },
       "ok"},
      {"later purchase paid to a supplier with no line on it",
       [](Json& s) {
         // A later date does not loosen the rule: supplier-2 must have a line on the purchase, and
         // p5 has none of its lines.
         s["referenceDate"] = "2026-11-09T00:00:00.000";
         s["ledger"]["payments"].push_back(payment("p", "supplier-2", "p5", 100, "supplier"));
       },
       "Invalid payment invoice."},
      {"later sale paid by another customer",
       [](Json& s) {
         // c9 is known through the link to s8, but the payment names s7, so the refusal concerns
         // the invoice and not the party.
         s["referenceDate"] = "2026-11-09T00:00:00.000";
         s["ledger"]["saleCustomers"]["s8"] = "c9";
         s["ledger"]["payments"].push_back(payment("p", "c9", "s7", 100, "customer"));
       },
       "Invalid payment invoice."},
      {"later payment by an unknown customer",
       [](Json& s) {
         // The same customer and sale as in the accepted case, but without the link nothing
         // introduces c9, and the party itself is refused.
         s["ledger"]["payments"].push_back(payment("p", "c9", "s8", 100, "customer", "2026-12-01T00:00:00.000"));
       },
       "Invalid payment party or date."},
      {"link of an unknown sale after the clock moved back",
       [](Json& s) {
         s["referenceDate"] = "2026-11-01T00:00:00.000";
         s["ledger"]["saleCustomers"]["s99"] = "c9";
       },
       "Invalid sale customer link."},
  };
  const Json base = DemoSnapshotCodec::toJson(*builtInDemoSnapshot());
  for (const Case& c : cases) {
    Json document = base;
    c.edit(document["snapshot"]);
    EXPECT_EQ(check(document), c.expected) << c.name;
  }
}

// Every list of a snapshot, to be changed and built into the next snapshot
// the way the engines do: unchanged lists keep sharing their records.
struct Draft {
  // Copies each list and map out of the snapshot but keeps the snapshot itself by reference, so
  // the snapshot must outlive the draft: build() still reads it.
  explicit Draft(const DashboardSnapshot& s)
      : from(s),
        batches(s.batches()),
        sales(s.sales()),
        receipts(s.receipts()),
        purchases(s.purchases()),
        expenses(s.expenses()),
        medicines(s.medicines()),
        saleLines(s.saleLines()),
        purchaseLines(s.purchaseLines()),
        movements(s.stockMovements()),
        openings(s.openingBalances()),
        parties(s.ledger().parties()),
        payments(s.ledger().payments()),
        returns(s.ledger().returns()),
        reversals(s.ledger().reversals()),
        saleCustomers(s.ledger().saleCustomers()),
        expenseLabels(s.ledger().expenseLabels()),
        commands(s.ledger().commands()) {}

  // Hands over all lists, changed or not, and leaves anything not named here, such as the
  // reference day, to copyWith. The draft itself is not altered. No check runs at this point, so a
  // draft with broken relations still builds and can be passed to the validators.
  SnapshotPtr build() const {
    return from.copyWith(SnapshotChanges{
        .batches = batches,
        .sales = sales,
        .receipts = receipts,
        .purchases = purchases,
        .expenses = expenses,
        .medicines = medicines,
        .saleLines = saleLines,
        .purchaseLines = purchaseLines,
        .stockMovements = movements,
        .openingBalances = openings,
        .ledger = from.ledger().copyWith(LedgerChanges{.parties = parties,
                                                       .payments = payments,
                                                       .returns = returns,
                                                       .reversals = reversals,
                                                       .saleCustomers = saleCustomers,
                                                       .expenseLabels = expenseLabels,
                                                       .commands = commands}),
    });
  }

  // A linear search that gives -1 for an unknown id. The helpers below use the result directly as
  // an index, so they need the id of a batch already in this draft.
  qsizetype batch(const QString& id) const {
    for (qsizetype i = 0; i < batches.size(); ++i) {
      if (batches.at(i).id == id) return i;
    }
    return -1;
  }
  qsizetype medicine(const QString& id) const {
    for (qsizetype i = 0; i < medicines.size(); ++i) {
      if (medicines.at(i).id == id) return i;
    }
    return -1;
  }
  // Changes the quantity and records no movement. To stay reconciled, a case pairs it with a
  // movement of the same signed amount; calling it alone is how a case produces a stock mismatch.
  void changeStock(const QString& batchId, std::int64_t change) { batches[batch(batchId)].quantity += change; }

  // A confirmed line with its movement; the caller reconciles the rest.
  void saleLine(const QString& id, const QString& saleId, const QString& batchId, std::int64_t quantity,
                std::int64_t price) {
    SaleLine line;
    fill(line, id, saleId, batchId, quantity, price);
    saleLines.append(line);
    // The movement copies from the line, so the line has to be filled first. The batch quantity is
    // left alone: the caller still owes a changeStock for the units sold.
    movements.append(movementOf(line, MovementKind::sale));
  }
  void purchaseLine(const QString& id, const QString& purchaseId, const QString& batchId, std::int64_t quantity,
                    std::int64_t price) {
    PurchaseLine line;
    fill(line, id, purchaseId, batchId, quantity, price);
    purchaseLines.append(line);
    // Unlike a sale, this movement adds units. A caller restocking an existing batch must raise
    // its quantity to match, while one adding a new batch can create it with the units already in.
    movements.append(movementOf(line, MovementKind::purchase));
  }
  // The quantity is signed, so -3 removes three units. The kind and the line id keep their
  // defaults, since an adjustment must not point to a transaction line.
  void adjustment(const QString& id, const QString& batchId, std::int64_t quantity) {
    StockMovement movement;
    movement.id = id;
    movement.date = DateTime::utc(2026, 11, 10);
    movement.reference = QStringLiteral("Count");
    movement.batchId = batchId;
    movement.medicineId = *batches.at(batch(batchId)).medicineId;
    movement.quantity = quantity;
    movements.append(movement);
  }
  void sale(const QString& id, std::int64_t total, std::int64_t paid, const QString& customer = "Asha Rai") {
    Sale sale;
    sale.id = id;
    sale.invoice = "INV-" + id;
    sale.customer = customer;
    sale.date = DateTime::utc(2026, 11, 10);
    sale.totalMinor = total;
    sale.paidMinor = paid;
    sales.append(sale);
    // The receipt covers the whole paid amount, which keeps receipts and sale reconciled. With
    // nothing paid no receipt is written, instead of one for 0.
    if (paid > 0) receipts.append(CashReceipt{sale.date, paid, id});
  }
  // The amount is fixed at 100 because the cases vary who pays which invoice and not how much.
  void pay(const QString& id, const std::optional<QString>& party, const QString& invoice, PartyKind kind) {
    payments.append(LedgerPayment{id, invoice, party, 100, DateTime::utc(2026, 11, 10), kind});
  }
  // Copies medicine, batch and invoice from the original line, so a case can only go wrong in
  // quantity or amount. An unknown line id adds no return at all. No cash is handed back and
  // nothing is restocked, so no receipt or movement has to follow.
  void giveBack(const QString& id, const QString& lineId, std::int64_t quantity, std::int64_t amount) {
    for (const SaleLine& line : saleLines) {
      if (line.id != lineId) continue;
      returns.append(LedgerReturn{id, lineId, line.medicineId, line.batchId, line.invoiceId, "Damaged",
                                  PartyKind::customer, quantity, amount, 0, false, DateTime::utc(2026, 11, 10)});
    }
  }

  const DashboardSnapshot& from;
  PersistentList<MedicineBatch> batches;
  PersistentList<Sale> sales;
  PersistentList<CashReceipt> receipts;
  PersistentList<Purchase> purchases;
  PersistentList<Expense> expenses;
  PersistentList<Medicine> medicines;
  PersistentList<SaleLine> saleLines;
  PersistentList<PurchaseLine> purchaseLines;
  PersistentList<StockMovement> movements;
  PersistentList<OpeningBalance> openings;
  PersistentList<Party> parties;
  PersistentList<LedgerPayment> payments;
  PersistentList<LedgerReturn> returns;
  PersistentList<ExpenseReversal> reversals;
  // Maps a sale id to a customer id, as in "s8" to "c9".
  StringMap saleCustomers;
  // Keyed by the position of the expense in the list, written as decimal text.
  StringMap expenseLabels;
  StringMap commands;

 private:
  // Fills the fields common to both kinds of line. The medicine is taken from the batch so that
  // the two always agree; for that the batch must already be in the draft and must have a
  // medicine. The discount is not set.
  void fill(TransactionLine& line, const QString& id, const QString& invoiceId, const QString& batchId,
            std::int64_t quantity, std::int64_t price) const {
    line.id = id;
    line.invoiceId = invoiceId;
    line.reference = "REF-" + invoiceId;
    line.date = DateTime::utc(2026, 11, 10);
    line.batchId = batchId;
    line.medicineId = *batches.at(batch(batchId)).medicineId;
    line.quantity = quantity;
    line.unitPriceMinor = price;
  }
  // Carries over the fields that tie a movement to its line, among them reference, date and kind;
  // a difference in any of these is refused. The id is derived from the line's, so s9/line-1 gets
  // s9/line-1/movement.
  static StockMovement movementOf(const TransactionLine& line, MovementKind kind) {
    StockMovement movement;
    movement.id = line.id + "/movement";
    movement.date = line.date;
    movement.reference = line.reference;
    movement.medicineId = line.medicineId;
    movement.batchId = line.batchId;
    movement.kind = kind;
    // Lines hold positive quantities while movements are signed: a sale of 2 becomes -2 and a
    // purchase of 10 stays 10.
    movement.quantity = kind == MovementKind::sale ? -line.quantity : line.quantity;
    movement.lineId = line.id;
    movement.unitPriceMinor = line.unitPriceMinor;
    return movement;
  }
};

// The counterpart of check() for snapshots already in memory. It takes a callable so that the full
// check and the check of a write can be reported in the same form and compared as strings.
std::string outcome(const std::function<void()>& check) {
  try {
    check();
    return "ok";
  } catch (const InvalidDemoDataException& error) {
    return error.message().toStdString();
  }
}

// A counter sale of two units of b6 to a registered customer.
void counterSale(Draft& d, const QString& id) {
  // The numbers have to agree in three places: 2 units at 1500 make the total of 3000, the receipt
  // covers the same 3000, and b6 loses the 2 units that the sale movement records.
  d.sale(id, 3000, 3000);
  d.saleLine(id + "/line-1", id, "b6", 2, 1500);
  d.changeStock("b6", -2);
  d.parties.append(Party{"c1", "Asha Rai", {}, {}, PartyKind::customer});
  d.saleCustomers.insert(id, "c1");
  d.commands.insert("sale:" + id, "fingerprint");
}

// A delivery of a new lot of m4 from supplier-2, partly paid.
void delivery(Draft& d, const QString& id) {
  // The batch starts with its 10 units in place, so no changeStock follows. The purchase movement
  // of +10 accounts for them without an opening balance.
  MedicineBatch batch;
  batch.id = id + "/batch-1";
  batch.medicineId = "m4";
  // Taken from the medicine because a batch whose name differs from its medicine's is refused.
  batch.medicineName = d.medicines.at(d.medicine("m4")).name;
  batch.lowStockThreshold = d.medicines.at(d.medicine("m4")).lowStockThreshold;
  batch.supplierId = "supplier-2";
  batch.purchaseRateMinor = 500;
  batch.batchNumber = "MET-" + id;
  batch.manufacturedAt = DateTime::utc(2026, 1, 1);
  batch.expiresAt = DateTime::utc(2028, 1, 1);
  batch.quantity = 10;
  // Has to come before purchaseLine, which looks the batch up in the draft to find its medicine.
  d.batches.append(batch);
  d.purchases.append(Purchase{DateTime::utc(2026, 11, 10), 5000, id, "PUR-" + id});
  d.purchaseLine(id + "/line-1", id, batch.id, 10, 500);
  // Pays the supplier named on the new batch. The amount is 100 out of 5000, so a purchase need
  // not be settled in full.
  d.pay("purchase-cash:" + id, QString("supplier-2"), id, PartyKind::supplier);
}

// The check of one write agrees with the full check of the snapshot it
// makes: both accept, or both refuse with the same message. Accepted writes
// are judged from the kept index, without a check of the whole history.
TEST(SnapshotRelations, ChangedRelationsAgreeWithTheFullCheck) {
  const std::string pema = legacyCustomerId(QStringLiteral("Pema Tulvar")).toStdString();
  struct Case {
    const char* name;
    std::function<void(Draft&)> write;
    std::string expected;
  };
  const Case cases[] = {
      {"sale with link, receipt and stock", [](Draft& d) { counterSale(d, "s9"); }, "ok"},
      {"purchase with a new batch and a payment", [](Draft& d) { delivery(d, "p6"); }, "ok"},
      {"restock of an existing batch",
       [](Draft& d) {
         // 2 units at 500 make the total of 1000, and b6 rises by the same 2 units.
         d.purchases.append(Purchase{DateTime::utc(2026, 11, 10), 1000, "p7", "PUR-p7"});
         d.purchaseLine("p7/line-1", "p7", "b6", 2, 500);
         d.changeStock("b6", 2);
       },
       "ok"},
      {"adjustment", [](Draft& d) { d.adjustment("adjust-b6", "b6", -3), d.changeStock("b6", -3); }, "ok"},
      {"medicine renamed with its batches",
       [](Draft& d) {
         Medicine medicine = d.medicines.at(d.medicine("m1"));
         medicine.name = "Paracetamol 650 mg";
         d.medicines.replace(d.medicine("m1"), medicine);
         // Both batches of m1 must take the new name in the same write, or the catalog relation no
         // longer holds.
         for (const char* id : {"b1", "b4"}) d.batches[d.batch(id)].medicineName = medicine.name;
       },
       "ok"},
      {"walk-in customer payment",
       [&](Draft& d) { d.pay("pay-1", QString::fromStdString(pema), "s4", PartyKind::customer); }, "ok"},
      {"supplier payment", [](Draft& d) { d.pay("pay-1", QString("supplier-2"), "p4", PartyKind::supplier); }, "ok"},
      {"customer return", [](Draft& d) { d.giveBack("r1", "sl1", 2, 10000); }, "ok"},
      {"expense reversed",
       [](Draft& d) {
         d.expenses.append(Expense{DateTime::utc(2026, 11, 10), 700});
         // The expense was appended just before, so size() - 1 is its index. The label and the
         // reversal both rely on that index, and the reversal repeats the amount of 700.
         d.expenseLabels.insert(QString::number(d.expenses.size() - 1), "Rent · November");
         d.reversals.append(ExpenseReversal{"rev-1", "Typo", d.expenses.size() - 1, 700, DateTime::utc(2026, 11, 10)});
       },
       "ok"},
      {"existing sale linked to a customer", [](Draft& d) { d.saleCustomers.insert("s8", "c9"); }, "ok"},

      {"duplicate sale id", [](Draft& d) { d.sale("s1", 0, 0); }, "Duplicate sale ID s1."},
      {"duplicate movement id",
       [](Draft& d) {
         // Starts from a valid sale and then gives its movement, the last in the list, an id that
         // is already taken.
         counterSale(d, "s9");
         StockMovement movement = d.movements.last();
         movement.id = "mv-sl1";
         d.movements.replace(d.movements.size() - 1, movement);
       },
       "Duplicate movement ID mv-sl1."},
      {"line without movement",
       [](Draft& d) {
         counterSale(d, "s9");
         // Restores the original list, which drops the new movement while the new line stays.
         d.movements = d.from.stockMovements();
         // Undoes the two units taken by counterSale. Without this, b6 would be out of balance as
         // well and the case would break two rules.
         d.changeStock("b6", 2);
       },
       "Transaction line has no stock movement."},
      {"stock not reconciling", [](Draft& d) { d.adjustment("adjust-b6", "b6", -3); },
       "Stock does not reconcile for b6."},
      {"batch quantity changed alone", [](Draft& d) { d.changeStock("b2", 1); }, "Stock does not reconcile for b2."},
      {"receipt not reconciling",
       [](Draft& d) {
         // Adds 100 to the receipts of s4 while its paid amount stays the same.
         d.receipts.append(CashReceipt{DateTime::utc(2026, 11, 10), 100, "s4"});
       },
       "Receipts do not reconcile for s4."},
      {"sale total not reconciling",
       [](Draft& d) {
         counterSale(d, "s9");
         Sale sale = d.sales.last();
         // The line still comes to 2 x 1500 = 3000, one more than the total now claims.
         sale.totalMinor = 2999;
         d.sales.replace(d.sales.size() - 1, sale);
       },
       "Sale lines do not reconcile for s9."},
      {"unknown party", [](Draft& d) { d.pay("pay-1", QString("nobody"), "s4", PartyKind::customer); },
       "Invalid payment party or date."},
      {"payment to the wrong supplier",
       [](Draft& d) { d.pay("pay-1", QString("supplier-1"), "p5", PartyKind::supplier); }, "Invalid payment invoice."},
      {"return exceeding the line",
       [](Draft& d) {
         d.giveBack("r1", "sl1", 30, 0);
         d.giveBack("r2", "sl1", 7, 0);
       },
       "Return exceeds the original line."},
      {"second reversal",
       [](Draft& d) {
         d.reversals.append(ExpenseReversal{"rev-1", "Typo", 0, 45000, DateTime::utc(2026, 11, 10)});
         d.reversals.append(ExpenseReversal{"rev-2", "Typo", 0, 45000, DateTime::utc(2026, 11, 10)});
       },
       "Invalid expense reversal."},
      {"medicine renamed without its batches",
       [](Draft& d) {
         Medicine medicine = d.medicines.at(d.medicine("m1"));
         medicine.name = "Paracetamol 650 mg";
         // The batches of m1 keep the old name, in contrast to the accepted rename above.
         d.medicines.replace(d.medicine("m1"), medicine);
       },
       "Invalid batch catalog relation."},
      {"new batch repeating a number",
       [](Draft& d) {
         delivery(d, "p6");
         // The delivery is valid until this point; only the batch number changes, to one that is
         // refused as a repeat within the medicine.
         d.batches[d.batch("p6/batch-1")].batchNumber = "met-01";
       },
       "Duplicate medicine batch number."},
      {"link of an unknown sale", [](Draft& d) { d.saleCustomers.insert("s99", "c9"); }, "Invalid sale customer link."},
      {"line on an unknown sale",
       [](Draft& d) {
         // No sale with id x is added. The stock is moved along with the line, so that the missing
         // sale is the fault to be reported.
         d.saleLine("x/line-1", "x", "b6", 1, 100);
         d.changeStock("b6", -1);
       },
       "Unknown line invoice."},
  };
  const SnapshotPtr before = builtInDemoSnapshot();
  for (const Case& c : cases) {
    Draft draft(*before);
    c.write(draft);
    const SnapshotPtr after = draft.build();
    // The full check is first held to the expected text and then serves as the yardstick for the
    // check of the write.
    const std::string full = outcome([&] { validateRelations(*after); });
    EXPECT_EQ(full, c.expected) << c.name;

    // Repeated in each round because an accepted write moves the kept index on to its own
    // snapshot, while the next case starts from `before` again.
    validateChangedRelations(*before, *before, SnapshotDiff{});  // keeps the index of `before`
    // Read after the warm-up, so that an index built there is not counted against the write.
    const std::uint64_t builds = relationIndexBuilds();
    const SnapshotDiff diff = diffSnapshots(*before, *after);
    EXPECT_FALSE(diff.reshaped) << c.name;
    EXPECT_EQ(outcome([&] { validateChangedRelations(*before, *after, diff); }), full) << c.name;
    // The build count is held steady for accepted writes only; for refused ones just the message
    // has to agree.
    if (full == "ok") {
      EXPECT_EQ(relationIndexBuilds(), builds) << c.name << " was checked in full";
    }
  }
  // The index outlives the test body, so it is dropped here to keep it from reaching the next
  // test.
  releaseRelationIndex();
}

// The kept check's id tables serve the writes' lookups of the same
// snapshot, so they are not built again from the history.
TEST(SnapshotRelations, KeptCheckHandsItsIdTablesToTheSnapshot) {
  const SnapshotPtr demo = builtInDemoSnapshot();
  // An unchanged draft gives a separate snapshot with the demo's content, whose id tables have not
  // been used by any lookup yet.
  const SnapshotPtr kept = Draft(*demo).build();
  validateRelationsAndKeep(*kept);
  // Reset after the check, so that the counter covers the lookups alone and not the validation.
  writeWork() = {};
  const SnapshotIndex& index = kept->index();
  // Each id has to lead back to its own position, which shows that the tables handed over are
  // complete and belong to this snapshot.
  for (qsizetype i = 0; i < kept->stockMovements().size(); ++i) {
    EXPECT_EQ(index.movementIds().first(kept->stockMovements().at(i).id), i);
  }
  for (qsizetype i = 0; i < kept->sales().size(); ++i) EXPECT_EQ(index.saleIds().first(kept->sales().at(i).id), i);
  EXPECT_EQ(index.purchaseIds().first(kept->purchases().at(0).id), 0);
  EXPECT_EQ(index.batchIds().first(kept->batches().at(1).id), 1);
  EXPECT_EQ(index.medicineIds().first(kept->medicines().at(1).id), 1);
  // An id that is not there must be answered from the same table, without a pass over the history.
  EXPECT_FALSE(index.movementIds().contains(QStringLiteral("no such movement")));
  // Stays 0 even though the tables of movements, sales, purchases, batches and medicines have all
  // been read: none of them had to be built.
  EXPECT_EQ(writeWork().indexVisited, 0u);

  // A plain check keeps nothing: the lookups are built on first use.
  const SnapshotPtr plain = Draft(*demo).build();
  // Another separate snapshot of the same content, so nothing kept for the first one can answer
  // for it.
  validateRelations(*plain);
  writeWork() = {};
  EXPECT_EQ(plain->index().movementIds().first(plain->stockMovements().at(0).id), 0);
  // The counterpart to the 0 above. It also proves that the counter does register a build, without
  // which the earlier expectation would mean little.
  EXPECT_GT(writeWork().indexVisited, 0u);
  releaseRelationIndex();
}

// A chain of writes keeps one index up to date; a write from a snapshot
// other than the last accepted one is still judged right.
TEST(SnapshotRelations, ChainOfWritesUpdatesTheIndex) {
  // Drops whatever an earlier test may have left, so the chain starts from a known state.
  releaseRelationIndex();
  SnapshotPtr current = builtInDemoSnapshot();
  // An empty diff from the snapshot to itself changes nothing but leaves an index for it, which
  // the writes below then carry forward.
  validateChangedRelations(*current, *current, SnapshotDiff{});
  const std::uint64_t builds = relationIndexBuilds();
  // The order matters, as later writes use records made by earlier ones: the payment needs
  // customer c1 and sale s9, the return gives back one of the two units on s9/line-1, and the
  // adjustment takes a unit from the batch delivered with p6.
  const std::function<void(Draft&)> writes[] = {
      [](Draft& d) { counterSale(d, "s9"); },
      [](Draft& d) { delivery(d, "p6"); },
      [](Draft& d) { d.pay("pay-1", QString("c1"), "s9", PartyKind::customer); },
      [](Draft& d) { d.giveBack("r1", "s9/line-1", 1, 1500); },
      [](Draft& d) { d.adjustment("adjust-p6", "p6/batch-1", -1), d.changeStock("p6/batch-1", -1); },
  };
  for (const auto& write : writes) {
    Draft draft(*current);
    write(draft);
    const SnapshotPtr next = draft.build();
    EXPECT_NO_THROW(validateChangedRelations(*current, *next, diffSnapshots(*current, *next)));
    // Moves on only after the draft has been built and the write judged, since both still read the
    // old snapshot.
    current = next;
  }
  // Five accepted writes in a row without a single new build: the index was updated in place each
  // time.
  EXPECT_EQ(relationIndexBuilds(), builds);
  // Guards against an index that drifts: the end of the chain must also pass the check that looks
  // at everything.
  EXPECT_NO_THROW(validateRelations(*current));

  // The kept index belongs to `current`; a return of 36 more units of the
  // first line, written from the start, must still be refused.
  const SnapshotPtr start = builtInDemoSnapshot();
  Draft draft(*start);
  // One return of 37 units, the same total that is refused above when split into 30 and 7.
  draft.giveBack("r9", "sl1", 37, 0);
  const SnapshotPtr refused = draft.build();
  // There is no warm-up call for `start` here, unlike in the table test, so the check meets an
  // index kept for another snapshot and must not judge the write by it.
  EXPECT_EQ(outcome([&] { validateChangedRelations(*start, *refused, diffSnapshots(*start, *refused)); }),
            "Return exceeds the original line.");
  releaseRelationIndex();
}

}  // namespace snapshot_relations_test
