/*
 * Tests how shop records become stored JSON and are read back. It compares the table of member
 * names for each record type, sends the demo snapshot's records through the writer and the strict
 * reader, and spoils members of a stored medicine or batch to pin the exact refusal. Two readers
 * are covered: the strict one, which applies limits and refuses unknown members, and the
 * types-only one, which lets both pass. Results are compared as text from outcome, either "ok" or
 * a kind followed by the message.
 */
#include "core/codec/stored_record_json.h"

#include "codec_fixture.h"
#include "data/demo_repository.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace carvelo;
using codec_testing::outcome;

namespace stored_record_json_test {

// Copies the names into strings so that a comparison goes by content and a failure prints them.
// The constexpr local gives begin and end one object to point into, and it requires storedNames to
// work at compile time.
template <typename Record>
std::vector<std::string> namesOf() {
  constexpr StoredNames<Record> stored = storedNames<Record>();
  return {stored.names.begin(), stored.names.end()};
}

// A mask with one bit for each name, counted from the lowest bit in the written order: bit i set
// means that the member at position i may be left out.
template <typename Record>
std::uint32_t omissibleOf() {
  return storedNames<Record>().omissible;
}

// The path given here is what the expected messages name, as in record.name. The record is
// returned only after finish has run, so both steps must accept the JSON.
template <typename Record>
Record readStrictly(const Json& json) {
  StrictRecordReader reader(json, QStringLiteral("record"));
  Record record = reader.stored<Record>();
  reader.finish();
  return record;
}

// The snapshot is kept in a local while its first medicine is being written. The result is a
// separate JSON value, so a case may spoil it without changing the demo data.
Json storedMedicine() {
  const SnapshotPtr snapshot = builtInDemoSnapshot();
  return storedRecordToJson(snapshot->medicines().first());
}

Json storedBatch() {
  const SnapshotPtr snapshot = builtInDemoSnapshot();
  return storedRecordToJson(snapshot->batches().first());
}

// Order matters because the masks count positions. In the medicine list sellingPrice is at 6 and
// mrpPrice at 8, counted from 0, which gives 0x40 + 0x100 = 0x140. In the batch list purchasePrice
// is at 5, giving 0x20. A name inserted earlier in a list moves these bits, so names and mask must
// change together.
TEST(StoredRecordJson, NamesFollowTheWrittenOrder) {
  struct Case {
    const char* record;
    std::vector<std::string> names;
    std::vector<std::string> expected;
    std::uint32_t omissible;
    std::uint32_t expectedOmissible;
  };
  const Case cases[] = {
      {"supplier", namesOf<DemoSupplier>(), {"id", "name"}, omissibleOf<DemoSupplier>(), 0},
      {"medicine",
       namesOf<Medicine>(),
       {"id", "name", "generic", "manufacturer", "category", "currentSellingPriceMinor", "sellingPrice", "mrpMinor",
        "mrpPrice", "lowStockThreshold", "supplierId", "notes"},
       omissibleOf<Medicine>(),
       0x140},
      {"batch",
       namesOf<MedicineBatch>(),
       {"id", "medicineName", "medicineId", "supplierId", "purchaseRateMinor", "purchasePrice", "batchNumber",
        "manufacturedAt", "expiresAt", "quantity", "lowStockThreshold"},
       omissibleOf<MedicineBatch>(),
       0x20},
      {"receipt", namesOf<CashReceipt>(), {"date", "amountMinor", "saleId"}, omissibleOf<CashReceipt>(), 0},
      {"purchase", namesOf<Purchase>(), {"id", "invoice", "date", "totalMinor"}, omissibleOf<Purchase>(), 0},
      {"expense", namesOf<Expense>(), {"date", "amountMinor"}, omissibleOf<Expense>(), 0},
      {"opening balance",
       namesOf<OpeningBalance>(),
       {"date", "batchId", "quantity", "purchaseRateMinor", "reference"},
       omissibleOf<OpeningBalance>(),
       0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.names, c.expected) << c.record;
    EXPECT_EQ(c.omissible, c.expectedOmissible) << c.record;
  }
}

TEST(StoredRecordJson, StrictReaderReadsBackWhatWasWritten) {
  const SnapshotPtr snapshot = builtInDemoSnapshot();
  for (const DemoSupplier& supplier : snapshot->suppliers()) {
    EXPECT_EQ(readStrictly<DemoSupplier>(storedRecordToJson(supplier)), supplier);
  }
  for (const Medicine& medicine : snapshot->medicines()) {
    EXPECT_EQ(readStrictly<Medicine>(storedRecordToJson(medicine)), medicine);
  }
  for (const MedicineBatch& batch : snapshot->batches()) {
    EXPECT_EQ(readStrictly<MedicineBatch>(storedRecordToJson(batch)), batch);
  }
  for (const CashReceipt& receipt : snapshot->receipts()) {
    EXPECT_EQ(readStrictly<CashReceipt>(storedRecordToJson(receipt)), receipt);
  }
  for (const Purchase& purchase : snapshot->purchases()) {
    EXPECT_EQ(readStrictly<Purchase>(storedRecordToJson(purchase)), purchase);
  }
  for (const Expense& expense : snapshot->expenses()) {
    EXPECT_EQ(readStrictly<Expense>(storedRecordToJson(expense)), expense);
  }
  for (const OpeningBalance& balance : snapshot->openingBalances()) {
    EXPECT_EQ(readStrictly<OpeningBalance>(storedRecordToJson(balance)), balance);
  }
}

TEST(StoredRecordJson, PriceMetadataIsWrittenOnlyWhereThereIsSome) {
  Medicine medicine = readStrictly<Medicine>(storedMedicine());
  // An empty price must leave its key out altogether, not write null. One price is emptied and the
  // other filled so that a single record shows both outcomes.
  medicine.sellingPrice.reset();
  medicine.mrpPrice = MedicinePrice{250, MedicineCurrency::inr, 1};
  medicine.mrpMinor = 400;
  const Json json = storedRecordToJson(medicine);
  EXPECT_FALSE(json.contains("sellingPrice"));
  EXPECT_EQ(json.at("mrpPrice"), medicine.mrpPrice->toJson());
  EXPECT_EQ(readStrictly<Medicine>(json), medicine);
}

TEST(StoredRecordJson, StrictReaderNamesTheFirstFaultInTheCheckedOrder) {
  struct Case {
    const char* name;
    std::function<Json()> body;
    std::string expected;
  };
  const Case cases[] = {
      {"price metadata before its amount",
       [] {
         Json m = storedMedicine();
         // Both members are wrong. The amount stands before the metadata in the written order, yet
         // the metadata fault is the one expected, so the order of checks is not the order of
         // writing. The next case shows that the same amount is refused when it is alone.
         m["currentSellingPriceMinor"] = -1;
         m["sellingPrice"] = "cheap";
         return m;
       },
       "format: Invalid medicine price metadata."},
      {"amount alone",
       [] {
         Json m = storedMedicine();
         m["currentSellingPriceMinor"] = -1;
         return m;
       },
       "invalid: record.currentSellingPriceMinor must be an integer in 0..100000000."},
      {"name length",
       [] {
         Json m = storedMedicine();
         m["name"] = std::string(201, 'a');
         return m;
       },
       "invalid: record.name has an invalid length."},
      {"blank supplier",
       [] {
         Json m = storedMedicine();
         // A single space is not an empty text, yet it is refused as a length fault.
         m["supplierId"] = " ";
         return m;
       },
       "invalid: record.supplierId has an invalid length."},
      {"unknown member",
       [] {
         Json m = storedMedicine();
         m["colour"] = "red";
         return m;
       },
       "invalid: record contains unknown fields."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome([&] { readStrictly<Medicine>(c.body()); }), c.expected) << c.name;
  }

  // Dates are tried on a batch, outside the table, because the loop above reads its cases as
  // medicines. The year 2201 is one past the upper bound of 2200.
  Json batch = storedBatch();
  batch["expiresAt"] = "2201-01-01T00:00:00.000";
  EXPECT_EQ(outcome([&] { readStrictly<MedicineBatch>(batch); }),
            "invalid: record.expiresAt must be a canonical ISO date (1900..2200).");
}

TEST(StoredRecordJson, TypesOnlyReaderChecksTypesAlone) {
  // The cases capture this list by reference, so it must live until the loop at the end of the
  // test has run them.
  const std::initializer_list<StoredValue> allKinds = {StoredValue::text,          StoredValue::date,
                                                       StoredValue::integer,       StoredValue::textOrNull,
                                                       StoredValue::integerOrNull, StoredValue::price};
  struct Case {
    const char* name;
    std::function<void()> read;
    std::string expected;
  };
  const Case cases[] = {
      {"limits and unknown members pass",
       [&] {
         // The strict reader refuses a name of 201 characters and the member colour; here 300
         // characters, a negative threshold and the same unknown member are all accepted.
         Json m = storedMedicine();
         m["name"] = std::string(300, 'a');
         m["lowStockThreshold"] = -5;
         m["colour"] = "red";
         readStoredTypes<Medicine>(m, allKinds);
       },
       "ok"},
      {"missing text",
       [&] {
         Json m = storedMedicine();
         m.erase("id");
         readStoredTypes<Medicine>(m, allKinds);
       },
       "type: Medicine member id must be a text."},
      {"integer",
       [&] {
         Json b = storedBatch();
         b["quantity"] = "3";
         readStoredTypes<MedicineBatch>(b, allKinds);
       },
       "type: Batch member quantity must be an integer."},
      {"integer or null",
       [&] {
         Json m = storedMedicine();
         m["mrpMinor"] = 1.5;
         readStoredTypes<Medicine>(m, allKinds);
       },
       "type: Medicine member mrpMinor must be an integer or null."},
      {"text or null",
       [&] {
         Json b = storedBatch();
         b["supplierId"] = 7;
         readStoredTypes<MedicineBatch>(b, allKinds);
       },
       "type: Batch member supplierId must be a text or null."},
      {"date",
       [&] {
         Json b = storedBatch();
         b["expiresAt"] = "soon";
         readStoredTypes<MedicineBatch>(b, allKinds);
       },
       "format: Invalid date-time text."},
      {"supplier name",
       [] {
         readStoredTypes<DemoSupplier>(Json{{"id", "s1"}}, {StoredValue::text});
       },
       "type: Supplier member name must be a text."},
      {"kinds in the order given",
       [] {
         // medicineId comes before purchaseRateMinor in the written order, but integerOrNull
         // stands first in the list passed, so the fault in purchaseRateMinor is the one reported.
         Json b = storedBatch();
         b["purchaseRateMinor"] = "x";
         b["medicineId"] = 1;
         readStoredTypes<MedicineBatch>(b, {StoredValue::integerOrNull, StoredValue::textOrNull});
       },
       "type: Batch member purchaseRateMinor must be an integer or null."},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.read), c.expected) << c.name;
}

}  // namespace stored_record_json_test
