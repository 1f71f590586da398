/*
 * Tests that a command with a NUL character in one of its texts is refused with a sentence fitting
 * that field, and that other text passes. One table of spoiled commands serves two tests: one
 * calls the check directly, the other goes through applyCommand to show that the check comes
 * before the engine's own rules. Small helpers build clean commands, and many cases spoil one text
 * of such a command.
 */
#include "core/engine/command_texts.h"

#include "core/support/validation_exceptions.h"
#include "trade_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace carvelo {
namespace command_texts_test {

// A text as a paste from another program can bring it: a NUL inside.
QString pasted(const char* before, const char* after) {
  // A NUL inside a plain char string would end the text at that point, so the two halves are
  // converted separately and joined around it. An empty second half puts the NUL at the end.
  return QString::fromUtf8(before) + QChar(u'\0') + QString::fromUtf8(after);
}

// This sale must fit the shop in the last test, which holds m1 with 10 units in b1 and the
// customer c1, because it is applied there and has to succeed.
CreateSaleCommand cleanSale() {
  return CreateSaleCommand{"k1", "INV-1", "Asha",       QStringLiteral("c1"), {{"m1", 1, 100}},
                           100,  0,       std::nullopt, std::nullopt};
}

// Its medicine and batch also serve the edit and add-batch cases. In its clean form it goes only
// through the text check and is not applied to a shop.
RegisterMedicineCommand cleanRegistration() {
  RegisterMedicineCommand command;
  command.medicine.name = QStringLiteral("Zinc 20");
  command.medicine.mrpMinor = 500;
  command.batch.batchNumber = QStringLiteral("Z-1");
  command.batch.initialQuantity = 3;
  command.batch.purchaseRateMinor = 100;
  return command;
}

// One expected refusal: the command, the field it is reported under and the full sentence. The
// text in what only labels a failure.
struct Case {
  const char* what;
  BusinessCommand command;
  const char* field;
  const char* sentence;
  bool medicineForm;  // refused as the medicine form shows a refusal, at its field
};

// Each row has a NUL in exactly one text. With two, the expected field would depend on the order
// in which the texts are searched.
std::vector<Case> cases() {
  CreateSaleCommand customer = cleanSale();
  customer.customer = pasted("As", "ha");
  CreateSaleCommand invoice = cleanSale();
  invoice.invoice = pasted("INV-", "1");
  CreateSaleCommand details = cleanSale();
  // The field reported is the map's name, not the key inside it. Settings work alike: a bad name
  // and a bad value both come out under values.
  details.invoiceDetails = StringMap{{QStringLiteral("clinic"), pasted("Care", "")}};
  CreatePurchaseCommand purchase{"p1", "SUP-1", {}, 0};
  purchase.items.append(PurchaseItem{.medicineId = "m1", .batchNumber = pasted("B-", "2"), .quantity = 1});
  RegisterMedicineCommand name = cleanRegistration();
  name.medicine.name = pasted("Zinc", " 20");
  RegisterMedicineCommand batchNumber = cleanRegistration();
  batchNumber.batch.batchNumber = pasted("Z-", "1");
  EditMedicineCommand notes{QStringLiteral("m1"), cleanRegistration().medicine};
  notes.medicine.notes = pasted("After", " food");
  // Ids and keys share this one sentence; the field tells them apart, as medicineId, partyId or
  // key.
  const char* const kId = "An identifier may not contain a NUL character.";
  return {
      {"a customer's name", customer, "customer", "The customer's name may not contain a NUL character.", false},
      {"an invoice number", invoice, "invoice", "The invoice number may not contain a NUL character.", false},
      {"an invoice detail", details, "invoiceDetails", "The invoice details may not contain a NUL character.", false},
      {"a purchased batch's number", purchase, "batchNumber", "The batch number may not contain a NUL character.",
       false},
      {"an adjustment's reason", AdjustStockCommand{"a1", "b1", -1, pasted("Dam", "aged"), false}, "reason",
       "The reason may not contain a NUL character.", false},
      {"a new medicine's name", name, "medicine.name", "The name may not contain a NUL character.", true},
      {"a new batch's number", batchNumber, "batch.batchNumber", "The batch number may not contain a NUL character.",
       true},
      {"an edited medicine's notes", notes, "medicine.notes", "The notes may not contain a NUL character.", true},
      {"an added batch's medicine", AddBatchCommand{pasted("m", "1"), cleanRegistration().batch}, "medicineId", kId,
       true},
      {"a setting's value",
       LedgerCommand(SavePreferences{"pref", StringMap{{QStringLiteral("clinic"), pasted("Corner", " Pharmacy")}}}),
       "values", "A setting may not contain a NUL character.", false},
      {"a setting's name", LedgerCommand(SavePreferences{"pref", StringMap{{pasted("clin", "ic"), "Care"}}}), "values",
       "A setting may not contain a NUL character.", false},
      {"an expense's description",
       LedgerCommand(RecordOperatingExpense{"e1", "Rent", pasted("Receipt", " 1"), 100, {}}), "description",
       "The description may not contain a NUL character.", false},
      {"an expense's category", LedgerCommand(RecordOperatingExpense{"e1", pasted("Re", "nt"), "November", 100, {}}),
       "category", "The category may not contain a NUL character.", false},
      {"a reversal's reason", LedgerCommand(ReverseOperatingExpense{"x1", 0, pasted("Ty", "po")}), "reason",
       "The reason may not contain a NUL character.", false},
      {"a return's reason",
       LedgerCommand(ProcessReturn{"r1", "l1", pasted("Exp", "ired"), PartyKind::customer, 1, false}), "reason",
       "The reason may not contain a NUL character.", false},
      {"a party's address",
       LedgerCommand(SaveParty{"party", Party{"c1", "Asha", "98", pasted("To", "wn"), PartyKind::customer}}),
       "party.address", "The address may not contain a NUL character.", false},
      {"a reminder's status", LedgerCommand(SetReminderStatus{"r1", "s1", pasted("Cont", "acted")}), "status",
       "The reminder's status may not contain a NUL character.", false},
      {"a payment's party", LedgerCommand(RecordPayment{"pay", pasted("c", "1"), std::nullopt, PartyKind::customer, 5}),
       "partyId", kId, false},
      {"an operation key", LedgerCommand(RecordPayment{pasted("pa", "y"), "c1", std::nullopt, PartyKind::customer, 5}),
       "key", kId, false},
  };
}

TEST(CommandTexts, ANulInAnyTextIsRefusedWithTheFieldsSentence) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const std::optional<NulText> found = firstNulText(c.command);
    // This must stop the test on failure, because the next lines dereference found.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->field, QString::fromLatin1(c.field));
    EXPECT_EQ(found->message, QString::fromLatin1(c.sentence));
    const StringMap expected{{QString::fromLatin1(c.field), QString::fromLatin1(c.sentence)}};
    // The type thrown is tested as well as the content: commands of the medicine form use one
    // exception and the rest the other, and medicineForm says which.
    try {
      refuseNulText(c.command);
      ADD_FAILURE() << "not refused";
    } catch (const MedicineValidationException& refusal) {
      EXPECT_TRUE(c.medicineForm);
      EXPECT_EQ(refusal.errors(), expected);
    } catch (const BusinessValidationException& refusal) {
      EXPECT_FALSE(c.medicineForm);
      EXPECT_EQ(refusal.errors(), expected);
    }
  }
}

TEST(CommandTexts, TextsWithoutANulPass) {
  CreateSaleCommand withDetails = cleanSale();
  // Only NUL is refused: another control character, U+0001, passes, and so does the Devanagari
  // text below.
  withDetails.invoiceDetails = StringMap{{QStringLiteral("clinic"), QStringLiteral("Care \u0001 Cure")}};
  const BusinessCommand clean[] = {
      cleanSale(), withDetails, cleanRegistration(),
      LedgerCommand(SaveParty{"party", Party{"c1", "Asha", "98", "Town", PartyKind::customer}}),
      LedgerCommand(SavePreferences{"pref", StringMap{{QStringLiteral("clinic"), QStringLiteral("काठमाडौं")}}})};
  for (const BusinessCommand& command : clean) {
    EXPECT_FALSE(firstNulText(command).has_value());
    EXPECT_NO_THROW(refuseNulText(command));
  }
}

TEST(CommandTexts, EveryWriteIsRefusedBeforeItsEngineRuns) {
  testing::TradeWorld world;
  world.medicine("m1", "Paracetamol");
  world.batch("b1", "m1", 10);
  world.customer("c1", "Asha");
  // The same snapshot serves the whole loop, as applyCommand returns its result as another
  // snapshot.
  const SnapshotPtr shop = world.build();
  // The same sale without the NUL is taken.
  EXPECT_EQ(applyCommand(shop, cleanSale())->sales().size(), 1);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // Some commands could not succeed here even without the NUL, such as the return of line l1 in
    // a shop without sales. Getting the NUL's sentence alone shows that the check runs first. The
    // type caught covers both exceptions told apart in the first test.
    try {
      (void)applyCommand(shop, c.command);
      ADD_FAILURE() << "not refused";
    } catch (const FieldValidationException& refusal) {
      // The NUL's refusal alone, whatever else the engine would have found.
      EXPECT_EQ(refusal.errors(), (StringMap{{QString::fromLatin1(c.field), QString::fromLatin1(c.sentence)}}));
    }
  }
}

}  // namespace command_texts_test
}  // namespace carvelo
