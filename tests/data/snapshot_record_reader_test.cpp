/*
 * Checks that a snapshot built record by record from stored JSON texts equals the one
 * DemoSnapshotCodec reads from a whole document, and that both fail with the same words. Two
 * helpers take a document apart and feed it to a SnapshotRecordReader, one in a single sequence
 * and one through lanes; finish then yields the snapshot. Ledger lists go first, then the ledger
 * maps, then the document lists. Other tests give raw texts straight to checkStoredRecord and
 * addMapEntry.
 */
#include "data/snapshot_record_reader.h"

#include "core/codec/codec_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

using namespace carvelo;
using codec_testing::escapedTextsSnapshot;
using codec_testing::expectSameSnapshot;
using codec_testing::outcome;

namespace snapshot_record_reader_test {

// The order within and between these three arrays is the order of feeding, so moving a name can
// change which of two errors is met first.
constexpr const char* kLedgerLists[] = {"parties", "payments", "returns", "reversals"};
constexpr const char* kMaps[] = {"saleCustomers", "expenseLabels", "settings", "reminderStatuses", "commands"};
constexpr const char* kDocumentLists[] = {"suppliers",     "medicines",      "batches",        "sales",
                                          "receipts",      "purchases",      "expenses",       "saleLines",
                                          "purchaseLines", "stockMovements", "openingBalances"};

// Feeds the records of a document as the workspace stores them, in the
// order the reader expects.
SnapshotPtr readRecords(const Json& document) {
  const Json& snapshot = document.at("snapshot");
  const Json& ledger = snapshot.at("ledger");
  // A document passed here needs a reference date that parses; no case below edits it.
  SnapshotRecordReader reader(*DateTime::parseIso(QString::fromStdString(snapshot.at("referenceDate"))));
  for (const char* list : kLedgerLists) {
    // dump() turns each record back into text, because the reader takes stored JSON text, not
    // parsed values. Even a record that is a bare number, such as 5, gets this far and is left for
    // the reader to refuse.
    for (const Json& record : ledger.at(list)) reader.addRecord(list, record.dump());
  }
  for (const char* map : kMaps) {
    for (const auto& [key, value] : ledger.at(map).items()) reader.addMapEntry(map, key, value.get<std::string>());
  }
  for (const char* list : kDocumentLists) {
    for (const Json& record : snapshot.at(list)) reader.addRecord(list, record.dump());
  }
  return reader.finish();
}

// The same as a read of the workspace's rows feeds it: the maps and the
// two longest lists each in a lane of their own, each lane told its end
// once it has had its last record.
SnapshotPtr readRecordsInLanes(const Json& document) {
  const Json& snapshot = document.at("snapshot");
  const Json& ledger = snapshot.at("ledger");
  SnapshotRecordReader reader(*DateTime::parseIso(QString::fromStdString(snapshot.at("referenceDate"))));
  for (const char* list : kLedgerLists) {
    for (const Json& record : ledger.at(list)) reader.addRecord(list, record.dump());
  }
  // The ledger lists have all been added by now; the maps and the document lists follow after this
  // call.
  reader.startDocuments();
  constexpr int kMapLane = 5;
  for (const char* map : kMaps) {
    for (const auto& [key, value] : ledger.at(map).items()) {
      reader.addLaneMapEntry(kMapLane, map, key, value.get<std::string>());
    }
  }
  reader.endLane(kMapLane);
  for (const char* list : kDocumentLists) {
    const std::string_view name = list;
    // Sale lines go to lane 1, stock movements to lane 2 and the other lists to lane 0, which is
    // fed through addRecord with no lane number.
    const int lane = name == "saleLines" ? 1 : name == "stockMovements" ? 2 : 0;
    for (const Json& record : snapshot.at(list)) {
      if (lane == 0) {
        reader.addRecord(list, record.dump());
      } else {
        reader.addLaneRecord(lane, list, record.dump());
      }
    }
  }
  // The map lane has already ended, so after this loop each lane in use has been told its end
  // before finish is called.
  for (const int lane : {0, 1, 2}) reader.endLane(lane);
  return reader.finish();
}

TEST(SnapshotRecordReader, ReadsTheSnapshotOfTheDocument) {
  for (const SnapshotPtr& snapshot : {builtInDemoSnapshot(), escapedTextsSnapshot()}) {
    const Json document = DemoSnapshotCodec::toJson(*snapshot);
    const SnapshotPtr read = readRecords(document);
    expectSameSnapshot(*read, *DemoSnapshotCodec::fromJson(document));
    // Texts that name another record share its buffer.
    EXPECT_EQ(read->saleLines().first().batchId.constData(), read->batches().first().id.constData());
  }
}

TEST(SnapshotRecordReader, ReadsTheSameSnapshotThroughLanes) {
  for (const SnapshotPtr& snapshot : {builtInDemoSnapshot(), escapedTextsSnapshot()}) {
    const Json document = DemoSnapshotCodec::toJson(*snapshot);
    expectSameSnapshot(*readRecordsInLanes(document), *DemoSnapshotCodec::fromJson(document));
  }
}

// No message is spelled out here. Each case damages a fresh document, and the codec's own outcome
// is what the record reader has to match, both in kind and in wording.
TEST(SnapshotRecordReader, FailsAsTheDocumentReaderDoes) {
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
  };
  // A party that is valid by itself; two copies of it share the ID c1 and so break the rule on
  // unique ledger IDs.
  const Json party = {{"id", "c1"}, {"name", "A"}, {"kind", "customer"}, {"phone", ""}, {"address", ""}};
  const Case cases[] = {
      {"bad sale date", [](Json& s) { s["sales"][1]["date"] = "2026-02-30T00:00:00.000"; }},
      {"unknown member", [](Json& s) { s["medicines"][2]["colour"] = "red"; }},
      {"missing member", [](Json& s) { s["batches"][3].erase("quantity"); }},
      {"record not an object", [](Json& s) { s["expenses"][1] = 5; }},
      {"first bad list wins",
       [](Json& s) {
         // Both readers must pick the same one of two faults; in feeding order receipts come
         // before stockMovements.
         s["stockMovements"][0]["quantity"] = 1;
         s["receipts"][0]["saleId"] = "";
       }},
      {"unknown line status", [](Json& s) { s["purchaseLines"][0]["status"] = "done"; }},
      {"unreconciled stock", [](Json& s) { s["batches"][0]["quantity"] = 121; }},
      {"ledger party", [&](Json& s) { s["ledger"]["parties"] = {party}; }},
      {"ledger payment without a party",
       [](Json& s) {
         s["ledger"]["payments"] = {{{"id", "x"}}};
       }},
      {"ledger record not an object", [](Json& s) { s["ledger"]["returns"] = {5}; }},
      {"ledger ids twice",
       [&](Json& s) {
         s["ledger"]["parties"] = {party, party};
       }},
      {"ledger error before a document error",
       [&](Json& s) {
         // The ledger is fed before the sales, so its duplicate ID has to be reported although the
         // first sale is bad too.
         s["ledger"]["parties"] = {party, party};
         s["sales"][0]["id"] = "";
       }},
      {"ledger payment of zero",
       [](Json& s) {
         s["ledger"]["payments"] = {{{"id", "p"},
                                     {"partyId", nullptr},
                                     {"invoiceId", "s1"},
                                     {"amountMinor", 0},
                                     {"date", "2026-08-14"},
                                     {"kind", "customer"}}};
       }},
      {"settings",
       [](Json& s) {
         s["ledger"]["settings"] = {{"a", "b"}};
       }},
  };
  for (const Case& c : cases) {
    Json document = DemoSnapshotCodec::toJson(*builtInDemoSnapshot());
    c.edit(document["snapshot"]);
    const std::string expected = outcome([&] { DemoSnapshotCodec::fromJson(document); });
    EXPECT_EQ(outcome([&] { readRecords(document); }), expected) << c.name;
  }
}

TEST(SnapshotRecordReader, RefusesAReferenceDateOutOfRange) {
  // One day before the allowed range. The constructor accepts it; the refusal comes from finish.
  SnapshotRecordReader reader(DateTime::utc(1899, 12, 31));
  EXPECT_EQ(outcome([&] { reader.finish(); }),
            "invalid: snapshot.referenceDate must be a canonical ISO date (1900..2200).");
}

TEST(SnapshotRecordReader, StoredRecordsAreCheckedOneByOne) {
  const std::string sale =
      R"({"id":"s1","invoice":"INV-1","customer":"","date":"2026-08-14T00:00:00.000","totalMinor":10,)"
      R"("paidMinor":10,"discountMinor":0})";
  struct Case {
    const char* collection;
    // Raw text, since a parsed value could not keep the repeated id of one case or the broken JSON
    // of others.
    std::string json;
    // The record's index, which the message quotes for document lists: 12 gives
    // snapshot.sales[12]. Ledger messages leave it out.
    qsizetype position;
    std::string expected;
  };
  // Some edges: a missing invoice is reported before the bad date beside it; a repeated id
  // together with an empty invoice passes; 1.0 is refused as an integer although it is whole;
  // 18446744073709551615 is 2^64 - 1, too big for a signed 64-bit integer. The texts with 60000
  // brackets have to end at the depth limit of 64, whether or not the brackets are closed.
  const Case cases[] = {
      {"sales", sale, 12, "ok"},
      {"sales", R"({"id":"s1","date":"x"})", 12, "invalid: snapshot.sales[12].invoice is required."},
      {"sales",
       R"({"id":"s1","id":"s2","invoice":"","customer":"","date":"2026-08-14T00:00:00.000","totalMinor":1,"paidMinor":0})",
       0, "ok"},
      {"saleLines", R"({"id":""})", 3, "invalid: snapshot.saleLines[3].id has an invalid length."},
      {"stockMovements", "[]", 4, "invalid: snapshot.stockMovements[4] must be an object."},
      {"expenses", R"({"date":"2026-08-14T00:00:00.000","amountMinor":1.0})", 7,
       "invalid: snapshot.expenses[7].amountMinor must be an integer in 0..9007199254740991."},
      {"expenses", R"({"date":"2026-08-14T00:00:00.000","amountMinor":1,"x":2})", 1,
       "invalid: snapshot.expenses[1] contains unknown fields."},
      {"payments", R"({"id":"x"})", 0, "invalid: Invalid business ledger: Missing member partyId."},
      {"payments",
       R"({"id":"p","partyId":null,"invoiceId":"s1","amountMinor":0,"date":"2026-08-14","kind":"customer"})", 0,
       "invalid: Invalid business ledger: Invalid ledger amounts."},
      {"parties", "5", 0, "invalid: Invalid business ledger: parties must hold objects."},
      {"parties", R"({"id":"c","name":"A","kind":"friend","phone":"","address":""})", 0,
       "invalid: Invalid business ledger: kind must be a party kind."},
      {"sales", "{\"id\":", 0, "format: Stored record body is not valid JSON."},
      {"sales", std::string(60000, '[') + std::string(60000, ']'), 0, "format: JSON nests deeper than 64 levels."},
      {"payments", "{\"id\":" + std::string(60000, '['), 0, "format: JSON nests deeper than 64 levels."},
      {"purchaseLines",
       R"({"id":"l","invoiceId":"p","reference":"","date":"2026-08-14T00:00:00.000","medicineId":"m","batchId":"b",)"
       R"("quantity":1,"unitPriceMinor":1,"discountMinor":0,"status":"confirmed",)"
       R"("originalPrice":{"originalMinor":18446744073709551615,"currency":"NPR","rateVersion":1}})",
       0, "type: originalMinor must be an integer."},
      {"notes", "{}", 0, "error: Unknown record collection."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome([&] { checkStoredRecord(c.collection, c.json, c.position); }), c.expected)
        << c.collection << " " << c.json;
  }
}

TEST(SnapshotRecordReader, StoredLedgerTextsMustBeUtf8) {
  // The first text stops after two bytes of a three-byte character; the byte 0xFF occurs in no
  // valid UTF-8 text.
  for (const std::string_view text : {std::string_view("abc\xE2\x82"), std::string_view("\xFF")}) {
    SnapshotRecordReader reader(DateTime::wallClock(2026, 8, 14));
    EXPECT_EQ(outcome([&] { reader.addMapEntry("settings", "key", text); }),
              "format: Stored ledger text is not valid UTF-8.");
    // Keys are held to the same rule as values.
    EXPECT_EQ(outcome([&] { reader.addMapEntry("commands", text, "value"); }),
              "format: Stored ledger text is not valid UTF-8.");
  }
}

}  // namespace snapshot_record_reader_test
