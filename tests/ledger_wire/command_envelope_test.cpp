/*
 * Checks how local commands are turned into JSON envelopes, journalled and read back. One table of
 * commands with their exact expected text drives both the encoding test and the closing search for
 * NUL characters, so a row added there is exercised twice. Other tests take an encoded envelope
 * further: into a fingerprint, into a journal payload with its context, or back through
 * localCommandOf into a command. Two forms meet here, the journalled one with full timestamps and
 * the pushed one with bare calendar days and global ids.
 */
#include "ledger_wire/command_envelope.h"

#include "core/engine/command_texts.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/incoming_local_id.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

using namespace carvelo;
using namespace carvelo::wire;

namespace command_envelope_test {

DateTime day(int year, int month, int dayOfMonth) { return DateTime::utc(year, month, dayOfMonth); }

// Joins encoding and serialisation, so comparing its result checks member order and spelling as
// well as values.
std::string text(const LocalCommand& command) { return localCommandJsonText(encodeLocalCommand(command)); }

// Leaves the MRP, supplier and price objects unset. The encoder writes mrpMinor and supplierId as
// null but omits mrpPrice and sellingPrice altogether, and the rows built on this draft depend on
// that difference.
MedicineDraft medicineDraft() {
  MedicineDraft draft;
  draft.name = "Paracetamol";
  draft.generic = "Acetaminophen";
  draft.manufacturer = "Acme";
  draft.category = "Tablet";
  draft.currentSellingPriceMinor = 250;
  draft.lowStockThreshold = 10;
  draft.notes = "";
  return draft;
}

BatchDraft batchDraft() {
  BatchDraft draft;
  draft.batchNumber = "B-1";
  draft.manufacturedAt = day(2026, 1, 1);
  // A wall-clock time is encoded without a zone, as 2028-01-01T00:00:00.000, whereas the UTC time
  // above ends in Z. Holding one of each makes the batch text show that the two kinds stay
  // distinct.
  draft.expiresAt = DateTime::wallClock(2028, 1, 1);
  draft.initialQuantity = 40;
  return draft;
}

struct EnvelopeCase {
  const char* name;
  // Kept as the command itself, not as JSON, because the NUL test encodes it anew and also passes
  // it to firstNulText.
  LocalCommand command;
  std::string expected;
};

std::vector<EnvelopeCase> envelopeCases() {
  // The unset customer id must appear as null, while the unset discount basis points and invoice
  // details must leave no member behind.
  CreateSaleCommand minimalSale{"k1", "INV-1", "Walk-in",    std::nullopt, {{"m1", 2, 150}},
                                300,  0,       std::nullopt, std::nullopt};
  // The amounts agree with each other: 1 x 100 plus 3 x 50 is 250, and 1000 basis points of that
  // is the discount of 25, leaving 225 of which 200 is paid.
  CreateSaleCommand fullSale{"k2",
                             "INV-2",
                             "Asha",
                             QStringLiteral("c1"),
                             {{"m1", 1, 100}, {"m2", 3, 50}},
                             200,
                             25,
                             1000,
                             StringMap{{"clinic", "Care"}, {"customerPhone", "98"}}};

  // Names an existing batch and has no original price, so batchId is written out and originalPrice
  // is omitted.
  PurchaseItem restock{"m1", QStringLiteral("b1"), "B-1", day(2026, 1, 1), day(2027, 1, 1), std::nullopt, 5,
                       80,   std::nullopt};
  // The opposite choice of optionals: batchId becomes null, and the original price of 100 INR is
  // written beside the unit price of 160, which is 1.6 times as much.
  PurchaseItem fresh{"m2",
                     std::nullopt,
                     "N-7",
                     day(2026, 2, 1),
                     DateTime::wallClock(2027, 2, 1),
                     QStringLiteral("s1"),
                     10,
                     160,
                     MedicinePrice{100, MedicineCurrency::inr, 1}};

  MedicineDraft priced = medicineDraft();
  // The amount and its price object are separate members. In the text mrpPrice directly follows
  // mrpMinor, and sellingPrice directly follows currentSellingPriceMinor.
  priced.mrpMinor = 300;
  priced.mrpPrice = MedicinePrice{300, MedicineCurrency::npr, 1};
  priced.sellingPrice = MedicinePrice{250, MedicineCurrency::npr, 1};
  priced.supplierId = QStringLiteral("s1");
  BatchDraft rated = batchDraft();
  // As in the purchase above, the rate of 160 goes with an original price of 100 INR, here written
  // as purchasePrice.
  rated.purchaseRateMinor = 160;
  rated.purchasePrice = MedicinePrice{100, MedicineCurrency::inr, 1};
  rated.supplierId = QStringLiteral("s1");

  // Shared by the registration and edit rows, so both commands must nest a medicine in exactly the
  // same form.
  const std::string plainMedicine =
      R"({"name":"Paracetamol","generic":"Acetaminophen","manufacturer":"Acme","category":"Tablet",)"
      R"("mrpMinor":null,"currentSellingPriceMinor":250,"lowStockThreshold":10,"supplierId":null,"notes":""})";
  // Shared by the registration and batch rows for the same reason.
  const std::string plainBatch =
      R"({"batchNumber":"B-1","manufacturedAt":"2026-01-01T00:00:00.000Z","expiresAt":"2028-01-01T00:00:00.000",)"
      R"("initialQuantity":40,"purchaseRateMinor":null,"supplierId":null})";

  // Expected texts fix the member order, which need not follow the order of the initialisers: a
  // return's reason is given third but written last, and a party's kind comes before its phone and
  // address.
  return {
      {"minimal sale", minimalSale,
       R"({"contractVersion":1,"type":"sale.confirm","payload":{"idempotencyKey":"k1","invoice":"INV-1",)"
       R"("customer":"Walk-in","customerId":null,"paidMinor":300,"discountMinor":0,)"
       R"("items":[{"medicineId":"m1","quantity":2,"unitPriceMinor":150}]}})"},
      {"full sale", fullSale,
       R"({"contractVersion":1,"type":"sale.confirm","payload":{"idempotencyKey":"k2","invoice":"INV-2",)"
       R"("customer":"Asha","customerId":"c1","paidMinor":200,"discountMinor":25,"discountBasisPoints":1000,)"
       R"("invoiceDetails":{"clinic":"Care","customerPhone":"98"},)"
       R"("items":[{"medicineId":"m1","quantity":1,"unitPriceMinor":100},)"
       R"({"medicineId":"m2","quantity":3,"unitPriceMinor":50}]}})"},
      {"purchase", CreatePurchaseCommand{"p1", "SUP-9", {restock, fresh}, 400},
       R"({"contractVersion":1,"type":"purchase.confirm","payload":{"idempotencyKey":"p1","invoice":"SUP-9",)"
       R"("paidMinor":400,"items":[{"medicineId":"m1","batchId":"b1","batchNumber":"B-1",)"
       R"("manufacturedAt":"2026-01-01T00:00:00.000Z","expiresAt":"2027-01-01T00:00:00.000Z","supplierId":null,)"
       R"("quantity":5,"unitPriceMinor":80},{"medicineId":"m2","batchId":null,"batchNumber":"N-7",)"
       R"("manufacturedAt":"2026-02-01T00:00:00.000Z","expiresAt":"2027-02-01T00:00:00.000","supplierId":"s1",)"
       R"("quantity":10,"unitPriceMinor":160,"originalPrice":{"originalMinor":100,"currency":"INR","rateVersion":1}}]}})"},
      {"adjustment", AdjustStockCommand{"a1", "b1", -3, "Damaged", true},
       R"({"contractVersion":1,"type":"stock.adjust","payload":{"idempotencyKey":"a1","batchId":"b1",)"
       R"("quantityChange":-3,"reason":"Damaged","demoApproved":true}})"},
      {"plain registration", RegisterMedicineCommand{medicineDraft(), batchDraft()},
       R"({"contractVersion":1,"type":"medicine.register","payload":{"medicine":)" + plainMedicine + R"(,"batch":)" +
           plainBatch + "}}"},
      {"priced registration", RegisterMedicineCommand{priced, rated},
       R"({"contractVersion":1,"type":"medicine.register","payload":{"medicine":{"name":"Paracetamol",)"
       R"("generic":"Acetaminophen","manufacturer":"Acme","category":"Tablet","mrpMinor":300,)"
       R"("mrpPrice":{"originalMinor":300,"currency":"NPR","rateVersion":1},"currentSellingPriceMinor":250,)"
       R"("sellingPrice":{"originalMinor":250,"currency":"NPR","rateVersion":1},"lowStockThreshold":10,)"
       R"("supplierId":"s1","notes":""},"batch":{"batchNumber":"B-1","manufacturedAt":"2026-01-01T00:00:00.000Z",)"
       R"("expiresAt":"2028-01-01T00:00:00.000","initialQuantity":40,"purchaseRateMinor":160,)"
       R"("purchasePrice":{"originalMinor":100,"currency":"INR","rateVersion":1},"supplierId":"s1"}}})"},
      {"edit", EditMedicineCommand{"m1", medicineDraft()},
       R"({"contractVersion":1,"type":"medicine.edit","payload":{"medicineId":"m1","medicine":)" + plainMedicine +
           "}}"},
      {"batch", AddBatchCommand{"m1", batchDraft()},
       R"({"contractVersion":1,"type":"batch.register","payload":{"medicineId":"m1","batch":)" + plainBatch + "}}"},
      {"reminder", SetReminderStatus{"r1", "s9", "Contacted"},
       R"({"contractVersion":1,"type":"reminder.status","payload":{"key":"r1","saleId":"s9","status":"Contacted"}})"},
      {"preferences", SavePreferences{"pref", StringMap{{"pan", "1"}, {"clinic", "Care"}}},
       R"({"contractVersion":1,"type":"preferences.save","payload":{"key":"pref",)"
       R"("values":{"pan":"1","clinic":"Care"}}})"},
      {"expense reversal", ReverseOperatingExpense{"x1", 2, "Typo"},
       R"({"contractVersion":1,"type":"expense.reverse","payload":{"key":"x1","index":2,"reason":"Typo"}})"},
      {"expense", RecordOperatingExpense{"e1", "Rent", "November", 50000, day(2026, 11, 1)},
       R"({"contractVersion":1,"type":"expense.record","payload":{"key":"e1","category":"Rent",)"
       R"("description":"November","amountMinor":50000,"date":"2026-11-01T00:00:00.000Z"}})"},
      {"return", ProcessReturn{"ret", "l1", "Expired", PartyKind::supplier, 2, false},
       R"({"contractVersion":1,"type":"return.record","payload":{"key":"ret","lineId":"l1","kind":"supplier",)"
       R"("quantity":2,"restock":false,"reason":"Expired"}})"},
      {"payment without party", RecordPayment{"pay", std::nullopt, QStringLiteral("p9"), PartyKind::supplier, 700},
       R"({"contractVersion":1,"type":"payment.record","payload":{"key":"pay","invoiceId":"p9",)"
       R"("kind":"supplier","amountMinor":700}})"},
      {"payment without invoice", RecordPayment{"pay", QStringLiteral("c1"), std::nullopt, PartyKind::customer, 5},
       R"({"contractVersion":1,"type":"payment.record","payload":{"key":"pay","partyId":"c1",)"
       R"("kind":"customer","amountMinor":5}})"},
      {"party", SaveParty{"party", Party{"c1", "Asha", "98", "Town", PartyKind::customer}},
       R"({"contractVersion":1,"type":"party.save","payload":{"key":"party","party":{"id":"c1","name":"Asha",)"
       R"("kind":"customer","phone":"98","address":"Town"}}})"},
  };
}

TEST(LocalCommandEnvelope, EncodesEveryCommandInItsFixedForm) {
  for (const EnvelopeCase& c : envelopeCases()) {
    // A non-fatal check lets the remaining rows run after a mismatch, with the row's name
    // identifying the one that failed.
    EXPECT_EQ(text(c.command), c.expected) << c.name;
  }
}

TEST(LocalCommandEnvelope, SameCommandGivesSameTextAndFingerprint) {
  const CreateSaleCommand sale{"k", "INV", "A",          std::nullopt, {{"m1", 1, 10}, {"m2", 2, 20}},
                               0,   0,     std::nullopt, std::nullopt};
  const Json first = encodeLocalCommand(sale);
  // The command is encoded a second time instead of reusing the first envelope, so the encoding
  // itself has to be repeatable.
  EXPECT_EQ(localCommandJsonText(first), localCommandJsonText(encodeLocalCommand(sale)));
  EXPECT_EQ(localCommandFingerprint(first), localCommandFingerprint(encodeLocalCommand(sale)));

  CreateSaleCommand swapped = sale;
  // The same two lines in another order count as a different command: items are written as they
  // stand, without sorting, so both text and fingerprint change.
  std::swap(swapped.items[0], swapped.items[1]);
  EXPECT_NE(text(swapped), text(sale));
  EXPECT_NE(localCommandFingerprint(encodeLocalCommand(swapped)), localCommandFingerprint(first));
}

TEST(LocalCommandEnvelope, FingerprintIsLowercaseSha256OfTheText) {
  const Json envelope = encodeLocalCommand(SetReminderStatus{"r1", "s9", "Contacted"});
  const std::string json = localCommandJsonText(envelope);
  // Recomputed from the bytes of the serialised text, which ties the fingerprint to that exact
  // spelling; toHex supplies the lowercase digits.
  const QString expected = QString::fromLatin1(
      QCryptographicHash::hash(QByteArray::fromStdString(json), QCryptographicHash::Sha256).toHex());
  EXPECT_EQ(localCommandFingerprint(envelope), expected);
  // The text here is just the two bytes {}, so a fixed digest can be given that does not depend on
  // the hash calculation above.
  EXPECT_EQ(localCommandFingerprint(Json::object()),
            "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
}

TEST(LocalCommandEnvelope, TextKeepsNonAsciiAndEscapesOnlyWhatJsonRequires) {
  // A C++ hex escape takes in every hex digit that follows it, so \x01 stands at the end of the
  // literal. The slash must come out unescaped, and the Devanagari letters as plain UTF-8.
  const SetReminderStatus command{"k", QStringLiteral("काठमाडौं/1"), QStringLiteral("a\"b\\c\nd\x01")};
  EXPECT_EQ(text(command),
            "{\"contractVersion\":1,\"type\":\"reminder.status\",\"payload\":{\"key\":\"k\","
            "\"saleId\":\"काठमाडौं/1\",\"status\":\"a\\\"b\\\\c\\nd\\u0001\"}}");
}

TEST(LocalCommandEnvelope, IdempotencyKeyNamesTheCommandFamily) {
  const struct {
    // Designated initialisers set just the member that matters to the key and leave the others at
    // their defaults.
    LocalCommand command;
    // Empty for the medicine and batch commands. Sales, purchases and adjustments have a prefix of
    // their own, while the reminder, party and payment commands share "ledger:", so equal keys
    // among those three would give the same result.
    std::optional<QString> key;
  } cases[] = {
      {CreateSaleCommand{.idempotencyKey = "s"}, QStringLiteral("sale:s")},
      {CreatePurchaseCommand{.idempotencyKey = "p"}, QStringLiteral("purchase:p")},
      {AdjustStockCommand{.idempotencyKey = "a"}, QStringLiteral("adjust:a")},
      {SetReminderStatus{.key = "r"}, QStringLiteral("ledger:r")},
      {SaveParty{.key = "party-1"}, QStringLiteral("ledger:party-1")},
      {RecordPayment{.key = "pay"}, QStringLiteral("ledger:pay")},
      {RegisterMedicineCommand{}, std::nullopt},
      {EditMedicineCommand{.medicineId = "m1"}, std::nullopt},
      {AddBatchCommand{.medicineId = "m1"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(commandIdempotencyKey(c.command), c.key);
}

TEST(LocalCommandEnvelope, JournalPayloadAppendsTheOperationAfterTheEnvelope) {
  const Json envelope = encodeLocalCommand(SetReminderStatus{"r1", "s9", "Contacted"});
  JournalEntryContext context;
  context.occurredAt = DateTime::utc(2026, 11, 10, 4, 30);
  context.operationId = "dev:ledger:r1";
  context.shopId = "shop";
  context.actorId = "actor";
  context.shopLocalDate = "2026-11-10";
  context.timezone = "Asia/Kathmandu";
  // The explicit Json::array keeps the single effect inside a list, matching the [{...}] in the
  // expected text.
  context.recordEffects =
      Json::array({Json{{"collection", "reminderStatuses"}, {"recordId", "s9"}, {"value", "Contacted"}}});
  // The expected text is cut after actorId because the optional syncContext goes in at that point;
  // the closing brace is left off as well, since another member may follow the tail.
  const std::string head = R"({"contractVersion":1,"type":"reminder.status","payload":{"key":"r1",)"
                           R"("saleId":"s9","status":"Contacted"},"occurredAt":"2026-11-10T04:30:00.000Z",)"
                           R"("operationId":"dev:ledger:r1","shopId":"shop","actorId":"actor",)";
  const std::string tail = R"("shopLocalDate":"2026-11-10","timezone":"Asia/Kathmandu","recordEffects":)"
                           R"([{"collection":"reminderStatuses","recordId":"s9","value":"Contacted"}])";
  // With no sync context and no server projection set, neither member may appear, not even as
  // null.
  EXPECT_EQ(journalPayload(envelope, context).dump(), head + tail + "}");

  // The same context is reused with two fields added, so any difference in the text comes from
  // them: syncContext lands between actorId and shopLocalDate, and projectionAuthority at the very
  // end.
  context.syncContext = Json{{"replica", "r"}};
  context.serverProjection = true;
  EXPECT_EQ(journalPayload(envelope, context).dump(),
            head + R"("syncContext":{"replica":"r"},)" + tail + R"(,"projectionAuthority":"server"})");
}

// A ledger command names its records by the ids the service keeps and holds no dates: the service reads back the
// very command the device journalled.
TEST(LocalCommandEnvelope, TheServiceReadsBackALedgerCommandAsJournalled) {
  // Payments appear twice, once without a party and once without an invoice, because the encoder
  // omits the unset id and the reader has to turn its absence back into an empty optional.
  const std::vector<LocalCommand> commands = {
      SetReminderStatus{"r1", "s9", "Contacted"},
      SavePreferences{"pref", StringMap{{"pan", "1"}, {"clinic", "Care"}}},
      ReverseOperatingExpense{"x1", 2, "Typo"},
      ProcessReturn{"ret", "l1", "Expired", PartyKind::supplier, 2, false},
      RecordPayment{"pay", std::nullopt, QStringLiteral("p9"), PartyKind::supplier, 700},
      RecordPayment{"pay", QStringLiteral("c1"), std::nullopt, PartyKind::customer, 5},
      SaveParty{"party", Party{"c1", "Asha", "98", "Town", PartyKind::customer}},
  };
  for (const LocalCommand& command : commands) {
    const Json envelope = encodeLocalCommand(command);
    // The reader wants the type and the payload separately, so both are taken out of the envelope
    // first.
    const std::optional<LocalCommand> read =
        localCommandOf(QString::fromStdString(envelope.at("type").get<std::string>()), envelope.at("payload"));
    // Fatal, because the next check dereferences the result.
    ASSERT_TRUE(read.has_value()) << envelope.dump();
    // Compares whole commands, so a field lost or altered on the way fails even if the command
    // still reads.
    EXPECT_TRUE(*read == command) << envelope.dump();
  }
}

// A pushed command names records by their global ids and dates by calendar days; the service reads the local ids a
// device derives for them.
TEST(LocalCommandEnvelope, ThePushedFormTakesTheLocalIdsOfItsRecords) {
  // Ids such as gm and gb are what the sender knows the records by, and both dates are bare days.
  const Json pushed =
      Json::parse(R"({"idempotencyKey":"k","invoice":"P-1","paidMinor":0,"items":[{"medicineId":"gm","batchId":"gb",)"
                  R"("batchNumber":"B-1","manufacturedAt":"2026-01-01","expiresAt":"2028-01-01","supplierId":"s1",)"
                  R"("quantity":4,"unitPriceMinor":90}]})");
  const std::optional<LocalCommand> read = localCommandOf(QStringLiteral("purchase.confirm"), pushed);
  ASSERT_TRUE(read.has_value());
  const PurchaseItem& item = std::get<CreatePurchaseCommand>(*read).items.at(0);
  // The derivation takes the collection as well as the id, so the medicine and the batch must each
  // be derived under their own collection.
  EXPECT_EQ(item.medicineId, incomingLocalId(kMedicines, QStringLiteral("gm")));
  EXPECT_EQ(item.batchId, incomingLocalId(kBatches, QStringLiteral("gb")));
  // A bare day is read as midnight UTC.
  EXPECT_TRUE(item.manufacturedAt == DateTime::utc(2026, 1, 1));
  // Gives the translated payload as JSON instead of a command. Its ids must equal those in the
  // command read above, so the two routes cannot drift apart.
  const Json local = localCommandJson(QStringLiteral("purchase.confirm"), pushed);
  EXPECT_EQ(local.at("items").at(0).at("medicineId"), toStd(item.medicineId));
  EXPECT_EQ(local.at("items").at(0).at("batchId"), toStd(*item.batchId));

  Json journalledDate = pushed;
  // Changes one date in a copy of a payload that was just read successfully, so the refusal can
  // only come from its timestamp form.
  journalledDate["items"][0]["manufacturedAt"] = "2026-01-01T00:00:00.000Z";
  EXPECT_FALSE(localCommandOf(QStringLiteral("purchase.confirm"), journalledDate).has_value());
  // An unknown type yields an empty optional, as a malformed payload does, and not an exception.
  EXPECT_FALSE(localCommandOf(QStringLiteral("sale.unknown"), pushed).has_value());
}

// Calls `check` once for each text and each member name inside `value`, with a NUL appended to it meanwhile.
void withEachTextHoldingANul(Json& value, const std::function<void()>& check) {
  if (value.is_string()) {
    const std::string kept = value.get<std::string>();
    // Appending to a std::string stores the NUL as a counted character, where a C string would end
    // at it.
    value = kept + '\0';
    check();
    // Restored at once, so that a later check sees one altered place and not a growing number of
    // them.
    value = kept;
  } else if (value.is_array()) {
    for (Json& item : value) withEachTextHoldingANul(item, check);
  } else if (value.is_object()) {
    // The loops walk this copy because value is replaced on each round, which would invalidate
    // iterators into it.
    const Json kept = value;
    for (auto named = kept.begin(); named != kept.end(); ++named) {
      // A member name cannot be changed in place, so the object is rebuilt with one name altered.
      // Copying the members in their stored order leaves the renamed one where it was.
      Json renamed = Json::object();
      for (auto member = kept.begin(); member != kept.end(); ++member) {
        renamed[member == named ? member.key() + '\0' : member.key()] = member.value();
      }
      value = std::move(renamed);
      check();
      value = kept;
    }
    // Runs after the names are done and value is whole again, and alters the member values in
    // place through references.
    for (auto member = value.begin(); member != value.end(); ++member) withEachTextHoldingANul(member.value(), check);
  }
}

// The journalled dates as the calendar days a pushed command names them by.
void asCalendarDays(Json& value) {
  // Iterating over a JSON object visits its values, so the same loop serves objects and lists.
  for (Json& member : value) {
    if (member.is_structured()) {
      asCalendarDays(member);
    } else if (member.is_string() && member.get<std::string>().size() > 10 && member.get<std::string>()[10] == 'T') {
      // Cuts by shape alone: 2026-01-01T00:00:00.000Z becomes 2026-01-01. A text with T as its
      // eleventh character would be cut too, so keep such texts out of the table.
      member = member.get<std::string>().substr(0, 10);
    }
  }
}

// The device refuses a command holding a NUL in any text (core/engine/command_texts.h). Its list of texts is
// held to the envelope: whatever text the envelope carries and reads back into the command, a NUL in it is found.
TEST(LocalCommandEnvelope, EveryTextItCarriesIsSearchedForANul) {
  for (const EnvelopeCase& c : envelopeCases()) {
    SCOPED_TRACE(c.name);
    const Json envelope = encodeLocalCommand(c.command);
    const QString type = QString::fromStdString(envelope.at("type").get<std::string>());
    Json payload = envelope.at("payload");
    // Needed for the rows with dates, since the purchase test above shows the reader refusing a
    // journalled timestamp.
    asCalendarDays(payload);
    // Together with the next check this sets the baseline: the payload reads, and the command has
    // no NUL before one is put in.
    ASSERT_TRUE(localCommandOf(type, payload).has_value()) << payload.dump();
    ASSERT_FALSE(firstNulText(c.command).has_value());
    int carried = 0;
    // The callback takes no argument. It sees each alteration because payload is both changed and
    // captured by reference.
    withEachTextHoldingANul(payload, [&] {
      const std::optional<LocalCommand> read = localCommandOf(type, payload);
      // Skips two kinds of place: those where the NUL makes the payload unreadable, and those
      // where the command reads but encodes again without a NUL, so the altered text never reached
      // it.
      if (!read || !holdsNulCharacter(encodeLocalCommand(*read))) return;  // not a text of the command
      ++carried;
      EXPECT_TRUE(firstNulText(*read).has_value()) << payload.dump();
    });
    // Without this the test could pass by skipping each place and checking nothing.
    EXPECT_GT(carried, 0);
  }
}

}  // namespace command_envelope_test
