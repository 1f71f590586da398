/*
 * Checks how the replica settles the service's echo of an operation this device made itself. SetUp
 * receives stock, writes a sale locally and stages it in wire_outbox, keeping the matching echo in
 * echo_. Each test alters a copy of an echo and passes it to settle, which answers the refusal or
 * an empty string. A matching echo raises the accepted versions and brings in the issued invoice
 * number; a differing one must leave the replica as it was.
 */
#include "data/sync/ledger_v2_own_acceptance.h"

#include "data/sync/ledger_review_required.h"
#include "ledger_pages.h"
#include "own_echo.h"
#include "replica_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace carvelo;
using namespace carvelo::testing;
namespace p = carvelo::testing::pages;

namespace ledger_v2_own_acceptance_test {

// One character short of a UUID. stage appends the sequence number, so a one-digit seq completes
// it and a longer one would make it too long.
const std::string kWireId = "0b7c9e4a-2f1d-4c3b-8a5e-6d7f8091a2b";

class LedgerV2OwnAcceptanceTest : public ReplicaFixture {
 protected:
  void SetUp() override {
    ReplicaFixture::SetUp();
    // Gives the sale below its medicine and batch, and takes cursor 1.
    applyPage(p::page({p::entry(1, p::stock())}));
    // A walk-in cash sale this device applied, journalled and staged.
    echo_ = stage(CreateSaleCommand{"sale-key",
                                    "INV-L1",
                                    "Sita",
                                    std::nullopt,
                                    {{"medicine:med-1", 1, 250}},
                                    250,
                                    0,
                                    std::nullopt,
                                    std::nullopt},
                  "sale.confirm", 1);
    // The id is made while the command is written, so it is read back; at this point the replica
    // holds a single sale.
    saleId_ = text("SELECT id FROM sale");
  }

  // Writes the command locally, stages its wire operation as part `seq`
  // and answers the service's echo of it.
  Json stage(const LocalCommand& command, const char* commandType, int seq) {
    // Must come first: the query below takes the newest row of local_operation to be this command.
    write(command);
    // The stock used cursor 1, so part 1 gets cursor 2 and part 2 gets cursor 3.
    Json entry = p::entry(seq + 1, {}, "this-device");
    withDatabase([&](LocalDatabase& database) {
      sqlite::Statement read =
          database.connection().prepare("SELECT id, payload FROM local_operation ORDER BY rowid DESC LIMIT 1");
      read.step();
      const QString operationId = read.columnText(0);
      const Json payload = parseJson(read.columnText(1).toStdString());
      const std::string wireId = kWireId + std::to_string(seq);
      // The entry, its operation and the outbox row must all carry the same id, since the
      // acceptance finds its staged operation by it.
      entry["operationId"] = entry["operation"]["operationId"] = wireId;
      entry["operation"]["seq"] = entry["seq"] = seq;
      entry["operation"]["payload"]["commandType"] = commandType;
      // The echoed effects are built from the journalled payload and the local rows, so an
      // unaltered echo agrees with what was captured.
      entry["effects"] = echoEffects(database, payload);
      // Stores the operation as it stands now. A test that later changes the entry's operation
      // therefore differs from the staged text.
      database.connection()
          .prepare(
              "INSERT INTO wire_outbox(sequence, wire_id, local_operation_id, part_index, part_count, operation) "
              "VALUES(?, ?, ?, 0, 1, ?)")
          .bind(1, seq)
          .bind(2, QString::fromStdString(wireId))
          .bind(3, operationId)
          .bind(4, QString::fromStdString(entry.at("operation").dump()))
          .run();
    });
    return entry;
  }

  // The echo's effect of the collection.
  Json& effectOf(Json& entry, const char* collection) {
    // Returns a reference into the entry, so callers edit it in place. A collection that is not
    // there throws, so a case cannot pass by spoiling nothing.
    for (Json& effect : entry["effects"]) {
      if (effect.at("collection") == collection) return effect;
    }
    throw StateError(QStringLiteral("No such effect."));
  }

  // Turns a CarveloError into its message and lets other exceptions fail the test.
  std::string settle(const Json& entry) {
    try {
      withDatabase([&](LocalDatabase& database) { LedgerV2OwnAcceptance().applyOwnAcceptance(database, entry); });
      return "";
    } catch (const CarveloError& error) {
      return error.message().toStdString();
    }
  }

  Json numbered() {
    // Works on a copy, so echo_ stays as staged and can be spoiled afresh for each case.
    Json entry = echo_;
    Json& sale = effectOf(entry, "sales")["record"];
    sale["invoiceNumber"] = "INV-2025/26-000042";
    sale["invoiceSerial"] = 42;
    sale["fiscalYear"] = "2025/26";
    // Members the service adds to its copy of the operation are not compared.
    entry["operation"]["receivedAt"] = "2026-03-01T10:00:00Z";
    return entry;
  }

  QString saleBody() { return text("SELECT body FROM sale WHERE id='" + saleId_ + "'"); }
  // Changes when the settled sale is written, so an equal value before and after shows that
  // nothing was written.
  QString revision() { return text("SELECT value FROM metadata WHERE key='revision'"); }

  Json echo_;
  QString saleId_;
};

TEST_F(LedgerV2OwnAcceptanceTest, AnAcceptedSaleTakesItsIssuedNumberOnce) {
  const Json before = parseJson(saleBody().toStdString());
  const QString revisionBefore = revision();
  EXPECT_EQ(settle(numbered()), "");
  Json after = parseJson(saleBody().toStdString());
  EXPECT_EQ(after.at("invoiceNumber"), "INV-2025/26-000042");
  EXPECT_EQ(after.at("invoiceSerial"), 42);
  EXPECT_EQ(after.at("fiscalYear"), "2025/26");
  // With the three issued members taken out, the body must equal the earlier one: the number is
  // added and nothing else changes.
  for (const char* member : {"invoiceNumber", "invoiceSerial", "fiscalYear"}) after.erase(member);
  EXPECT_EQ(after, before);
  EXPECT_NE(revision(), revisionBefore);
  // No row may still have its local version ahead, so the sale and the batch it drew from are both
  // accepted.
  EXPECT_EQ(text("SELECT count(*) FROM sync_entity WHERE accepted_version < local_version"), "0");

  // The same echo again finds the number set and writes nothing.
  const QString settled = revision();
  EXPECT_EQ(settle(numbered()), "");
  EXPECT_EQ(revision(), settled);

  Json other = numbered();
  effectOf(other, "sales")["record"]["invoiceNumber"] = "INV-2025/26-000043";
  effectOf(other, "sales")["record"]["invoiceSerial"] = 43;
  // Moves each effect one version on, so the entry is not a repeat of the versions just accepted
  // and the different number is what stops it.
  for (Json& effect : other["effects"]) effect["version"] = effect["version"].get<int>() + 1;
  EXPECT_EQ(settle(other), "Review required: Local sale already carries a different invoice number.");
}

TEST_F(LedgerV2OwnAcceptanceTest, DifferencesStopForReview) {
  // The cases differ in what they break. The opening balance is known to the replica but was not
  // part of this sale, while rcpt-9 is not known at all. Leaving out the receipt keeps the other
  // effects correct, so only a check for completeness can notice it.
  const struct {
    const char* name;
    std::function<void(Json&)> spoil;
    std::string failure;
  } cases[] = {
      {"not staged", [](Json& e) { e["operationId"] = e["operation"]["operationId"] = "other-wire-id"; },
       "Review required: Own acceptance has no immutable local operation."},
      {"other operation", [](Json& e) { e["operation"]["payload"]["commandType"] = "expense.record"; },
       "Review required: Own acceptance does not match its staged wire operation."},
      {"record not captured",
       [](Json& e) { e["effects"].push_back(p::effect("openingBalances", p::openingBalance(), 2)); },
       "Review required: Own effect differs from the captured identity aliases."},
      {"unknown record",
       [](Json& e) {
         Json stranger = p::receipt();
         stranger["id"] = "rcpt-9";
         e["effects"].push_back(p::effect("receipts", stranger));
       },
       "Review required: Own effect has an unknown identity."},
      {"other amount", [this](Json& e) { effectOf(e, "receipts")["record"]["amountMinor"] = 200; },
       "Review required: Accepted ledger body differs from original local financial or allocation effects "
       "(receipts)."},
      {"omitted record",
       [](Json& e) {
         // Copies the effects to keep into a new array, which avoids erasing from the array while
         // looping over it.
         Json kept = Json::array();
         for (Json& effect : e["effects"]) {
           if (effect.at("collection") != "receipts") kept.push_back(effect);
         }
         e["effects"] = kept;
       },
       "Review required: Acceptance omits original local record effects."},
  };
  const std::string before = state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json entry = numbered();
    c.spoil(entry);
    EXPECT_EQ(settle(entry), c.failure);
    EXPECT_EQ(state(), before);
  }
  // The untouched echo still settles after the refusals, so the staged operation was not used up
  // by them.
  EXPECT_EQ(settle(numbered()), "");
}

TEST_F(LedgerV2OwnAcceptanceTest, APurchaseIsPaidAsItsPaymentsAllocate) {
  // Settles the sale first, leaving the purchase as the only local change waiting on the shared
  // batch.
  ASSERT_EQ(settle(echo_), "");
  // Names the batch received with the stock and repeats its number and dates, so the purchase adds
  // to it. 5 units at 100 make 500, which is paid in full.
  PurchaseItem item;
  item.medicineId = "medicine:med-1";
  item.batchId = "batch:bat-1";
  item.batchNumber = "B-1";
  item.manufacturedAt = DateTime::utc(2025, 1, 1);
  item.expiresAt = DateTime::utc(2027, 1, 31);
  item.supplierId = "sup-1";
  item.quantity = 5;
  item.unitPriceMinor = 100;
  Json purchase = stage(CreatePurchaseCommand{"purchase-key", "P-L1", {item}, 500}, "purchase.confirm", 2);
  // Makes sure the echo starts from 500; otherwise changing it to 400 would prove nothing about
  // the allocation.
  ASSERT_EQ(effectOf(purchase, "purchases")["record"]["paidMinor"], 500);
  Json short_ = purchase;
  effectOf(short_, "purchases")["record"]["paidMinor"] = 400;
  EXPECT_EQ(settle(short_), "Review required: Accepted purchase payment differs from original allocation.");
  // The refused copy left the staged purchase in place, so the true echo still settles.
  EXPECT_EQ(settle(purchase), "");
}

}  // namespace ledger_v2_own_acceptance_test
