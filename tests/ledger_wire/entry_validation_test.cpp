/*
 * Exercises validatedEntryEffects with a fixture entry that is accepted as it stands and then
 * altered in a small way. A broken rule must give its exact sentence, and an alteration at the
 * edge of a rule must still be accepted. The helpers return references into the entry, so what a
 * change writes through them is in the JSON validated next. refusal() folds both outcomes into one
 * text for comparison. The closing tests cover malformed prices and the order in which accepted
 * effects come out.
 */
#include "ledger_wire/entry_validation.h"

#include "core/support/errors.h"
#include "ledger_wire/collections.h"
#include "qt_printers.h"
#include "wire_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace carvelo::wire {
namespace entry_validation_test {

using testing::acceptedEntry;
using testing::fixtureReplica;

// Asks the fixture for one entry covering these collections, so that the changes below find the
// record they alter; a collection missing here makes the lookup throw.
const QStringList kAllCollections = {
    "medicines",      "batches",  "openingBalances", "parties", "sales",    "purchases", "saleLines",   "purchaseLines",
    "stockMovements", "payments", "receipts",        "returns", "expenses", "reversals", "preferences", "reminders"};

// The record of the entry's effect of that collection.
Json& record(Json& entry, const char* collection) {
  // Iterates by reference and returns the record inside the entry, not a copy. If a collection
  // occurs twice, the first effect is the one found.
  for (Json& effect : entry.at("effects")) {
    if (effect.at("collection") == collection) return effect.at("record");
  }
  // Not a FormatError, so a lookup that fails in a change ends the test and cannot pass for a
  // refusal by the validator.
  throw std::logic_error("no such effect");
}

// Returns the whole effect, which is needed to reach recordId, since that sits beside the record
// and not in it.
Json& effect(Json& entry, const char* collection) {
  for (Json& e : entry.at("effects")) {
    if (e.at("collection") == collection) return e;
  }
  throw std::logic_error("no such effect");
}

QString refusal(const Json& entry) {
  try {
    // The returned effects are ignored; only whether the call throws matters. Exceptions other
    // than FormatError pass through and fail the test.
    validatedEntryEffects(entry);
  } catch (const FormatError& error) {
    return error.message();
  }
  return "accepted";
}

struct Case {
  // Becomes part of the generated test name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* name;
  std::function<void(Json&)> change;
  const char* sentence;
};

// googletest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class EntryRefusal : public ::testing::TestWithParam<Case> {};

TEST_P(EntryRefusal, IsRefusedWithTheRulesSentence) {
  Json entry = acceptedEntry(fixtureReplica(), kAllCollections);
  // Shows that the untouched entry is accepted, so the sentence checked below results from the
  // change alone. The entry is built anew for each row, so changes do not add up.
  ASSERT_EQ(refusal(entry), "accepted");
  GetParam().change(entry);
  EXPECT_EQ(refusal(entry), GetParam().sentence);
}

// Covers absent flags as well as wrong ones: an entry without reviewRequired is refused just like
// one where it is true.
const char* const kNotAccepted = "Expected an accepted ledger.commit.v2 entry.";
const char* const kObject = "Expected a ledger object.";
// Used in both directions: for a sixth member in the acceptance and for one without its timezone.
const char* const kFields = "Unexpected or missing ledger schema fields.";
// The type counts as well as the value: an amount of 900.0 is refused because it is a
// floating-point number.
const char* const kTypeOrBound = "Invalid ledger field type or bound.";
// Given both when recordId differs from the record's own id and when the same effect occurs twice.
const char* const kIdentity = "Mismatched or duplicate effect identity.";

// Some rows also fix the order of the checks. The list of 101 effects is padded with copies of the
// first, yet the expected sentence is the one about bounds, so the size is tested before
// duplicates. Dates are refused in two steps: 2026-3-01 fails on its shape, whereas 2026-02-30 has
// the right shape and fails as a day that does not exist.
INSTANTIATE_TEST_SUITE_P(
    EveryRule, EntryRefusal,
    ::testing::Values(
        // 1: the entry is an accepted commit
        Case{"operationNotObject", [](Json& e) { e["operation"] = "x"; }, kObject},
        Case{"noReviewRequired", [](Json& e) { e.erase("reviewRequired"); }, kNotAccepted},
        Case{"reviewRequired", [](Json& e) { e["reviewRequired"] = true; }, kNotAccepted},
        Case{"conflictCode", [](Json& e) { e["conflictCode"] = "X"; }, kNotAccepted},
        Case{"status", [](Json& e) { e["status"] = "conflict"; }, kNotAccepted},
        Case{"contractVersion", [](Json& e) { e["operation"]["payload"]["contractVersion"] = 1; }, kNotAccepted},
        Case{"operationType", [](Json& e) { e["operation"]["type"] = "ledger.commit"; }, kNotAccepted},
        // 2: acceptance
        Case{"acceptanceNotObject", [](Json& e) { e["acceptance"] = Json::array(); }, kObject},
        Case{"acceptanceSixthMember", [](Json& e) { e["acceptance"]["extra"] = 1; }, kFields},
        Case{"acceptanceWithoutTimezone", [](Json& e) { e["acceptance"].erase("timezone"); }, kFields},
        Case{"acceptedDateShape", [](Json& e) { e["acceptance"]["acceptedBusinessDate"] = "2026-3-01"; },
             "Expected canonical ledger calendar date."},
        Case{"acceptedDateImpossible", [](Json& e) { e["acceptance"]["acceptedBusinessDate"] = "2026-02-30"; },
             "Invalid ledger calendar date."},
        Case{"acceptedDateYear", [](Json& e) { e["acceptance"]["acceptedBusinessDate"] = "2201-01-01"; },
             "Invalid ledger calendar date."},
        Case{"timestampOffset", [](Json& e) { e["acceptance"]["acceptedAt"] = "2026-03-01T10:00:01+05:45"; },
             "Invalid acceptance UTC timestamp."},
        Case{"timestampImpossible", [](Json& e) { e["acceptance"]["acceptedAt"] = "2026-02-30T10:00:01Z"; },
             "Invalid acceptance UTC timestamp."},
        Case{"timezoneEmpty", [](Json& e) { e["acceptance"]["timezone"] = ""; }, "Missing acceptance timezone."},
        Case{"timingDiffers", [](Json& e) { e["acceptance"]["occurredAt"] = "2026-03-01T10:00:00Z"; },
             "Acceptance timing differs from operation."},
        // 3: bounded effects
        Case{"effectsNotList", [](Json& e) { e["effects"] = Json::object(); }, "Invalid bounded ledger effects."},
        Case{"effects101",
             [](Json& e) {
               while (e["effects"].size() < 101) e["effects"].push_back(e["effects"][0]);
             },
             "Invalid bounded ledger effects."},
        // 4.1 to 4.3: effect and record members
        Case{"effectNotObject", [](Json& e) { e["effects"][0] = 1; }, kObject},
        Case{"effectExtraMember", [](Json& e) { e["effects"][0]["extra"] = 1; }, kFields},
        Case{"versionZero", [](Json& e) { e["effects"][0]["version"] = 0; }, "Invalid effect collection/version."},
        Case{"versionText", [](Json& e) { e["effects"][0]["version"] = "1"; }, "Invalid effect collection/version."},
        Case{"localCollection", [](Json& e) { e["effects"][0]["collection"] = "suppliers"; },
             "Invalid effect collection/version."},
        Case{"recordNotObject", [](Json& e) { e["effects"][0]["record"] = Json::array(); }, kObject},
        Case{"medicineWithoutMrp", [](Json& e) { record(e, "medicines").erase("mrpMinor"); }, kFields},
        Case{"unknownMember", [](Json& e) { record(e, "receipts")["note"] = ""; }, kFields},
        // 4.4: prices
        Case{"priceDiffers", [](Json& e) { record(e, "medicines")["mrpMinor"] = 150; },
             "Invalid normalized NPR medicine price."},
        Case{"priceForNull", [](Json& e) { record(e, "medicines")["mrpMinor"] = nullptr; },
             "Invalid normalized NPR medicine price."},
        // 4.5: types and bounds
        Case{"negativeQuantity", [](Json& e) { record(e, "batches")["quantity"] = -1; }, kTypeOrBound},
        Case{"blankIdentity", [](Json& e) { record(e, "batches")["medicineId"] = " "; }, kTypeOrBound},
        Case{"longName", [](Json& e) { record(e, "parties")["name"] = std::string(201, 'a'); }, kTypeOrBound},
        Case{"doubleAmount", [](Json& e) { record(e, "receipts")["amountMinor"] = 900.0; }, kTypeOrBound},
        Case{"zeroExpense", [](Json& e) { record(e, "expenses")["amountMinor"] = 0; }, kTypeOrBound},
        Case{"unknownKind", [](Json& e) { record(e, "parties")["kind"] = "vendor"; }, kTypeOrBound},
        Case{"nullNotAllowed", [](Json& e) { record(e, "receipts")["saleId"] = nullptr; }, kTypeOrBound},
        Case{"recordDateShape", [](Json& e) { record(e, "receipts")["date"] = "2026-03-01T00:00:00Z"; },
             "Expected canonical ledger calendar date."},
        // 4.6: identity
        Case{"idDiffers", [](Json& e) { effect(e, "receipts")["recordId"] = "another"; }, kIdentity},
        Case{"duplicate", [](Json& e) { e["effects"].push_back(effect(e, "receipts")); }, kIdentity},
        // 4.7 to 4.16: rules across members
        Case{"discountPercentage", [](Json& e) { record(e, "sales")["discountBasisPoints"] = 1100; },
             "Invalid finalized discount percentage."},
        Case{"discountPercentageRange", [](Json& e) { record(e, "sales")["discountBasisPoints"] = 10001; },
             "Invalid finalized discount percentage."},
        Case{"invoiceNumberAlone", [](Json& e) { record(e, "sales")["invoiceNumber"] = "INV-2025/26-000042"; },
             "Invalid server-issued invoice number."},
        Case{"invoiceDetailsKey",
             [](Json& e) {
               // Nested braces whose first element is a string build a JSON object here, so this
               // is {"bogus":"x"}: an object, unlike the next row, but with a key that is not
               // accepted.
               record(e, "sales")["invoiceDetails"] = {{"bogus", "x"}};
             },
             "Invalid finalized invoice details."},
        Case{"invoiceDetailsNotObject", [](Json& e) { record(e, "sales")["invoiceDetails"] = "x"; }, kObject},
        Case{"particulars302", [](Json& e) { record(e, "saleLines")["particulars"] = std::string(302, 'p'); },
             "Invalid finalized invoice particulars."},
        Case{"saleMovementPositive", [](Json& e) { record(e, "stockMovements")["quantity"] = 2; },
             "Invalid stock movement linkage/rate/sign."},
        Case{"adjustmentWithLine", [](Json& e) { record(e, "stockMovements")["kind"] = "adjustment"; },
             "Invalid stock movement linkage/rate/sign."},
        Case{"lineTotal", [](Json& e) { record(e, "saleLines")["totalMinor"] = 701; }, "Invalid canonical line total."},
        Case{"purchaseDiscount", [](Json& e) { record(e, "purchases")["discountMinor"] = 10; },
             "Unsupported canonical purchase fields."},
        Case{"purchaseCustomer", [](Json& e) { record(e, "purchases")["customer"] = "Ram"; },
             "Unsupported canonical purchase fields."},
        Case{"overpayment", [](Json& e) { record(e, "sales")["paidMinor"] = 901; }, "Invoice overpayment."},
        Case{"customerPaymentWithoutParty",
             [](Json& e) {
               // The kind is set along with the missing party, so the row meets the customer rule
               // whatever kind the fixture gave the payment.
               record(e, "payments")["kind"] = "customer";
               record(e, "payments")["partyId"] = nullptr;
             },
             "Customer payment must be linked to a party."},
        Case{"preferencesId",
             [](Json& e) {
               record(e, "preferences")["id"] = "shop2";
               // Both ids are changed to the same value. Changing one alone would be refused
               // earlier as a mismatched identity and would not reach the singleton rule.
               effect(e, "preferences")["recordId"] = "shop2";
             },
             "Invalid singleton/reminder identity."},
        Case{"reminderId",
             [](Json& e) {
               record(e, "reminders")["id"] = "x";
               // Kept equal to the record's id for the same reason as in the preferences row.
               effect(e, "reminders")["recordId"] = "x";
             },
             "Invalid singleton/reminder identity."}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(EntryValidation, AcceptsTheEdgesOfEachRule) {
  // Several of these sit just beside a refused row. A +00:00 offset passes where +05:45 does not.
  // The particulars of 300 letters and an emoji pass although 302 letters fail: they take 304
  // bytes or 302 UTF-16 units, but the emoji counts as one character, which makes 301.
  const std::function<void(Json&)> changes[] = {
      [](Json& e) { e["conflictCode"] = nullptr; },
      [](Json& e) { e["acceptance"]["acceptedAt"] = "2026-03-01T10:00:01.123456+00:00"; },
      [](Json& e) {
        // A null MRP is accepted only once the price object is gone too; with mrpPrice left in
        // place, the null is refused as a price mismatch.
        record(e, "medicines").erase("mrpPrice");
        record(e, "medicines")["mrpMinor"] = nullptr;
      },
      [](Json& e) { record(e, "sales")["discountBasisPoints"] = 999; },
      [](Json& e) {
        // 300 letters and one emoji written as a surrogate pair.
        record(e, "saleLines")["particulars"] = std::string(300, 'p') + "\xf0\x9f\x98\x80";
      },
      [](Json& e) {
        // The number is refused when it stands alone. Here the serial 42 and the fiscal year
        // 2025/26 accompany it and agree with its two parts.
        record(e, "sales")["invoiceNumber"] = "INV-2025/26-000042";
        record(e, "sales")["invoiceSerial"] = 42;
        record(e, "sales")["fiscalYear"] = "2025/26";
      },
      [](Json& e) {
        record(e, "sales")["invoiceDetails"] = {{"clinic", "Care"}, {"pan", "123"}};
      },
      [](Json& e) {
        Json& movement = record(e, "stockMovements");
        // An adjustment has no line, so lineId is null and the unit price 0. Its quantity may be
        // positive, which is refused for the fixture's sale movement.
        movement["kind"] = "adjustment";
        movement["lineId"] = nullptr;
        movement["unitPriceMinor"] = 0;
        movement["quantity"] = 4;
      },
  };
  for (const auto& change : changes) {
    // Built anew for each change, so that one edge case cannot hide or cause the failure of
    // another.
    Json entry = acceptedEntry(fixtureReplica(), kAllCollections);
    change(entry);
    EXPECT_EQ(refusal(entry), "accepted") << entry.dump();
  }
}

TEST(EntryValidation, AMalformedPriceFailsWithItsOwnFormatError) {
  Json entry = acceptedEntry(fixtureReplica(), {"medicines"});
  // Lacks rateVersion. Only the exception type is checked in this test, not the sentence.
  record(entry, "medicines")["mrpPrice"] = {{"originalMinor", 100}, {"currency", "INR"}};
  EXPECT_THROW(validatedEntryEffects(entry), FormatError);
  // Replaces the whole price, so the missing member is no longer the cause and the refusal now
  // comes from rate version 9.
  record(entry, "medicines")["mrpPrice"] = {{"originalMinor", 100}, {"currency", "INR"}, {"rateVersion", 9}};
  EXPECT_THROW(validatedEntryEffects(entry), FormatError);
}

TEST(EntryValidation, EffectsComePartiesFirstInCollectionOrder) {
  // The collections are requested as reminders, sales, parties, but must come out as parties,
  // sales, reminders, so the result does not simply follow the request.
  const auto effects = validatedEntryEffects(acceptedEntry(fixtureReplica(), {"reminders", "sales", "parties"}));
  // Fatal, because the lines below index into the list.
  ASSERT_EQ(effects.size(), 3u);
  EXPECT_EQ(effects[0].collection, "parties");
  EXPECT_EQ(effects[1].collection, "sales");
  EXPECT_EQ(effects[2].collection, "reminders");
  EXPECT_EQ(effects[1].version, 1);
  // The effect's recordId must equal the id inside its record, the same agreement whose absence is
  // refused above.
  EXPECT_EQ(effects[1].recordId, fromStd(effects[1].record.at("id").get<std::string>()));
}

}  // namespace entry_validation_test
}  // namespace carvelo::wire
