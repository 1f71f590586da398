/*
 * Pins the JSON form of demo snapshots and the reader's refusals. Valid data goes from snapshot to
 * text and back and must come out identical, with its members in a fixed order. For refusals, a
 * fresh demo document is damaged in one place, read again, and its outcome compared as text. The
 * last case shows that writing checks the data as well, so a snapshot whose stock does not add up
 * cannot be encoded.
 */
#include "data/demo_snapshot_codec.h"

#include "core/models/errors.h"
#include "data/demo_data_exceptions.h"
#include "data/demo_repository.h"

#include <gtest/gtest.h>

#include <functional>

using namespace carvelo;

namespace {

// The outcome of reading a document: "ok", the refusal's message, or the
// kind of a failure that is not a refusal of the reader.
std::string readOutcome(const Json& document) {
  try {
    // The snapshot is dropped because only whether the reading succeeds matters here.
    DemoSnapshotCodec::fromJson(document);
    return "ok";
  } catch (const InvalidDemoDataException& error) {
    return error.message().toStdString();
  } catch (const IncompatibleDemoDataException& error) {
    // Unlike message() above, what() starts with the exception's type name, and the expected text
    // for a newer version includes it.
    return error.what();
  } catch (const FormatError& error) {
    // The prefix tells a failure raised while parsing a value from a refusal that names its place.
    return "format: " + error.message().toStdString();
  } catch (const TypeError&) {
    return "type";
  }
}

// Builds a new document on each call, so one case's edit cannot leak into the next.
Json demoDocument() { return DemoSnapshotCodec::toJson(*builtInDemoSnapshot()); }

}  // namespace

TEST(DemoSnapshotCodec, DemoDataRoundTripsByteForByte) {
  // Encoding, decoding and encoding again must give the same bytes, which catches a member that is
  // lost or changed on either path.
  const std::string first = DemoSnapshotCodec::encodeUtf8(*builtInDemoSnapshot());
  const SnapshotPtr read = DemoSnapshotCodec::decodeUtf8(first);
  EXPECT_EQ(DemoSnapshotCodec::encodeUtf8(*read), first);
  // The demo date is wall-clock time, so its text has no Z at the end.
  EXPECT_EQ(read->referenceDate().toIsoString(), "2026-11-10T00:00:00.000");
  // A reverse search limited to position 0 gives 0 only when the text starts with this prefix.
  // That fixes the version as the first member and the ledger as the first one inside the
  // snapshot.
  EXPECT_EQ(first.rfind("{\"version\":2,\"snapshot\":{\"ledger\":", 0), 0u);
}

TEST(DemoSnapshotCodec, RecordMembersAreWrittenInOrder) {
  const Json document = demoDocument();
  // Collects the names in the order the object yields them. The expected lists are not
  // alphabetical, so the comparison relies on the JSON type keeping insertion order.
  const auto keys = [](const Json& object) {
    std::vector<std::string> names;
    for (const auto& [key, value] : object.items()) names.push_back(key);
    return names;
  };
  const Json& snapshot = document["snapshot"];
  EXPECT_EQ(keys(snapshot),
            (std::vector<std::string>{"ledger", "referenceDate", "suppliers", "medicines", "batches", "sales",
                                      "receipts", "purchases", "expenses", "saleLines", "purchaseLines",
                                      "stockMovements", "openingBalances"}));
  EXPECT_EQ(keys(snapshot["medicines"][0]),
            (std::vector<std::string>{"id", "name", "generic", "manufacturer", "category", "currentSellingPriceMinor",
                                      "mrpMinor", "lowStockThreshold", "supplierId", "notes"}));
  EXPECT_EQ(keys(snapshot["batches"][0]),
            (std::vector<std::string>{"id", "medicineName", "medicineId", "supplierId", "purchaseRateMinor",
                                      "batchNumber", "manufacturedAt", "expiresAt", "quantity", "lowStockThreshold"}));
  // Optional members such as discountBasisPoints or invoiceNumber are missing here, because a sale
  // that does not set them is written without them.
  EXPECT_EQ(keys(snapshot["sales"][0]), (std::vector<std::string>{"id", "invoice", "customer", "date", "totalMinor",
                                                                  "paidMinor", "discountMinor"}));
  EXPECT_EQ(keys(snapshot["stockMovements"][0]),
            (std::vector<std::string>{"id", "date", "reference", "medicineId", "batchId", "kind", "quantity", "lineId",
                                      "unitPriceMinor", "status"}));
}

TEST(DemoSnapshotCodec, OptionalMembersKeepTheirForms) {
  // Sets the optional members so that each one shows up. The invoice and customer are left unset
  // and are still written, as empty strings.
  Sale sale;
  sale.id = "s1";
  // A UTC date is written with a Z at the end, unlike the wall-clock date of the demo data.
  sale.date = DateTime::utc(2026, 11, 10);
  sale.totalMinor = 100;
  sale.discountBasisPoints = 1250;
  sale.invoiceDetails = StringMap{{"clinic", "Care"}};
  sale.invoiceNumber = "INV-2026/27-000001";
  sale.invoiceSerial = 1;
  sale.fiscalYear = "2026/27";
  // The whole text is compared, so the order of the members and the form of each value are fixed
  // together.
  EXPECT_EQ(DemoSnapshotCodec::saleToJson(sale).dump(),
            R"({"id":"s1","invoice":"","customer":"","date":"2026-11-10T00:00:00.000Z","totalMinor":100,)"
            R"("paidMinor":0,"discountMinor":0,"discountBasisPoints":1250,"invoiceDetails":{"clinic":"Care"},)"
            R"("invoiceNumber":"INV-2026/27-000001","invoiceSerial":1,"fiscalYear":"2026/27"})");
  MedicineBatch batch;
  // The currency is written as the upper-case code "INR", not as the number of the enum value.
  batch.purchasePrice = MedicinePrice{100, MedicineCurrency::inr, 1};
  EXPECT_EQ(DemoSnapshotCodec::batchToJson(batch)["purchasePrice"].dump(),
            R"({"originalMinor":100,"currency":"INR","rateVersion":1})");
}

TEST(DemoSnapshotCodec, RefusalsNameTheirPlace) {
  // One kind of damage: edit changes a fresh demo document in place, and expected is the text
  // readOutcome must then return. The name only labels a failed check.
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    std::string expected;
  };
  // Places are written as a path with zero-based indexes, such as snapshot.medicines[3].name. Some
  // limits come from the record itself: paidMinor may go up to that sale's total of 180000, so
  // 180001 is refused. A required member and a null one are different things: mrpMinor may be null
  // but not missing.
  const Case cases[] = {
      {"empty document", [](Json& d) { d = Json::object(); }, "document.version is required."},
      {"not an object", [](Json& d) { d = Json::array(); }, "document must be an object."},
      {"newer version", [](Json& d) { d["version"] = 3; }, "IncompatibleDemoDataException: unsupported version 3"},
      {"version as double", [](Json& d) { d["version"] = 2.0; }, "document.version must be an integer in 0..9007199254740991."},
      {"third member", [](Json& d) { d["extra"] = 1; }, "document contains unknown fields."},
      {"missing ledger", [](Json& d) { d["snapshot"].erase("ledger"); }, "snapshot.ledger is required."},
      {"version 1 with ledger", [](Json& d) { d["version"] = 1; }, "snapshot contains unknown fields."},
      {"version 1 without ledger",
       [](Json& d) {
         // Version 1 documents have no ledger. The case above keeps it and is refused for an
         // unknown field, so both edits are needed for a valid old document.
         d["version"] = 1;
         d["snapshot"].erase("ledger");
       },
       "ok"},
      {"long medicine name", [](Json& d) { d["snapshot"]["medicines"][3]["name"] = std::string(201, 'x'); },
       "snapshot.medicines[3].name has an invalid length."},
      {"blank medicine id", [](Json& d) { d["snapshot"]["medicines"][0]["id"] = " "; },
       "snapshot.medicines[0].id has an invalid length."},
      {"missing mrp", [](Json& d) { d["snapshot"]["medicines"][0].erase("mrpMinor"); },
       "snapshot.medicines[0].mrpMinor is required."},
      {"null mrp", [](Json& d) { d["snapshot"]["medicines"][0]["mrpMinor"] = nullptr; }, "ok"},
      {"paid above total", [](Json& d) { d["snapshot"]["sales"][0]["paidMinor"] = 180001; },
       "snapshot.sales[0].paidMinor must be an integer in 0..180000."},
      {"null basis points", [](Json& d) { d["snapshot"]["sales"][0]["discountBasisPoints"] = nullptr; },
       "snapshot.sales[0].discountBasisPoints must be an integer in 0..10000."},
      {"missing discount",
       [](Json& d) {
         // A discount may be missing on sales and on sale lines alike, and the document still
         // reads.
         d["snapshot"]["sales"][0].erase("discountMinor");
         d["snapshot"]["saleLines"][0].erase("discountMinor");
       },
       "ok"},
      {"serial without number", [](Json& d) { d["snapshot"]["sales"][0]["invoiceSerial"] = 1; },
       "snapshot.sales[0] contains unknown fields."},
      {"bad issued number",
       [](Json& d) {
         // The number ends in 000002 while the serial is 1, so the two disagree. All three members
         // are set together, because a serial without a number is already refused as an unknown
         // field.
         d["snapshot"]["sales"][0]["invoiceNumber"] = "INV-2026/27-000002";
         d["snapshot"]["sales"][0]["invoiceSerial"] = 1;
         d["snapshot"]["sales"][0]["fiscalYear"] = "2026/27";
       },
       "Invalid issued invoice number."},
      {"details not an object", [](Json& d) { d["snapshot"]["sales"][0]["invoiceDetails"] = "x"; },
       "Invalid captured invoice details."},
      {"details with a number", [](Json& d) { d["snapshot"]["sales"][0]["invoiceDetails"] = {{"clinic", 1}}; }, "type"},
      {"null details", [](Json& d) { d["snapshot"]["sales"][0]["invoiceDetails"] = nullptr; }, "ok"},
      {"particulars as number", [](Json& d) { d["snapshot"]["saleLines"][0]["particulars"] = 5; }, "type"},
      {"zero purchase movement", [](Json& d) { d["snapshot"]["stockMovements"][9]["quantity"] = 0; },
       "Purchase movement must be positive."},
      {"positive sale movement", [](Json& d) { d["snapshot"]["stockMovements"][0]["quantity"] = 1; },
       "Sale movement must be negative."},
      {"unknown status", [](Json& d) { d["snapshot"]["saleLines"][0]["status"] = "done"; },
       "snapshot.saleLines[0].status has unknown value done."},
      {"list not array", [](Json& d) { d["snapshot"]["expenses"] = Json::object(); },
       "snapshot.expenses must be a list."},
      {"record not object", [](Json& d) { d["snapshot"]["expenses"][1] = 5; },
       "snapshot.expenses[1] must be an object."},
      {"price with lowercase currency",
       [](Json& d) {
         // Currency codes must be in upper case. This refusal comes as a FormatError without a
         // path, hence the "format: " prefix.
         d["snapshot"]["medicines"][0]["sellingPrice"] = {{"originalMinor", 1}, {"currency", "npr"}, {"rateVersion", 1}};
       },
       "format: Invalid medicine currency."},
      {"bad ledger",
       [](Json& d) { d["snapshot"]["ledger"]["payments"] = {{{"id", "x"}}}; },
       "Invalid business ledger: Missing member partyId."},
  };
  for (const Case& c : cases) {
    Json document = demoDocument();
    c.edit(document);
    EXPECT_EQ(readOutcome(document), c.expected) << c.name;
  }
}

TEST(DemoSnapshotCodec, ReferenceDateMustBeCanonical) {
  // The accepted form has exactly three digits for the milliseconds and either a Z or nothing
  // after them. Offsets, shorter forms and days that do not exist, such as 30 February, are
  // refused. The last moment of 2200 still passes, while the last day of 1899 does not.
  const std::pair<const char*, bool> cases[] = {
      {"2026-11-10T00:00:00.000", true},  {"2026-11-10T00:00:00.000Z", true},
      {"2026-11-10T00:00:00Z", false},    {"2026-11-10", false},
      {"1899-12-31T00:00:00.000Z", false}, {"2200-12-31T23:59:59.999Z", true},
      {"2026-02-30T00:00:00.000Z", false}, {"2026-11-10T00:00:00.000+05:45", false},
  };
  for (const auto& [text, accepted] : cases) {
    Json document = demoDocument();
    document["snapshot"]["referenceDate"] = text;
    const std::string outcome = readOutcome(document);
    if (accepted) {
      EXPECT_EQ(outcome, "ok") << text;
      // An accepted date must be written back exactly as it was read, so the presence or absence
      // of the Z survives the round trip.
      EXPECT_EQ(DemoSnapshotCodec::toJson(*DemoSnapshotCodec::fromJson(document))["snapshot"]["referenceDate"], text);
    } else {
      EXPECT_EQ(outcome, "snapshot.referenceDate must be a canonical ISO date (1900..2200).") << text;
    }
  }
}

TEST(DemoSnapshotCodec, DecodeReportsSyntaxErrors) {
  try {
    DemoSnapshotCodec::decode(QStringLiteral("{"));
    // Reached only if decode returns normally; without it the test would pass when nothing is
    // thrown.
    FAIL() << "accepted";
  } catch (const InvalidDemoDataException& error) {
    // Only the prefix is compared, since the rest of the message describes the syntax error
    // itself.
    EXPECT_TRUE(error.message().startsWith("Invalid JSON: ")) << error.message().toStdString();
  }
}

TEST(DemoSnapshotCodec, EncodeRefusesAnInvalidSnapshot) {
  const SnapshotPtr demo = builtInDemoSnapshot();
  PersistentList<MedicineBatch> batches = demo->batches();
  // One unit more in b1 without a matching movement or opening balance breaks the stock sum.
  batches[0].quantity += 1;
  // The copy replaces the batches and keeps the rest. It can be built although its stock is wrong,
  // so the refusal has to come from encode.
  const SnapshotPtr broken = demo->copyWith({.batches = batches});
  try {
    DemoSnapshotCodec::encode(*broken);
    FAIL() << "encoded";
  } catch (const InvalidDemoDataException& error) {
    EXPECT_EQ(error.message(), "Stock does not reconcile for b1.");
  }
}
