/*
 * Checks how a journalled local operation becomes a ledger v2 intent for the service, or why it is
 * refused. A Journal holds the command, the sync context with its identities and expected
 * versions, and the recorded effects; known adds a record the command refers to and effect adds
 * one it changed. wirePayload gives the translated intent, and refusalOf gives the word
 * "translated" or a code with its message. The builders below make one valid operation each, and
 * the tests then alter a single point, so a refusal can be traced to that point.
 */
#include "data/sync/ledger_v2_translator_impl.h"

#include "data/sync/ledger_journal_builder.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace carvelo;
using namespace carvelo::testing;
using namespace carvelo::wire;

namespace ledger_v2_translator_test {

// The supplier is null unless a test names one, in which case the journal must also know that
// party.
Json medicineDraft(Json supplierId = nullptr) {
  return Json{{"name", "Paracetamol"},
              {"generic", ""},
              {"manufacturer", ""},
              {"category", ""},
              {"mrpMinor", nullptr},
              {"currentSellingPriceMinor", 100},
              {"lowStockThreshold", 5},
              {"supplierId", std::move(supplierId)},
              {"notes", ""}};
}

// The two dates are written differently, one with a Z and one without. Both have to come out as
// plain calendar dates.
Json batchDraft() {
  return Json{{"batchNumber", "B-1"},
              {"manufacturedAt", "2026-01-01T00:00:00.000Z"},
              {"expiresAt", "2028-06-30T00:00:00.000"},
              {"initialQuantity", 10},
              {"purchaseRateMinor", 40},
              {"supplierId", nullptr}};
}

// Serves sale and purchase lines alike. The batch and quantity matter most: for a sale they are
// the evidence from which the item's allocations are built.
Json line(const char* id, const char* invoiceId, const char* medicineId, const char* batchId, Json quantity) {
  return Json{{"id", id},           {"invoiceId", invoiceId}, {"medicineId", medicineId},
              {"batchId", batchId}, {"supplierId", nullptr},  {"quantity", std::move(quantity)}};
}

// The line id is a Json value so that a stock adjustment, which has no line, can pass null.
Json movement(const char* id, const char* batchId, const char* medicineId, const char* kind, Json lineId) {
  return Json{
      {"id", id}, {"medicineId", medicineId}, {"batchId", batchId}, {"kind", kind}, {"lineId", std::move(lineId)}};
}

// The key "k1" is the local one. On the wire it is replaced by a key derived from the device and
// the command type.
Json saleCommand(Json items, std::int64_t paid) {
  return Json{{"idempotencyKey", "k1"}, {"invoice", "INV-1"}, {"customer", "Asha"},       {"customerId", "c1"},
              {"paidMinor", paid},      {"discountMinor", 0}, {"items", std::move(items)}};
}

Json saleItem(const char* medicineId, std::int64_t quantity) {
  return Json{{"medicineId", medicineId}, {"quantity", quantity}, {"unitPriceMinor", 100}};
}

// A paid one-line sale of two units of m1 from b1, to the party c1.
Journal sale() {
  // The order of the effects is part of this builder's contract, because tests change them by
  // position: 0 is the batch, 1 the sale, 2 the sale line, 3 the movement and 4 the receipt.
  Journal j("sale.confirm", saleCommand(Json::array({saleItem("m1", 2)}), 200));
  j.known(kMedicines, "m1").known(kParties, "c1");
  // The batch has version 1 because it existed before the sale. The effects without a version are
  // new records, and new records are the ones that need an identity slot.
  j.effect(kBatches, "b1", Json{{"id", "b1"}, {"medicineId", "m1"}}, 1)
      .effect(kSales, "s-new", Json{{"id", "s-new"}})
      .effect(kSaleLines, "l-1", line("l-1", "s-new", "m1", "b1", 2))
      .effect(kStockMovements, "mv-1", movement("mv-1", "b1", "m1", "sale", "l-1"))
      .effect(kReceipts, "receipt:0", Json{{"saleId", "s-new"}})
      .effect(kSaleCustomers, "s-new", Json("c1"));
  return j;
}

// A paid purchase of a new batch of m1 from the supplier sup-1.
Journal purchase(Json batchId = nullptr) {
  // A null batch id asks for a new batch, while an id adds to an existing one.
  Json item{{"medicineId", "m1"},
            {"batchId", batchId},
            {"batchNumber", "B-9"},
            {"manufacturedAt", "2026-01-01T00:00:00.000Z"},
            {"expiresAt", "2028-01-01"},
            {"supplierId", "sup-1"},
            {"quantity", 5},
            {"unitPriceMinor", 40}};
  Journal j("purchase.confirm",
            Json{{"idempotencyKey", "p1"}, {"invoice", "PUR-1"}, {"paidMinor", 100}, {"items", Json::array({item})}});
  j.known(kMedicines, "m1").known(kParties, "sup-1");
  // The batch effect follows the command: b-new at version 0 counts as new and takes a slot, b1 at
  // version 1 exists already and takes none.
  const char* batch = batchId.is_null() ? "b-new" : "b1";
  j.effect(kPurchases, "p-new", Json{{"id", "p-new"}})
      .effect(kPurchaseLines, "pl-1", line("pl-1", "p-new", "m1", batch, 5))
      .effect(kBatches, batch, Json{{"id", batch}, {"medicineId", "m1"}, {"supplierId", "sup-1"}},
              batchId.is_null() ? 0 : 1)
      .effect(kStockMovements, "mv-1", movement("mv-1", batch, "m1", "purchase", "pl-1"))
      .effect(kPayments, "pay-1",
              Json{{"id", "pay-1"}, {"partyId", "sup-1"}, {"invoiceId", "p-new"}, {"kind", "supplier"}});
  return j;
}

// A customer payment of the party c1 settling the given sales.
Journal customerPayment(int sales) {
  Journal j("payment.record", Json{{"key", "pay"}, {"partyId", "c1"}, {"kind", "customer"}, {"amountMinor", 300}});
  j.known(kParties, "c1");
  // Adds three effects for each sale, in the order sale, payment, receipt. The first payment is
  // therefore at position 1, which a later test relies on.
  for (int i = 0; i < sales; ++i) {
    const QString sale = QStringLiteral("s%1").arg(i);
    j.effect(kSales, sale, Json{{"id", sale.toStdString()}}, 1);
    j.effect(kPayments, QStringLiteral("pay-%1").arg(i),
             Json{{"partyId", "c1"}, {"invoiceId", sale.toStdString()}, {"kind", "customer"}});
    j.effect(kReceipts, QStringLiteral("receipt:%1").arg(i), Json{{"saleId", sale.toStdString()}});
  }
  return j;
}

Journal customerReturn(bool restock) {
  Journal j("return.record", Json{{"key", "r1"},
                                  {"lineId", "l1"},
                                  {"kind", "customer"},
                                  {"quantity", 1},
                                  {"restock", restock},
                                  {"reason", "damaged"}});
  j.known(kSaleLines, "l1").known(kMedicines, "m1").known(kSales, "s1");
  j.effect(kReturns, "ret-1",
           Json{{"lineId", "l1"}, {"medicineId", "m1"}, {"batchId", "b1"}, {"invoiceId", "s1"}, {"kind", "customer"}});
  j.effect(kBatches, "b1", Json{{"id", "b1"}, {"medicineId", "m1"}}, 1);
  // Goods that are not restocked make no stock movement, so the intent then has no movement slot.
  // The batch effect is there in both cases.
  if (restock) j.effect(kStockMovements, "mv-1", movement("mv-1", "b1", "m1", "sale", "l1"));
  return j;
}

// Takes the map from local expense ids to the service's indexes, so that tests can pass one that
// is empty or holds no usable index.
Journal expenseReversal(Json indices) {
  Journal j("expense.reverse", Json{{"key", "x1"}, {"index", 0}, {"reason", "typo"}});
  j.known(kExpenses, "expense:0");
  j.context()["expenseIndices"] = std::move(indices);
  j.effect(kReversals, "rev-1", Json{{"id", "rev-1"}, {"expenseIndex", 0}});
  return j;
}

Journal preferences(Json logo) {
  Journal j("preferences.save", Json{{"key", "pref"}, {"values", Json{{"clinicName", "Asha"}, {"invoiceLogo", logo}}}});
  // A null logo is recorded as an empty setting. Both settings are effects, yet saving preferences
  // binds no identity slots.
  j.effect(kSettings, "clinicName", Json("Asha"), 2)
      .effect(kSettings, "invoiceLogo", logo.is_string() ? logo : Json(""));
  return j;
}

// The smallest base for the bounds test: two effects and three expected versions, for the
// medicine, the batch and the movement.
Journal stockAdjustment() {
  Journal j("stock.adjust", Json{{"idempotencyKey", "adj"},
                                 {"batchId", "b1"},
                                 {"quantityChange", -1},
                                 {"reason", "broken"},
                                 {"demoApproved", false}});
  j.known(kMedicines, "m1");
  j.effect(kBatches, "b1", Json{{"id", "b1"}, {"medicineId", "m1"}}, 1)
      .effect(kStockMovements, "mv-1", movement("mv-1", "b1", "m1", "adjustment", nullptr));
  return j;
}

using Slots = std::vector<std::pair<const char*, QString>>;

// The identities an intent should carry, in binding order.
Json identities(const Slots& expected) {
  Json json = Json::object();
  for (const auto& [name, global] : expected) json[name] = global.toStdString();
  return json;
}

// One row for each command type. The journal is a function so that every run starts from a fresh
// one, and the forbidden collection is added to it once the valid form has passed.
struct TypeCase {
  const char* type;
  std::function<Journal()> journal;
  Slots expected;
  QStringView forbidden;  // a collection the type may not touch
};

TEST(LedgerV2Translator, EachCommandTypeBindsItsSlotsAndTouchesOnlyItsCollections) {
  // Slots name the records that the command creates but does not name itself. Four types bind
  // none: editing a medicine, saving a party, saving preferences and setting a reminder status,
  // since their records are already identified by the command.
  const std::vector<TypeCase> cases{
      {"medicine.register",
       [] {
         Journal j("medicine.register", Json{{"medicine", medicineDraft("sup-1")}, {"batch", batchDraft()}});
         j.known(kParties, "sup-1");
         // Three new records give three slots. The supplier is only referred to, so it is known to
         // the journal but has no effect and no slot.
         j.effect(kMedicines, "m-new", Json{{"id", "m-new"}, {"supplierId", "sup-1"}})
             .effect(kBatches, "b-new", Json{{"id", "b-new"}, {"medicineId", "m-new"}})
             .effect(kOpeningBalances, "opening_stock:0", Json{{"batchId", "b-new"}});
         return j;
       },
       {{"medicine", gid(kMedicines, "m-new")},
        {"batch", gid(kBatches, "b-new")},
        {"opening", gid(kOpeningBalances, "opening_stock:0")}},
       kSales},
      {"medicine.edit",
       [] {
         Journal j("medicine.edit", Json{{"medicineId", "m1"}, {"medicine", medicineDraft()}});
         // An edit may also touch the medicine's batches, so this batch effect is allowed. Both
         // records exist already, at versions 3 and 1, and neither needs a slot.
         j.effect(kMedicines, "m1", Json{{"id", "m1"}}, 3).effect(kBatches, "b1", Json{{"medicineId", "m1"}}, 1);
         return j;
       },
       {},
       kOpeningBalances},
      {"batch.register",
       [] {
         Journal j("batch.register", Json{{"medicineId", "m1"}, {"batch", batchDraft()}});
         j.known(kMedicines, "m1");
         // The opening balance sits at local position 4 here. The slot takes the global id
         // registered for it, so the position does not reach the wire.
         j.effect(kBatches, "b-new", Json{{"id", "b-new"}, {"medicineId", "m1"}})
             .effect(kOpeningBalances, "opening_stock:4", Json{{"batchId", "b-new"}});
         return j;
       },
       {{"batch", gid(kBatches, "b-new")}, {"opening", gid(kOpeningBalances, "opening_stock:4")}},
       kMedicines},
      {"sale.confirm",
       sale,
       {{"invoice", gid(kSales, "s-new")},
        {"item.0.allocation.0.line", gid(kSaleLines, "l-1")},
        {"item.0.allocation.0.movement", gid(kStockMovements, "mv-1")},
        {"receipt", gid(kReceipts, "receipt:0")}},
       kPayments},
      {"purchase.confirm",
       [] { return purchase(); },
       {{"invoice", gid(kPurchases, "p-new")},
        {"item.0.line", gid(kPurchaseLines, "pl-1")},
        {"item.0.movement", gid(kStockMovements, "mv-1")},
        {"item.0.batch", gid(kBatches, "b-new")},
        {"payment", gid(kPayments, "pay-1")}},
       kReceipts},
      {"party.save",
       [] {
         Journal j("party.save", Json{{"key", "party"}, {"party", Json{{"id", "customer-1"}, {"kind", "customer"}}}});
         // The party is new, but its id is part of the command, which is why no slot is expected.
         j.effect(kParties, "customer-1", Json{{"id", "customer-1"}, {"kind", "customer"}});
         return j;
       },
       {},
       kSales},
      {"payment.record",
       [] { return customerPayment(1); },
       {{"payment.0", gid(kPayments, "pay-0")}, {"receipt.0", gid(kReceipts, "receipt:0")}},
       kPurchases},
      {"return.record",
       [] { return customerReturn(true); },
       {{"return", gid(kReturns, "ret-1")}, {"movement", gid(kStockMovements, "mv-1")}},
       kSales},
      {"expense.record",
       [] {
         Journal j("expense.record", Json{{"key", "e1"},
                                          {"category", "Rent"},
                                          {"description", ""},
                                          {"amountMinor", 500},
                                          {"date", "2026-11-10T00:00:00.000Z"}});
         // The label belongs to a local map and adds nothing to the identities; only the expense
         // itself is bound.
         j.effect(kExpenses, "expense:0", Json{{"amountMinor", 500}}).effect(kExpenseLabels, "0", Json("Rent"));
         return j;
       },
       {{"expense", gid(kExpenses, "expense:0")}},
       kReversals},
      {"expense.reverse",
       [] {
         return expenseReversal(Json{{"expense:0", 7}});
       },
       {{"reversal", gid(kReversals, "rev-1")}},
       kExpenses},
      {"preferences.save", [] { return preferences(""); }, {}, kParties},
      {"reminder.status",
       [] {
         Journal j("reminder.status", Json{{"key", "rem"}, {"saleId", "s1"}, {"status", "Contacted"}});
         // Version 0 marks the status as new, yet it needs no slot because the sale's id
         // identifies it.
         j.known(kSales, "s1").effect(kReminderStatuses, "s1", Json("Contacted"), 0);
         return j;
       },
       {},
       kSales},
      {"stock.adjust", stockAdjustment, {{"movement", gid(kStockMovements, "mv-1")}}, kReceipts},
  };
  // Stops the test if a command type is dropped from the table, since the loop alone would pass
  // with fewer rows.
  ASSERT_EQ(cases.size(), 13u);
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.type);
    Journal journal = c.journal();
    const Json payload = wirePayload(journal.json());
    EXPECT_EQ(payload["commandType"], c.type);
    EXPECT_EQ(payload["identities"], identities(c.expected));
    // The expected versions go out exactly as they were captured with the operation.
    EXPECT_EQ(payload["expectedVersions"], journal.context()["expectedVersions"]);

    // Adds one effect in the forbidden collection. It is registered and has version 1, so it fails
    // neither for an unknown identity nor as an unmatched new record, and the collection is what
    // gets refused.
    journal.effect(c.forbidden, "other", Json{{"id", "other"}}, 1);
    EXPECT_EQ(refusalOf(journal.json()),
              QStringLiteral("unexpectedEffect: %1 cannot produce a %2 effect.").arg(c.type, c.forbidden.toString()));
  }
}

TEST(LedgerV2Translator, RewritesLocalIdsDatesKeysAndIndexes) {
  const Json sold = wirePayload(sale().json());
  EXPECT_EQ(sold["command"]["customerId"], gid(kParties, "c1").toStdString());
  // The allocations are not in the local command. They are built from the sale line effect, here 2
  // units from b1, which covers the item's quantity of 2.
  EXPECT_EQ(
      sold["command"]["items"][0],
      (Json{{"medicineId", gid(kMedicines, "m1").toStdString()},
            {"quantity", 2},
            {"unitPriceMinor", 100},
            {"allocations", Json::array({Json{{"batchId", gid(kBatches, "b1").toStdString()}, {"quantity", 2}}})}}));
  // A version 5 UUID is computed from a namespace and a name. With the device as the namespace and
  // the type plus local key as the name, sending the operation again gives the same key.
  EXPECT_EQ(sold["command"]["idempotencyKey"], uuidV5(kDeviceA, QStringLiteral("sale.confirm:k1")).toStdString());
  EXPECT_EQ(sold["occurredAt"], "2026-11-10T06:00:00.000Z");
  EXPECT_EQ(sold["businessDate"], "2026-11-10");

  Journal registration("medicine.register", Json{{"medicine", medicineDraft()}, {"batch", batchDraft()}});
  registration.effect(kMedicines, "m-new").effect(kBatches, "b-new").effect(kOpeningBalances, "opening_stock:0");
  const Json batch = wirePayload(registration.json())["command"]["batch"];
  // The time of day is dropped, whether or not the local value ended in Z.
  EXPECT_EQ(batch["manufacturedAt"], "2026-01-01");
  EXPECT_EQ(batch["expiresAt"], "2028-06-30");

  // An item naming an existing batch carries its global id and binds no batch slot.
  const Json bought = wirePayload(purchase("b1").json());
  // The batch id comes from the command this time, so it is rewritten in place like the medicine
  // and supplier ids.
  EXPECT_EQ(bought["command"]["items"][0]["batchId"], gid(kBatches, "b1").toStdString());
  EXPECT_EQ(bought["command"]["items"][0]["supplierId"], gid(kParties, "sup-1").toStdString());
  EXPECT_FALSE(bought["identities"].contains("item.0.batch"));

  // The wire index is the service's, not the local position.
  EXPECT_EQ(wirePayload(expenseReversal(Json{{"expense:0", 7}}).json())["command"]["index"], 7);
}

TEST(LedgerV2Translator, SameInputGivesTheSameIntentAndKeysDifferByDevice) {
  Journal registration("medicine.register", Json{{"medicine", medicineDraft()}, {"batch", batchDraft()}});
  registration.effect(kMedicines, "m-new").effect(kBatches, "b-new").effect(kOpeningBalances, "opening_stock:0");
  // Translating twice must give equal intents, so nothing in them may come from the clock or from
  // chance.
  EXPECT_EQ(wirePayload(registration.json()), wirePayload(registration.json()));
  EXPECT_EQ(wirePayload(sale().json()), wirePayload(sale().json()));

  Journal onB = sale();
  // Changes only the device, so the two keys differ for that reason alone, even though both
  // devices used the local key "k1".
  onB.context()["deviceId"] = kDeviceB.toStdString();
  const Json keyA = wirePayload(sale().json())["command"]["idempotencyKey"];
  const Json keyB = wirePayload(onB.json())["command"]["idempotencyKey"];
  EXPECT_NE(keyA, keyB);
  EXPECT_EQ(keyB, uuidV5(kDeviceB, QStringLiteral("sale.confirm:k1")).toStdString());
  // Device ids are UUIDs in either case.
  onB.context()["deviceId"] = kDeviceB.toUpper().toStdString();
  // The upper-case form is still a valid UUID and must not be refused.
  EXPECT_EQ(refusalOf(onB.json()), "translated");
}

TEST(LedgerV2Translator, TimestampsAndBusinessDatesMustBeExplicitAndReal) {
  // A null refusal means the value translates. UTC may be written as Z or as +00:00, but 11:45 at
  // +05:45 is refused although it is the same instant as 06:00 UTC, because the offset has to be
  // zero. The 30th of February and hour 24 have the right shape but do not exist, and a trailing
  // newline is not ignored. The date cases stand on both sides of the range: the last day of 2200
  // passes and the next day fails.
  const struct {
    const char* member;
    const char* value;
    const char* refusal;
  } cases[] = {
      {"occurredAt", "2026-11-10T06:00:00+00:00", nullptr},
      {"occurredAt", "2026-11-10T06:00:00.123456Z", nullptr},
      {"occurredAt", "2026-11-10T11:45:00+05:45", "missingTimestamp"},
      {"occurredAt", "2026-11-10T06:00:00.000Z                 ", "missingTimestamp"},  // 41 characters
      {"occurredAt", "2026-02-30T06:00:00.000Z", "missingTimestamp"},
      {"occurredAt", "2026-11-10T24:00:00Z", "missingTimestamp"},
      {"occurredAt", "2026-11-10T06:00:00Z\n", "missingTimestamp"},
      {"shopLocalDate", "2200-12-31", nullptr},
      {"shopLocalDate", "2201-01-01", "missingBusinessDate"},
      {"shopLocalDate", "2026-02-30", "missingBusinessDate"},
      {"shopLocalDate", "1899-12-31", "missingBusinessDate"},
  };
  const QString timestamp = QStringLiteral("missingTimestamp: occurredAt must be a captured explicit UTC timestamp.");
  const QString date = QStringLiteral("missingBusinessDate: shopLocalDate must be a calendar date in 1900–2200.");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Journal journal = sale();
    journal[c.member] = c.value;
    // The table holds only the code, so the full message is chosen here from the two possible
    // texts.
    const QString expected = !c.refusal ? QStringLiteral("translated")
                             : QLatin1String(c.refusal) == QLatin1String("missingTimestamp") ? timestamp
                                                                                             : date;
    EXPECT_EQ(refusalOf(journal.json()), expected);
  }
  // Guards the padded case: 24 characters of timestamp and 17 spaces. An editor that trimmed or
  // changed the spaces would otherwise alter the test unnoticed.
  EXPECT_EQ(QString::fromLatin1(cases[3].value).size(), 41);
}

TEST(LedgerV2Translator, RefusesMalformedContextsAndEffects) {
  // Each change is made to a valid sale. Where the refusal is null, the message contains a
  // reference or value that the table does not spell out, and the loop checks only how it starts.
  const struct {
    const char* name;
    std::function<void(Journal&)> change;
    const char* refusal;
  } cases[] = {
      {"unknown type", [](Journal& j) { j["type"] = "sale.void"; },
       "unknownCommand: Unsupported local command type: sale.void."},
      {"no context", [](Journal& j) { j.context() = nullptr; },
       "missingSyncContext: sale.confirm has no captured syncContext; historical operations cannot be inferred."},
      {"device id", [](Journal& j) { j.context()["deviceId"] = "device-1"; },
       "invalidDeviceId: syncContext.deviceId must be a UUID namespace."},
      {"upper-case version key",
       [](Journal& j) { j.context()["expectedVersions"][referenceKey(kSales, "x").toUpper().toStdString()] = 1; },
       nullptr},
      {"negative version",
       [](Journal& j) { j.context()["expectedVersions"][referenceKey(kSales, "y").toStdString()] = -1; }, nullptr},
      {"no effects", [](Journal& j) { j["recordEffects"] = nullptr; },
       "missingEffects: sale.confirm requires captured recordEffects."},
      {"unknown effect",
       [](Journal& j) {
         // The collection is not one the translator knows, which is a different refusal from a
         // known collection used with the wrong command.
         j["recordEffects"].push_back(Json{{"collection", "drafts"}, {"recordId", "d"}});
       },
       "unknownEffect: Unsupported effect collection: drafts."},
      {"repeated effect", [](Journal& j) { j["recordEffects"].push_back(j["recordEffects"][1]); },
       "duplicateEffect: Duplicate effect for sales/s-new."},
      {"unregistered record", [](Journal& j) { j.context()["identities"]["saleLines"].erase("l-1"); },
       "missingIdentity: No global UUID mapping for saleLines/l-1."},
      {"unknown version",
       [](Journal& j) {
         // Removes only the version and leaves the medicine's identity, so the lookup of the id
         // succeeds and the version check is the one that fails.
         j.context()["expectedVersions"].erase(referenceKey(kMedicines, gid(kMedicines, "m1")).toStdString());
       },
       nullptr},
      {"blank key", [](Journal& j) { j.command()["idempotencyKey"] = " "; },
       "invalidEnvelope: payload.idempotencyKey must be a nonblank string."},
      {"new batch without a slot",
       [](Journal& j) {
         // Without a version the batch counts as new. A sale has no slot for a new batch, so the
         // effect is left unmatched.
         j.effect(kBatches, "b-stray", Json{{"id", "b-stray"}, {"medicineId", "m1"}});
       },
       "identityCardinalityMismatch: Unmatched new batches/b-stray effect."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal = sale();
    c.change(journal);
    const QString refusal = refusalOf(journal.json());
    if (c.refusal) {
      EXPECT_EQ(refusal, QString::fromUtf8(c.refusal));
    } else {
      // Accepts either of the two version refusals: an invalid key or value, or no version for the
      // medicine.
      EXPECT_TRUE(refusal.startsWith("invalidVersion: Invalid server version reference/value: ") ||
                  refusal.startsWith("missingVersion: Missing expected version for medicines/"))
          << refusal.toStdString();
    }
  }
}

TEST(LedgerV2Translator, SaleItemSplitOverTwoBatchesGivesTwoAllocationsAndFourSlots) {
  // Five units are sold as 3 from bA and 2 from bB. Nothing is paid, so no receipt effect is
  // recorded and no receipt slot is expected.
  Journal j("sale.confirm", saleCommand(Json::array({saleItem("m1", 5)}), 0));
  j.known(kMedicines, "m1").known(kParties, "c1");
  // The movements are listed in the opposite order to the lines. They must be paired through their
  // line id; pairing by position would give allocation 0 the movement of bB.
  j.effect(kBatches, "bA", Json{{"medicineId", "m1"}}, 1)
      .effect(kBatches, "bB", Json{{"medicineId", "m1"}}, 1)
      .effect(kSales, "s-new")
      .effect(kSaleLines, "l-A", line("l-A", "s-new", "m1", "bA", 3))
      .effect(kSaleLines, "l-B", line("l-B", "s-new", "m1", "bB", 2))
      .effect(kStockMovements, "mv-B", movement("mv-B", "bB", "m1", "sale", "l-B"))
      .effect(kStockMovements, "mv-A", movement("mv-A", "bA", "m1", "sale", "l-A"));
  const Json payload = wirePayload(j.json());
  // Allocations follow the order of the sale lines, and 3 plus 2 covers the item's 5.
  EXPECT_EQ(payload["command"]["items"][0]["allocations"],
            Json::array({Json{{"batchId", gid(kBatches, "bA").toStdString()}, {"quantity", 3}},
                         Json{{"batchId", gid(kBatches, "bB").toStdString()}, {"quantity", 2}}}));
  // Each allocation binds two slots, its line and its movement, so two allocations give four
  // besides the invoice.
  EXPECT_EQ(payload["identities"], identities({{"invoice", gid(kSales, "s-new")},
                                               {"item.0.allocation.0.line", gid(kSaleLines, "l-A")},
                                               {"item.0.allocation.0.movement", gid(kStockMovements, "mv-A")},
                                               {"item.0.allocation.1.line", gid(kSaleLines, "l-B")},
                                               {"item.0.allocation.1.movement", gid(kStockMovements, "mv-B")}}));
}

TEST(LedgerV2Translator, SaleEvidenceMustMatchItsItems) {
  // The lines have to account for the items exactly. The sale line records 2 units, so raising the
  // item to 3 leaves it short. The counts matter as well: a paid sale needs one receipt and one
  // new sale, and a second of either is refused rather than ignored.
  const struct {
    const char* name;
    std::function<void(Journal&)> change;
    const char* refusal;
  } cases[] = {
      {"same medicine twice", [](Journal& j) { j.command()["items"].push_back(saleItem("m1", 2)); },
       "invalidAllocation: Duplicate sale medicine/allocation."},
      {"short allocation", [](Journal& j) { j.command()["items"][0]["quantity"] = 3; },
       "invalidAllocation: Sale item 0 lacks complete ordered FEFO allocation evidence."},
      {"zero line quantity", [](Journal& j) { j["recordEffects"][2]["record"]["quantity"] = 0; },
       "invalidAllocation: Sale allocation quantity must be a positive integer."},
      {"line of another medicine",
       [](Journal& j) {
         // Makes m2 known first, so the refusal is about the allocation and not about an id that
         // cannot be mapped.
         j.known(kMedicines, "m2");
         j["recordEffects"][2]["record"]["medicineId"] = "m2";
       },
       "invalidAllocation: Sale item 0 lacks complete ordered FEFO allocation evidence."},
      {"no items", [](Journal& j) { j.command()["items"] = Json::array(); },
       "invalidCommand: sale.confirm requires 1–20 items."},
      {"two receipts",
       [](Journal& j) {
         // The second receipt names the same sale, so both match and the choice between them would
         // be arbitrary.
         j.effect(kReceipts, "receipt:1", Json{{"saleId", "s-new"}});
       },
       "identityCardinalityMismatch: Expected one matching new receipts effect; found 2."},
      {"two sales", [](Journal& j) { j.effect(kSales, "s-other"); },
       "identityCardinalityMismatch: sale.confirm requires exactly one new sales effect; found 2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal = sale();
    c.change(journal);
    EXPECT_EQ(refusalOf(journal.json()), QString::fromUtf8(c.refusal));
  }
  // Unpaid sales bind no receipt.
  for (const Json& paid : {Json(0), Json()}) {
    // Zero and null both count as unpaid.
    Journal journal = sale();
    journal.command()["paidMinor"] = paid;
    // Position 4 is the receipt. It has to go along with the amount, since an unpaid sale has no
    // slot for it.
    journal["recordEffects"].erase(4);
    EXPECT_FALSE(wirePayload(journal.json())["identities"].contains("receipt"));
  }
}

TEST(LedgerV2Translator, PaymentsReturnsAndPartiesBindTheirSlots) {
  // Three settled sales give three payments and three receipts, so six slots, numbered so that
  // payment.1 and receipt.1 belong to the same sale.
  const Json three = wirePayload(customerPayment(3).json())["identities"];
  EXPECT_EQ(three.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(three[QStringLiteral("payment.%1").arg(i).toStdString()],
              gid(kPayments, QStringLiteral("pay-%1").arg(i)).toStdString());
    EXPECT_EQ(three[QStringLiteral("receipt.%1").arg(i).toStdString()],
              gid(kReceipts, QStringLiteral("receipt:%1").arg(i)).toStdString());
  }

  // This payment names a purchase and no party, in the command and in the effect alike. It binds a
  // payment slot only, because a supplier payment has no receipt.
  Journal supplier("payment.record",
                   Json{{"key", "sp"}, {"invoiceId", "p1"}, {"kind", "supplier"}, {"amountMinor", 9}});
  supplier.known(kPurchases, "p1");
  supplier.effect(kPayments, "pay-s", Json{{"partyId", nullptr}, {"invoiceId", "p1"}, {"kind", "supplier"}});
  const Json paid = wirePayload(supplier.json());
  EXPECT_EQ(paid["identities"], identities({{"payment.0", gid(kPayments, "pay-s")}}));
  EXPECT_EQ(paid["command"]["invoiceId"], gid(kPurchases, "p1").toStdString());

  Journal wrongKind = customerPayment(1);
  // Position 1 is the payment of the first sale. The command still says customer, so the two kinds
  // disagree.
  wrongKind["recordEffects"][1]["record"]["kind"] = "supplier";
  EXPECT_EQ(refusalOf(wrongKind.json()), "invalidPayment: Settlement 0 does not match the payment party/kind.");

  // Without restocking there is no movement effect and no movement slot, although the batch effect
  // is still accepted.
  EXPECT_EQ(wirePayload(customerReturn(false).json())["identities"], identities({{"return", gid(kReturns, "ret-1")}}));
  // A supplier return always sends stock back out; its line is a purchase line.
  Journal back("return.record", Json{{"key", "r2"},
                                     {"lineId", "pl1"},
                                     {"kind", "supplier"},
                                     {"quantity", 1},
                                     {"restock", false},
                                     {"reason", "expired"}});
  back.known(kPurchaseLines, "pl1").known(kMedicines, "m1").known(kPurchases, "p1").known(kParties, "sup-1");
  // The command says restock is false, yet the movement is present and gets its slot: for a
  // supplier return that flag does not decide whether stock moves.
  back.effect(kReturns, "ret-2",
              Json{{"lineId", "pl1"},
                   {"medicineId", "m1"},
                   {"batchId", "b1"},
                   {"invoiceId", "p1"},
                   {"supplierId", "sup-1"},
                   {"kind", "supplier"}})
      .effect(kBatches, "b1", Json{{"medicineId", "m1"}}, 2)
      .effect(kStockMovements, "mv-2", movement("mv-2", "b1", "m1", "adjustment", "pl1"));
  const Json returned = wirePayload(back.json());
  EXPECT_EQ(returned["identities"],
            identities({{"return", gid(kReturns, "ret-2")}, {"movement", gid(kStockMovements, "mv-2")}}));
  // The line id is looked up among purchase lines here, while a customer return looks among sale
  // lines.
  EXPECT_EQ(returned["command"]["lineId"], gid(kPurchaseLines, "pl1").toStdString());

  // A supplier is listed as a party and as a supplier: one effect. Two
  // party effects of one id are refused.
  Journal party("party.save", Json{{"key", "party"}, {"party", Json{{"id", "supplier-1"}, {"kind", "supplier"}}}});
  // The supplier effect adds no second record and does not count as a duplicate of the party
  // effect.
  party.effect(kParties, "supplier-1", Json{{"id", "supplier-1"}}, 0)
      .effect(kSuppliers, "supplier-1", Json{{"id", "supplier-1"}});
  EXPECT_EQ(refusalOf(party.json()), "translated");
  // A second effect in the same collection with the same id is a true duplicate.
  party.effect(kParties, "supplier-1", Json{{"id", "supplier-1"}});
  EXPECT_EQ(refusalOf(party.json()), "duplicateEffect: Duplicate effect for parties/supplier-1.");
}

TEST(LedgerV2Translator, PolicyAndAcceptanceRefusals) {
  // Clearing the logo is allowed in both forms, empty and null; only a logo with content is
  // refused.
  EXPECT_EQ(refusalOf(preferences("").json()), "translated");
  EXPECT_EQ(refusalOf(preferences(nullptr).json()), "translated");
  EXPECT_EQ(refusalOf(preferences("data:image/png;base64,AAAA").json()),
            "invoiceLogoPolicyUnavailable: Nonempty invoiceLogo remains blocked by server policy.");
  // Three ways to have no usable index: no map at all, a map without this expense, and a negative
  // value. Each must refuse instead of falling back to the local position 0.
  for (const Json& indices : {Json(), Json::object(), Json{{"expense:0", -1}}}) {
    Journal journal = expenseReversal(indices);
    // The builder stores a null under this key, so it is erased to make the map truly absent.
    if (indices.is_null()) journal.context().erase("expenseIndices");
    EXPECT_EQ(refusalOf(journal.json()),
              "missingServerExpenseIndex: No authoritative server expense index for expense:0; wait for its "
              "acceptance.");
  }
}

TEST(LedgerV2Translator, BoundsAreCheckedOnlyAfterEveryOtherCheck) {
  // Each call to known adds an expected version, so 150 of them bring the adjustment's 3 to 153
  // while the effects stay at two.
  const auto tooManyVersions = [](Journal& j) {
    for (int i = 0; i < 150; ++i) j.known(kParties, QStringLiteral("p%1").arg(i));
  };
  // Adds 100 effects to the adjustment's two, 102 in all. The batches have version 1, so they
  // count as existing and need no slot, which leaves the size as the only fault.
  const auto tooManyEffects = [](Journal& j) {
    for (int i = 0; i < 100; ++i) j.effect(kBatches, QStringLiteral("extra-%1").arg(i), Json{{"medicineId", "m1"}}, 1);
  };
  const QString limit = QStringLiteral("contractLimitExceeded: Ledger v2 identity, version or effect bound exceeded.");
  for (const auto& grow :
       {std::function<void(Journal&)>(tooManyVersions), std::function<void(Journal&)>(tooManyEffects)}) {
    Journal journal = stockAdjustment();
    grow(journal);
    // With nothing else wrong, the bound is what gets reported.
    EXPECT_EQ(refusalOf(journal.json()), limit);
    // Any other fault of the same operation is reported first.
    journal.effect(kBatches, "b-stray", Json{{"medicineId", "m1"}});
    EXPECT_EQ(refusalOf(journal.json()), "identityCardinalityMismatch: Unmatched new batches/b-stray effect.");
  }
  // 98 more batches bring the effects to 100 and the versions to 101. This still translates, so a
  // bound set below either number would break the test.
  Journal exact = stockAdjustment();
  for (int i = 0; i < 98; ++i) exact.effect(kBatches, QStringLiteral("extra-%1").arg(i), Json{{"medicineId", "m1"}}, 1);
  EXPECT_EQ(refusalOf(exact.json()), "translated");  // 100 effects, 101 versions
}

TEST(LedgerV2Translator, SkipsLedgerMapsOffTheContract) {
  // Command records and expense labels are local maps with no place in the ledger contract. They
  // are passed over without a refusal, although a label has nothing to do with a sale.
  Journal journal = sale();
  journal.effect(kCommands, "sale:k1", Json("{}")).effect(kExpenseLabels, "3", Json("x"));
  // Comparing whole payloads also covers the expected versions, so the skipped entries must leave
  // no trace there either.
  EXPECT_EQ(wirePayload(journal.json()), wirePayload(sale().json()));
}

}  // namespace ledger_v2_translator_test
