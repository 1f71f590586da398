/*
 * Checks that snapshots survive being written as JSON and read back, and that bad documents and
 * bad snapshots are refused with exact messages. The early tests change a parsed Json tree and
 * pass it to fromJson. The later ones work on text and compare the direct reader and writer with a
 * slower path through the tree, which serves as the reference. Nearly all cases start from the
 * built-in demo snapshot and change one place in it, so they depend on its values, such as a first
 * sale total of 180000.
 */
#include "core/codec/demo_snapshot_codec.h"

#include "codec_fixture.h"
#include "core/codec/demo_data_exceptions.h"
#include "core/codec/snapshot_text_reader.h"
#include "core/support/errors.h"
#include "data/demo_repository.h"

#include <gtest/gtest.h>

#include <functional>

using namespace carvelo;

namespace demo_snapshot_codec_test {

// The outcome of reading a document: "ok", the refusal's message, or the
// kind of a failure that is not a refusal of the reader.
std::string readOutcome(const Json& document) {
  // Refusals by the reader are returned as the bare message, so the expected texts can be compared
  // whole. A FormatError gets a prefix, and a TypeError gives only its kind, because its wording
  // is not part of what these cases check.
  try {
    DemoSnapshotCodec::fromJson(document);
    return "ok";
  } catch (const InvalidDemoDataException& error) {
    return error.message().toStdString();
  } catch (const IncompatibleDemoDataException& error) {
    return error.what();
  } catch (const FormatError& error) {
    return "format: " + error.message().toStdString();
  } catch (const TypeError&) {
    return "type";
  }
}

// Each call builds a new tree, so a case can edit its document without affecting the next.
Json demoDocument() { return DemoSnapshotCodec::toJson(*builtInDemoSnapshot()); }

TEST(DemoSnapshotCodec, DemoDataRoundTripsByteForByte) {
  const std::string first = DemoSnapshotCodec::encodeUtf8(*builtInDemoSnapshot());
  const SnapshotPtr read = DemoSnapshotCodec::decodeUtf8(first);
  EXPECT_EQ(DemoSnapshotCodec::encodeUtf8(*read), first);
  // There is no Z at the end: the date is kept without a zone and is not turned into UTC.
  EXPECT_EQ(read->referenceDate().toIsoString(), "2026-11-10T00:00:00.000");
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // check that does not scan the text.
  EXPECT_EQ(first.rfind("{\"version\":2,\"snapshot\":{\"ledger\":", 0), 0u);
}

TEST(DemoSnapshotCodec, RecordMembersAreWrittenInOrder) {
  const Json document = demoDocument();
  // Names are collected in the order in which the object yields them. The expected lists are not
  // alphabetical, for example suppliers before medicines, so a Json type that sorts its keys would
  // fail here.
  const auto keys = [](const Json& object) {
    std::vector<std::string> names;
    for (const auto& [key, value] : object.items()) names.push_back(key);
    return names;
  };
  const Json& snapshot = document["snapshot"];
  EXPECT_EQ(keys(snapshot), (std::vector<std::string>{"ledger", "referenceDate", "suppliers", "medicines", "batches",
                                                      "sales", "receipts", "purchases", "expenses", "saleLines",
                                                      "purchaseLines", "stockMovements", "openingBalances"}));
  EXPECT_EQ(keys(snapshot["medicines"][0]),
            (std::vector<std::string>{"id", "name", "generic", "manufacturer", "category", "currentSellingPriceMinor",
                                      "mrpMinor", "lowStockThreshold", "supplierId", "notes"}));
  EXPECT_EQ(keys(snapshot["batches"][0]),
            (std::vector<std::string>{"id", "medicineName", "medicineId", "supplierId", "purchaseRateMinor",
                                      "batchNumber", "manufacturedAt", "expiresAt", "quantity", "lowStockThreshold"}));
  // The optional members of a sale are unset in this record and so are left out altogether, not
  // written as null.
  EXPECT_EQ(keys(snapshot["sales"][0]), (std::vector<std::string>{"id", "invoice", "customer", "date", "totalMinor",
                                                                  "paidMinor", "discountMinor"}));
  EXPECT_EQ(keys(snapshot["stockMovements"][0]),
            (std::vector<std::string>{"id", "date", "reference", "medicineId", "batchId", "kind", "quantity", "lineId",
                                      "unitPriceMinor", "status"}));
}

TEST(DemoSnapshotCodec, OptionalMembersKeepTheirForms) {
  // The fields left at their defaults are still written, as empty texts and zeros. The optional
  // ones are set here to show that they follow discountMinor in a fixed order.
  Sale sale;
  sale.id = "s1";
  sale.date = DateTime::utc(2026, 11, 10);
  sale.totalMinor = 100;
  sale.discountBasisPoints = 1250;
  sale.invoiceDetails = StringMap{{"clinic", "Care"}};
  // The number holds the fiscal year and the serial padded to six digits, so 2026/27 and 1 give
  // INV-2026/27-000001.
  sale.invoiceNumber = "INV-2026/27-000001";
  sale.invoiceSerial = 1;
  sale.fiscalYear = "2026/27";
  EXPECT_EQ(DemoSnapshotCodec::saleToJson(sale).dump(),
            R"({"id":"s1","invoice":"","customer":"","date":"2026-11-10T00:00:00.000Z","totalMinor":100,)"
            R"("paidMinor":0,"discountMinor":0,"discountBasisPoints":1250,"invoiceDetails":{"clinic":"Care"},)"
            R"("invoiceNumber":"INV-2026/27-000001","invoiceSerial":1,"fiscalYear":"2026/27"})");
  MedicineBatch batch;
  // The currency is written in capitals, and the reader accepts no other case: "npr" is refused
  // further down.
  batch.purchasePrice = MedicinePrice{100, MedicineCurrency::inr, 1};
  EXPECT_EQ(DemoSnapshotCodec::batchToJson(batch)["purchasePrice"].dump(),
            R"({"originalMinor":100,"currency":"INR","rateVersion":1})");
}

TEST(DemoSnapshotCodec, RefusalsNameTheirPlace) {
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    std::string expected;
  };
  // Limits are tested one step outside: a name of 201 characters, or 180001 paid on a total of
  // 180000, where the upper bound comes from the same record. A blank id fails as a length, so
  // spaces alone do not count as text. The version 2.0 is refused although its value is whole,
  // because the kind of number matters. A null mrpMinor is accepted while a missing one is not.
  const Case cases[] = {
      {"empty document", [](Json& d) { d = Json::object(); }, "document.version is required."},
      {"not an object", [](Json& d) { d = Json::array(); }, "document must be an object."},
      {"newer version", [](Json& d) { d["version"] = 3; }, "IncompatibleDemoDataException: unsupported version 3"},
      {"version as double", [](Json& d) { d["version"] = 2.0; },
       "document.version must be an integer in 0..9007199254740991."},
      {"third member", [](Json& d) { d["extra"] = 1; }, "document contains unknown fields."},
      {"missing ledger", [](Json& d) { d["snapshot"].erase("ledger"); }, "snapshot.ledger is required."},
      {"version 1 with ledger", [](Json& d) { d["version"] = 1; }, "snapshot contains unknown fields."},
      {"version 1 without ledger",
       [](Json& d) {
         // Version 1 is the form without a ledger. The case above keeps the ledger and is refused,
         // so both edits are needed for a valid document.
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
         // The writer puts out the discount even when it is zero, but the reader can do without it
         // on sales and sale lines.
         d["snapshot"]["sales"][0].erase("discountMinor");
         d["snapshot"]["saleLines"][0].erase("discountMinor");
       },
       "ok"},
      {"serial without number", [](Json& d) { d["snapshot"]["sales"][0]["invoiceSerial"] = 1; },
       "snapshot.sales[0] contains unknown fields."},
      {"bad issued number",
       [](Json& d) {
         // Serial 1 in 2026/27 would have to give a number ending in 000001, so 000002 contradicts
         // the other two members. With all three present the refusal is about their agreement, not
         // about unknown fields.
         d["snapshot"]["sales"][0]["invoiceNumber"] = "INV-2026/27-000002";
         d["snapshot"]["sales"][0]["invoiceSerial"] = 1;
         d["snapshot"]["sales"][0]["fiscalYear"] = "2026/27";
       },
       "Invalid issued invoice number."},
      {"details not an object", [](Json& d) { d["snapshot"]["sales"][0]["invoiceDetails"] = "x"; },
       "Invalid captured invoice details."},
      {"details with a number",
       [](Json& d) {
         // An object with a value of the wrong type fails as a TypeError, unlike the case above,
         // where the details are not an object at all.
         d["snapshot"]["sales"][0]["invoiceDetails"] = {{"clinic", 1}};
       },
       "type"},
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
         d["snapshot"]["medicines"][0]["sellingPrice"] = {
             {"originalMinor", 1}, {"currency", "npr"}, {"rateVersion", 1}};
       },
       "format: Invalid medicine currency."},
      {"bad ledger",
       [](Json& d) {
         // Failures within the ledger carry one common prefix and the ledger's own message, not a
         // path such as snapshot.ledger.payments[0].
         d["snapshot"]["ledger"]["payments"] = {{{"id", "x"}}};
       },
       "Invalid business ledger: Missing member partyId."},
  };
  for (const Case& c : cases) {
    Json document = demoDocument();
    c.edit(document);
    EXPECT_EQ(readOutcome(document), c.expected) << c.name;
  }
}

TEST(DemoSnapshotCodec, ReferenceDateMustBeCanonical) {
  // Canonical means three digits of milliseconds and either a Z or nothing after them. An offset
  // is refused even though it names a valid moment, and February 30 is refused instead of rolling
  // over into March. The last millisecond of 2200 is still inside the range.
  const std::pair<const char*, bool> cases[] = {
      {"2026-11-10T00:00:00.000", true},   {"2026-11-10T00:00:00.000Z", true},
      {"2026-11-10T00:00:00Z", false},     {"2026-11-10", false},
      {"1899-12-31T00:00:00.000Z", false}, {"2200-12-31T23:59:59.999Z", true},
      {"2026-02-30T00:00:00.000Z", false}, {"2026-11-10T00:00:00.000+05:45", false},
  };
  for (const auto& [text, accepted] : cases) {
    Json document = demoDocument();
    document["snapshot"]["referenceDate"] = text;
    const std::string outcome = readOutcome(document);
    if (accepted) {
      EXPECT_EQ(outcome, "ok") << text;
      // An accepted date must also be written back letter for letter, so the presence or absence
      // of the Z has to survive reading.
      EXPECT_EQ(DemoSnapshotCodec::toJson(*DemoSnapshotCodec::fromJson(document))["snapshot"]["referenceDate"], text);
    } else {
      EXPECT_EQ(outcome, "snapshot.referenceDate must be a canonical ISO date (1900..2200).") << text;
    }
  }
}

TEST(DemoSnapshotCodec, DecodeReportsSyntaxErrors) {
  try {
    DemoSnapshotCodec::decode(QStringLiteral("{"));
    // FAIL records the failure and returns from the test without throwing, so the handler below
    // sees only what decode threw.
    FAIL() << "accepted";
  } catch (const InvalidDemoDataException& error) {
    // Only the prefix is fixed; the rest is the parser's own wording.
    EXPECT_TRUE(error.message().startsWith("Invalid JSON: ")) << error.message().toStdString();
  }
}

TEST(DemoSnapshotCodec, EncodeRefusesAnInvalidSnapshot) {
  const SnapshotPtr demo = builtInDemoSnapshot();
  PersistentList<MedicineBatch> batches = demo->batches();
  // The stock movements still add up to the old quantity, so the batch is off by one and the
  // encoder must refuse it before it gives out any text.
  batches[0].quantity += 1;
  const SnapshotPtr broken = demo->copyWith({.batches = batches});
  try {
    DemoSnapshotCodec::encode(*broken);
    FAIL() << "encoded";
  } catch (const InvalidDemoDataException& error) {
    EXPECT_EQ(error.message(), "Stock does not reconcile for b1.");
  }
}

using codec_testing::escapedTextsSnapshot;
using codec_testing::expectSameSnapshot;
using codec_testing::outcome;

// The codec as it was before it wrote and read text directly: the tree path.
std::string treeEncode(const DashboardSnapshot& snapshot) {
  const Json document = DemoSnapshotCodec::toJson(snapshot);
  // The tree is read back only for the exceptions this may throw; the snapshot it returns is
  // dropped. That is how this path refuses an invalid snapshot.
  DemoSnapshotCodec::fromJson(document);
  return document.dump();
}

SnapshotPtr treeDecode(const std::string& text) {
  Json document;
  // Only the parser's FormatError is turned into a refusal. fromJson is called outside this block,
  // so a FormatError of its own, as for a bad currency, keeps its kind.
  try {
    document = parseJson(text);
  } catch (const FormatError& error) {
    throw InvalidDemoDataException(QStringLiteral("Invalid JSON: ") + error.message());
  }
  return DemoSnapshotCodec::fromJson(document);
}

// The text with the first `from` replaced.
std::string edited(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // A pattern that no longer occurs in the demo text fails the test here; otherwise the case would
  // run on unchanged text and prove nothing.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

void expectSameDecode(const std::string& text, const char* name) {
  // The outcomes are compared first, refusals included. Only if the text was accepted is it
  // decoded again on both paths to compare the data, since a refused text has no snapshot to look
  // at.
  const std::string fast = outcome([&] { DemoSnapshotCodec::decodeUtf8(text); });
  EXPECT_EQ(fast, outcome([&] { treeDecode(text); })) << name;
  if (fast == "ok") expectSameSnapshot(*DemoSnapshotCodec::decodeUtf8(text), *treeDecode(text));
}

TEST(DemoSnapshotCodec, TextIsTheTreeDumpAndReadsBackAsTheTree) {
  for (const SnapshotPtr& snapshot : {builtInDemoSnapshot(), escapedTextsSnapshot()}) {
    const std::string text = DemoSnapshotCodec::encodeUtf8(*snapshot);
    EXPECT_EQ(text, DemoSnapshotCodec::toJson(*snapshot).dump());
    EXPECT_EQ(DemoSnapshotCodec::encode(*snapshot), QString::fromStdString(text));
    // The usual text is read without falling back to the tree.
    EXPECT_NO_THROW(SnapshotTextReader().readDocument(text));
    // The result is compared with both the tree's reading and the snapshot that was written: the
    // first shows that the two paths agree, the second that nothing was lost on the way.
    const SnapshotPtr read = DemoSnapshotCodec::decodeUtf8(text);
    expectSameSnapshot(*read, *treeDecode(text));
    expectSameSnapshot(*read, *snapshot);
  }
  const std::string text = DemoSnapshotCodec::encodeUtf8(*escapedTextsSnapshot());
  EXPECT_NE(text.find(R"(quote \" backslash \\ slash / \b\f\n\r\t\u0000\u0001\u001f)"), std::string::npos);
  // The delete character is written as it is. The space after it also ends the hex escape, which
  // would otherwise run on into the letter e.
  EXPECT_NE(text.find("\x7f end"), std::string::npos);
  EXPECT_NE(text.find("emoji 😀 clef 𝄞"), std::string::npos);
}

TEST(DemoSnapshotCodec, EqualTextsShareOneBuffer) {
  const SnapshotPtr read = DemoSnapshotCodec::decodeUtf8(DemoSnapshotCodec::encodeUtf8(*builtInDemoSnapshot()));
  const SaleLine& line = read->saleLines().first();
  // Equal ids come first, because the pointer check below has meaning only if both records name
  // the same medicine.
  EXPECT_EQ(line.medicineId, read->medicines().first().id);
  // Equal addresses mean that reading stored the repeated id once. constData is used because it
  // does not detach a shared QString, as a non-const data call could.
  EXPECT_EQ(line.medicineId.constData(), read->medicines().first().id.constData());
  EXPECT_EQ(line.batchId.constData(), read->batches().first().id.constData());
}

TEST(DemoSnapshotCodec, RefusesDocumentsNestedTooDeep) {
  const std::string demo = DemoSnapshotCodec::encodeUtf8(*builtInDemoSnapshot());
  const std::pair<const char*, std::string> cases[] = {
      {"deep document", std::string(60000, '[') + std::string(60000, ']')},
      {"deep member", edited(demo, R"("notes":"")", R"("notes":)" + std::string(60000, '[') + std::string(60000, ']'))},
      {"one level past the limit",
       edited(demo, R"("settings":{})", R"("settings":)" + std::string(62, '[') + std::string(62, ']'))},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_EQ(outcome([&] { DemoSnapshotCodec::decodeUtf8(text); }),
              "invalid: Invalid JSON: JSON nests deeper than 64 levels.")
        << name;
  }
}

TEST(DemoSnapshotCodec, PriceAmountsPastTheSignedRangeAreRefusedNotWrapped) {
  const std::string demo = DemoSnapshotCodec::encodeUtf8(*builtInDemoSnapshot());
  // The first amount is the largest unsigned 64-bit number and the second is one above the largest
  // signed one. Converted to a signed type they would become -1 and the smallest negative value,
  // so they have to be refused before any conversion.
  for (const char* amount : {"18446744073709551615", "9223372036854775808"}) {
    const std::string text = edited(demo, R"("mrpMinor":5500,)",
                                    std::string(R"("mrpMinor":5500,"mrpPrice":{"originalMinor":)") + amount +
                                        R"(,"currency":"NPR","rateVersion":1},)");
    EXPECT_EQ(outcome([&] { DemoSnapshotCodec::decodeUtf8(text); }), "type: originalMinor must be an integer.")
        << amount;
  }
}

TEST(DemoSnapshotCodec, FastReadGivesTheTreeOutcomeForEveryText) {
  const std::string demo = DemoSnapshotCodec::encodeUtf8(*builtInDemoSnapshot());
  const std::string party = R"({"id":"c1","name":"A","kind":"customer","phone":"","address":""})";
  const std::string payment =
      R"({"id":"pay1","partyId":null,"invoiceId":"s1","amountMinor":5,"date":"2026-08-14T00:00:00.000Z","kind":"customer"})";
  // The helpers put a record between the brackets of a list that is empty in the demo text. If the
  // demo gained parties or payments, the pattern would be missing and edited would report it.
  const auto withParty = [&](const std::string& record) {
    return edited(demo, R"("parties":[])", "\"parties\":[" + record + "]");
  };
  const auto withPayment = [&](const std::string& record) {
    return edited(demo, R"("payments":[])", "\"payments\":[" + record + "]");
  };
  // The patterns include the comma, so 120 cannot match the start of a longer number, and a
  // replacement has to bring its own comma.
  const std::string batch = R"("quantity":120,)";
  const std::string sale = R"("totalMinor":180000,)";
  const std::string name = R"("Kesha Lorvin")";
  // No expected outcome is listed, because the tree path supplies it. Several texts target
  // shortcuts in a direct reader: nineteen digits can still fit a signed 64-bit integer, a
  // repeated member needs a rule for which value counts, and an escaped member name has to match
  // the plain one. Structural edits keep the brackets balanced where the JSON itself should stay
  // valid, as with the extra member x that takes over the old supplier list.
  const std::pair<const char*, std::string> cases[] = {
      {"unknown member", edited(demo, R"("notes":"")", R"("notes":"","colour":"red")")},
      {"missing member", edited(demo, R"("generic":"Acetaminophen",)", "")},
      {"missing optional discount", edited(demo, R"(,"discountMinor":0})", "}")},
      {"text for a number", edited(demo, batch, R"("quantity":"120",)")},
      {"null for a number", edited(demo, batch, R"("quantity":null,)")},
      {"1.0 for 1", edited(demo, batch, R"("quantity":120.0,)")},
      {"exponent", edited(demo, batch, R"("quantity":1.2e2,)")},
      {"above the range", edited(demo, batch, R"("quantity":1000001,)")},
      {"below the range", edited(demo, batch, R"("quantity":-1,)")},
      {"minus zero", edited(demo, batch, R"("quantity":-0,)")},
      {"leading zero", edited(demo, batch, R"("quantity":0120,)")},
      {"huge integer", edited(demo, sale, R"("totalMinor":99999999999999999999,)")},
      {"nineteen digits", edited(demo, sale, R"("totalMinor":1800000000000000000,)")},
      {"past int64", edited(demo, sale, R"("totalMinor":-9223372036854775809,)")},
      {"paid above total", edited(demo, sale, R"("totalMinor":100,)")},
      {"repeated member, last value fits", edited(demo, batch, R"("quantity":7,"quantity":120,)")},
      {"repeated member, last value refused", edited(demo, batch, R"("quantity":120,"quantity":-5,)")},
      {"repeated list", edited(demo, R"("expenses":[)", R"("expenses":[],"expenses":[)")},
      {"escaped member name", edited(demo, R"("notes":"")", R"("not\u0065s":"")")},
      {"escaped text", edited(demo, name, R"("Kesha\u0020Lorvin\/\u00e9")")},
      {"upper-case hex escape", edited(demo, name, R"("Kesha \u00C9")")},
      {"surrogate pair escape", edited(demo, name, R"("Kesha \ud83d\ude00")")},
      {"lone high surrogate", edited(demo, name, R"("Kesha \ud83d")")},
      {"lone low surrogate", edited(demo, name, R"("Kesha \ude00")")},
      {"unknown escape", edited(demo, name, R"("Kesha \x41")")},
      {"raw control character", edited(demo, name, "\"Kesha\x01Lorvin\"")},
      {"bad UTF-8 byte", edited(demo, name, "\"Kesha \xff Lorvin\"")},
      {"overlong UTF-8", edited(demo, name, "\"Kesha \xc0\xaf\"")},
      {"UTF-8 surrogate", edited(demo, name, "\"Kesha \xed\xa0\x80\"")},
      {"cut UTF-8", edited(demo, name, "\"Kesha \xe0\xa4\"")},
      {"four-byte UTF-8", edited(demo, name, "\"Kesha \xf0\x9f\x98\x80\"")},
      {"deep nesting", edited(demo, R"("notes":"")", "\"notes\":" + std::string(70, '[') + std::string(70, ']'))},
      {"deeper nesting", edited(demo, R"("notes":"")", "\"notes\":" + std::string(300, '[') + std::string(300, ']'))},
      {"truncated", demo.substr(0, demo.size() / 2)},
      {"trailing garbage", demo + "x"},
      {"trailing white space", demo + " \n\t\r"},
      {"second value", demo + "{}"},
      {"byte order mark", "\xEF\xBB\xBF" + demo},
      {"empty", ""},
      {"null", "null"},
      {"array", "[]"},
      {"version 1", edited(demo, R"({"version":2)", R"({"version":1)")},
      {"version 3", edited(demo, R"({"version":2)", R"({"version":3)")},
      {"version as text", edited(demo, R"({"version":2)", R"({"version":"2")")},
      {"impossible date", edited(demo, "2026-08-14T00:00:00.000", "2026-02-30T00:00:00.000")},
      {"date with microseconds", edited(demo, "2026-08-14T00:00:00.000", "2026-08-14T00:00:00.000001")},
      {"date with zero microseconds", edited(demo, "2026-08-14T00:00:00.000", "2026-08-14T00:00:00.000000")},
      {"UTC date", edited(demo, "2026-08-14T00:00:00.000", "2026-08-14T00:00:00.000Z")},
      {"short date", edited(demo, "2026-08-14T00:00:00.000", "2026-08-14")},
      {"year 1899", edited(demo, "2026-08-14T00:00:00.000", "1899-08-14T00:00:00.000")},
      {"unknown status", edited(demo, R"("status":"confirmed")", R"("status":"done")")},
      {"blank id", edited(demo, R"("id":"s1")", R"("id":"  ")")},
      {"record not an object", edited(demo, R"("expenses":[)", R"("expenses":[5,)")},
      {"list not an array", edited(demo, R"("suppliers":[)", R"("suppliers":{"a":1},"x":[)")},
      {"issued number",
       edited(demo, sale,
              R"("totalMinor":180000,"invoiceNumber":"INV-2026/27-000001","invoiceSerial":1,"fiscalYear":"2026/27",)")},
      {"serial without number", edited(demo, sale, R"("totalMinor":180000,"invoiceSerial":1,)")},
      {"price", edited(demo, R"("mrpMinor":5500,)",
                       R"("mrpMinor":5500,"mrpPrice":{"originalMinor":5500,"currency":"NPR","rateVersion":1},)")},
      {"price lowercase currency",
       edited(demo, R"("mrpMinor":5500,)",
              R"("mrpMinor":5500,"mrpPrice":{"originalMinor":5500,"currency":"npr","rateVersion":1},)")},
      {"price past int64",
       edited(
           demo, R"("mrpMinor":5500,)",
           R"("mrpMinor":5500,"mrpPrice":{"originalMinor":18446744073709551615,"currency":"NPR","rateVersion":1},)")},
      {"price with a fourth member",
       edited(demo, R"("mrpMinor":5500,)",
              R"("mrpMinor":5500,"mrpPrice":{"originalMinor":1,"currency":"NPR","rateVersion":1,"x":1},)")},
      {"invoice details",
       edited(demo, sale, R"("totalMinor":180000,"invoiceDetails":{"clinic":"Care","clinic":"Cure","pan":"1"},)")},
      {"invoice details with a number", edited(demo, sale, R"("totalMinor":180000,"invoiceDetails":{"clinic":1},)")},
      {"ledger party", withParty(party)},
      {"ledger party with an extra member",
       withParty(R"({"id":"c1","name":"A","kind":"customer","phone":"","address":"","x":1})")},
      {"ledger party without a kind", withParty(R"({"id":"c1","name":"A","phone":"","address":""})")},
      {"ledger parties with one id", withParty(party + "," + party)},
      {"ledger payment", withPayment(payment)},
      {"ledger payment of zero", withPayment(edited(payment, R"("amountMinor":5)", R"("amountMinor":0)"))},
      {"ledger payment with an offset date", withPayment(edited(payment, "00.000Z", "00+05:45"))},
      {"ledger map", edited(demo, R"("settings":{})", R"("settings":{"a":"b","a":"c"})")},
      {"ledger map with a number", edited(demo, R"("settings":{})", R"("settings":{"a":1})")},
  };
  // The name goes along so that a failure tells which text the two readers disagree on.
  for (const auto& [caseName, text] : cases) expectSameDecode(text, caseName);
}

TEST(DemoSnapshotCodec, EncodeRefusesWhatTheTreeRefuses) {
  // edit gets the demo snapshot and returns a changed one. The cases hold no expected message,
  // since each outcome is checked against treeEncode.
  struct Case {
    const char* name;
    std::function<SnapshotPtr(const DashboardSnapshot&)> edit;
  };
  // The change is made to the first record of a local list, which then replaces the list in a new
  // snapshot, so all cases can start from the same demo. The cases capture this helper by
  // reference and must not outlive it.
  const auto medicines = [](const DashboardSnapshot& s, const std::function<void(Medicine&)>& change) {
    PersistentList<Medicine> list = s.medicines();
    change(list[0]);
    return s.copyWith({.medicines = list});
  };
  const auto sales = [](const DashboardSnapshot& s, const std::function<void(Sale&)>& change) {
    PersistentList<Sale> list = s.sales();
    change(list[0]);
    return s.copyWith({.sales = list});
  };
  const Case cases[] = {
      {"blank id", [&](const DashboardSnapshot& s) { return medicines(s, [](Medicine& m) { m.id = " "; }); }},
      {"long name",
       [&](const DashboardSnapshot& s) { return medicines(s, [](Medicine& m) { m.name = QString(201, 'x'); }); }},
      {"lone surrogate",
       [&](const DashboardSnapshot& s) {
         // Half of a surrogate pair is allowed in a QString but has no valid UTF-8 form, so both
         // paths have to deal with it in the same way.
         return medicines(s, [](Medicine& m) { m.notes = QStringLiteral("a") + QChar(0xD800); });
       }},
      {"details keys alike in UTF-8",
       [&](const DashboardSnapshot& s) {
         return sales(s, [](Sale& sale) {
           // The keys differ in UTF-16, but each ends in a lone surrogate, and converting to UTF-8
           // puts the same substitute in both places. Two map entries thus meet under one JSON
           // key, and both paths must give the same result.
           sale.invoiceDetails = StringMap{{QStringLiteral("k") + QChar(0xD800), QStringLiteral("1")},
                                           {QStringLiteral("k") + QChar(0xDBFF), QStringLiteral("2")}};
         });
       }},
      {"paid above total",
       [&](const DashboardSnapshot& s) { return sales(s, [](Sale& sale) { sale.paidMinor = sale.totalMinor + 1; }); }},
      {"half an issued number",
       [&](const DashboardSnapshot& s) { return sales(s, [](Sale& sale) { sale.invoiceNumber = "INV-1"; }); }},
      {"basis points",
       [&](const DashboardSnapshot& s) { return sales(s, [](Sale& sale) { sale.discountBasisPoints = 10001; }); }},
      {"year 1800",
       [&](const DashboardSnapshot& s) { return sales(s, [](Sale& sale) { sale.date = DateTime::utc(1800, 1, 1); }); }},
      {"unreconciled stock",
       [](const DashboardSnapshot& s) {
         PersistentList<MedicineBatch> batches = s.batches();
         batches[0].quantity += 1;
         return s.copyWith({.batches = batches});
       }},
      {"wrong movement sign",
       [](const DashboardSnapshot& s) {
         PersistentList<StockMovement> movements = s.stockMovements();
         // The first movement is a sale, which must be negative, so a quantity of 1 has the wrong
         // sign.
         movements[0].quantity = 1;
         return s.copyWith({.stockMovements = movements});
       }},
      {"ledger payment of zero",
       [](const DashboardSnapshot& s) {
         LedgerData ledger;
         ledger.payments.append(
             LedgerPayment{"pay", "s1", std::nullopt, 0, DateTime::utc(2026, 8, 14), PartyKind::customer});
         return s.copyWith({.ledger = BusinessLedger(ledger)});
       }},
      {"ledger year 20000",
       [](const DashboardSnapshot& s) {
         LedgerData ledger;
         // This many microseconds is about 19000 years, so the year needs five digits and does not
         // fit a date form with four.
         ledger.reversals.append(
             ExpenseReversal{"r", "", 0, 1, DateTime::fromFieldMicros(600000000000000000LL, DateTimeKind::utc)});
         return s.copyWith({.ledger = BusinessLedger(ledger)});
       }},
  };
  const SnapshotPtr demo = builtInDemoSnapshot();
  for (const Case& c : cases) {
    const SnapshotPtr snapshot = c.edit(*demo);
    // Both texts stay empty if their call throws, so the comparison at the end of the loop holds
    // for refusals too and compares the written bytes when both succeed.
    std::string fast;
    std::string tree;
    EXPECT_EQ(outcome([&] { fast = DemoSnapshotCodec::encodeUtf8(*snapshot); }),
              outcome([&] { tree = treeEncode(*snapshot); }))
        << c.name;
    EXPECT_EQ(fast, tree) << c.name;
  }
}

}  // namespace demo_snapshot_codec_test
