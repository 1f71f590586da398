/*
 * Checks how SnapshotMapper names, compares, stores and reads back the records of a shop snapshot.
 * The first tests stay in memory: shop() builds a state, sellFour() or another command derives the
 * next one, and changedRecordEffects or stableNewIds is asked what differs between the two. The
 * SnapshotMapperDatabase tests write such a snapshot to a database file in a temporary directory
 * and read it again, often after changing rows by SQL. Expected identifiers such as "u1" depend on
 * the order in which stableNewIds calls the Counter, so a change to that order shows up as
 * failures in many of these tests.
 */
#include "data/local/snapshot_mapper.h"

#include "core/codec/demo_data_exceptions.h"
#include "core/codec/stored_record_lists.h"
#include "core/engine/ledger_engine.h"
#include "core/engine/medicine_commands.h"
#include "core/engine/mock_business_engine.h"
#include "core/engine/trade_fixture.h"
#include "core/support/errors.h"
#include "data/local/local_database.h"
#include "data/snapshot_record_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

using namespace carvelo;
using carvelo::testing::day;

namespace snapshot_mapper_test {

// Fresh identifiers "u1", "u2", ... in the order they are asked for.
struct Counter {
  // The last number handed out. A test may set it before use: with 100 here the next identifier is
  // "u101".
  int calls = 0;
  // The returned function keeps a pointer to this Counter and counts in it, so the Counter must
  // outlive the function and must not be moved while the function is in use.
  std::function<QString()> ids() {
    return [this] { return QStringLiteral("u%1").arg(++calls); };
  }
};

// One medicine in two batches and a registered customer.
SnapshotPtr shop() {
  carvelo::testing::TradeWorld world;
  world.medicine("m1", "Paracetamol");
  // Three units here and five in b2 make a sale of four need both batches: it takes 3 from b1,
  // leaving 0, and 1 from b2, leaving 4. Many expected lists below follow from these two
  // quantities.
  world.batch("b1", "m1", 3, day(2027, 1, 1));
  world.batch("b2", "m1", 5, day(2027, 6, 1));
  // Each batch holds its own medicine name and threshold beside the medicine's id, so both are
  // filled in before build() makes the snapshot.
  for (qsizetype i = 0; i < world.data.batches.size(); ++i) {
    MedicineBatch& batch = world.data.batches[i];
    batch.medicineName = "Paracetamol";
    batch.lowStockThreshold = 5;
  }
  world.supplier("s1");
  world.customer("c1", "Asha");
  return world.build();
}

// Four units over both batches: one sale, two lines, two movements.
SnapshotPtr sellFour(const SnapshotPtr& snapshot) {
  // The command is the same on every call. Applied again to its own result it creates no record
  // that needs an identifier, which the replay in NothingCreatedReturnsTheSameSnapshot relies on.
  const CreateSaleCommand sale{"k1", "INV-1", "Asha",       QStringLiteral("c1"), {{"m1", 4, 100}},
                               100,  0,       std::nullopt, std::nullopt};
  return MockBusinessEngine(snapshot).confirmSale(sale);
}

using Effect = std::pair<std::string, std::string>;

// Keeps the order of the effects and drops their contents, so one comparison covers which records
// are listed, how often and in what order. Tests that care about a record's contents look at the
// effect itself.
std::vector<Effect> effectIds(const Json& effects) {
  std::vector<Effect> ids;
  for (const Json& effect : effects) ids.emplace_back(effect["collection"], effect["recordId"]);
  return ids;
}

TEST(SnapshotMapper, RecordIdIsTheIdOrTheTablePosition) {
  // A record with an id of its own ignores its position, as "s1" at position 3 shows. The others
  // are named by a prefix and their position, even when they refer to another record: a receipt of
  // sale s1 at position 2 is "receipt:2". The prefix need not match the collection, as
  // "opening_stock" shows.
  const struct {
    const char* collection;
    Json record;
    qsizetype position;
    const char* expected;
  } cases[] = {
      {"sales", Json{{"id", "s1"}}, 3, "s1"},
      {"payments", Json{{"id", "p1"}}, 0, "p1"},
      {"receipts", Json{{"saleId", "s1"}}, 2, "receipt:2"},
      {"expenses", Json::object(), 0, "expense:0"},
      {"openingBalances", Json{{"batchId", "b1"}}, 7, "opening_stock:7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SnapshotMapper::recordId(c.collection, c.record, c.position), c.expected) << c.collection;
  }
  // A table name, a singular form and a ledger map are all refused. "saleCustomers" does appear as
  // a collection among the effects below, but its entries are known by their map key and not
  // through recordId.
  for (const char* unknown : {"stock", "saleCustomers", "sale"}) {
    try {
      SnapshotMapper::recordId(unknown, Json{{"id", "x"}}, 0);
      // Reached only if the call above returned. Without it a missing exception would let the test
      // pass, and the same guard stands in the other tests that expect a refusal.
      ADD_FAILURE() << unknown;
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), "Unknown record collection.");
    }
  }
}

TEST(SnapshotMapper, ChangedRecordsListCreatedAndChangedRecordsInCollectionOrder) {
  const SnapshotPtr before = shop();
  const SnapshotPtr after = sellFour(before);
  const QString sale = after->sales().first().id;
  const std::string s = sale.toStdString();

  const Json effects = changedRecordEffects(*before, *after);
  // Both batches come first because the sale changed their quantities; the records it created
  // follow, and the ledger maps come last. The medicine, the parties and the opening balances are
  // unchanged and so are not listed.
  EXPECT_EQ(effectIds(effects), (std::vector<Effect>{{"batches", "b1"},
                                                     {"batches", "b2"},
                                                     {"sales", s},
                                                     {"saleLines", s + "/line-1"},
                                                     {"saleLines", s + "/line-2"},
                                                     {"receipts", "receipt:0"},
                                                     {"stockMovements", s + "/line-1/movement"},
                                                     {"stockMovements", s + "/line-2/movement"},
                                                     {"saleCustomers", s},
                                                     {"commands", "sale-cash:" + s}}));
  // An effect of a list carries the whole new record under "record", here b1 after 3 - 3 = 0. An
  // effect of a ledger map carries only the new entry under "value", as the one at index 8 does.
  EXPECT_EQ(effects[0]["record"]["quantity"], 0);
  EXPECT_EQ(effects[8], (Json{{"collection", "saleCustomers"}, {"recordId", s}, {"value", "c1"}}));
  EXPECT_FALSE(effects[0].contains("value"));

  EXPECT_TRUE(changedRecordEffects(*after, *after).empty());
  // Removed records give no effect.
  EXPECT_EQ(effectIds(changedRecordEffects(*after, *before)),
            (std::vector<Effect>{{"batches", "b1"}, {"batches", "b2"}}));
}

TEST(SnapshotMapper, RecordsKnownByPositionChangeWhenTheyMove) {
  const SnapshotPtr base = shop();
  const Expense rent{day(2026, 11, 1), 500};
  const Expense power{day(2026, 11, 2), 700};
  // Position 0 changes from rent to power and position 1 is new, so both are listed although rent
  // itself is the same. Putting a record in front of a list known by position therefore touches
  // every record behind it whose neighbour differs.
  const SnapshotPtr before = base->copyWith({.expenses = QList<Expense>{rent}});
  const SnapshotPtr after = base->copyWith({.expenses = QList<Expense>{power, rent}});
  EXPECT_EQ(effectIds(changedRecordEffects(*before, *after)),
            (std::vector<Effect>{{"expenses", "expense:0"}, {"expenses", "expense:1"}}));
}

TEST(SnapshotMapper, NewSaleGetsRandomIdsAndEveryReferenceFollows) {
  const SnapshotPtr before = shop();
  const SnapshotPtr after = sellFour(before);
  const QString oldSale = after->sales().first().id;
  Counter counter;
  const SnapshotPtr stored = SnapshotMapper::stableNewIds(*before, after, counter.ids());

  // One identifier for the sale, two for its lines and two for its movements, asked for in that
  // order. The receipt, the customer entry and the command entry have no identifier of their own
  // and only follow the sale's.
  EXPECT_EQ(counter.calls, 5);
  ASSERT_EQ(stored->sales().size(), 1);
  EXPECT_EQ(stored->sales()[0].id, "u1");
  ASSERT_EQ(stored->saleLines().size(), 2);
  EXPECT_EQ(stored->saleLines()[0].id, "u2");
  EXPECT_EQ(stored->saleLines()[1].id, "u3");
  for (const SaleLine& line : stored->saleLines()) EXPECT_EQ(line.invoiceId, "u1");
  EXPECT_EQ(stored->saleLines()[0].batchId, "b1");
  EXPECT_EQ(stored->saleLines()[1].batchId, "b2");
  ASSERT_EQ(stored->stockMovements().size(), 2);
  EXPECT_EQ(stored->stockMovements()[0].id, "u4");
  EXPECT_EQ(stored->stockMovements()[0].lineId, QStringLiteral("u2"));
  EXPECT_EQ(stored->stockMovements()[1].id, "u5");
  EXPECT_EQ(stored->stockMovements()[1].lineId, QStringLiteral("u3"));
  EXPECT_EQ(stored->stockMovements()[1].batchId, "b2");
  EXPECT_EQ(stored->receipts()[0].saleId, "u1");
  EXPECT_EQ(stored->ledger().saleCustomers(), (StringMap{{"u1", "c1"}}));
  // The command's key contains the sale id, so the entry has to move to the new key with its value
  // unchanged. A copy left under the old key would name a sale that no longer exists in the
  // snapshot.
  EXPECT_EQ(stored->ledger().commands().value("sale-cash:u1"),
            after->ledger().commands().value("sale-cash:" + oldSale));
  EXPECT_FALSE(stored->ledger().commands().contains("sale-cash:" + oldSale));
  EXPECT_EQ(stored->batches(), after->batches());
  EXPECT_EQ(stored->referenceDate(), after->referenceDate());
}

TEST(SnapshotMapper, RegisteredMedicineAndItsBatchGetPrefixedIds) {
  const SnapshotPtr before = shop();
  RegisterMedicineCommand command;
  // The engine gives the new medicine and batch ids of its own first; stableNewIds then replaces
  // them and keeps the kind as a prefix. The batch's medicineId and the opening balance's batchId
  // must change with them, while m1, present before, keeps its id.
  command.medicine.name = "Cetirizine";
  command.medicine.mrpMinor = 200;
  command.medicine.currentSellingPriceMinor = 150;
  command.medicine.lowStockThreshold = 5;
  command.batch.batchNumber = "C-1";
  command.batch.manufacturedAt = day(2026, 1, 1);
  command.batch.expiresAt = day(2028, 1, 1);
  command.batch.initialQuantity = 10;
  command.batch.purchaseRateMinor = 100;
  const SnapshotPtr after = registerMedicine(*before, command);

  Counter counter;
  const SnapshotPtr stored = SnapshotMapper::stableNewIds(*before, after, counter.ids());
  EXPECT_EQ(stored->medicines().last().id, "medicine:u1");
  EXPECT_EQ(stored->batches().last().id, "batch:u2");
  EXPECT_EQ(stored->batches().last().medicineId, QStringLiteral("medicine:u1"));
  EXPECT_EQ(stored->openingBalances().last().batchId, "batch:u2");
  EXPECT_EQ(stored->medicines().first().id, "m1");
}

TEST(SnapshotMapper, NothingCreatedReturnsTheSameSnapshot) {
  const SnapshotPtr before = sellFour(shop());
  const SnapshotPtr replay = sellFour(before);
  Counter counter;
  EXPECT_EQ(SnapshotMapper::stableNewIds(*before, replay, counter.ids()), replay);
  // An expense is new here but is known by its position, so it asks for no identifier and the
  // snapshot comes back as it was given.
  const SnapshotPtr paidUp = before->copyWith({.expenses = QList<Expense>{Expense{day(2026, 11, 1), 5}}});
  EXPECT_EQ(SnapshotMapper::stableNewIds(*before, paidUp, counter.ids()), paidUp);
  EXPECT_EQ(counter.calls, 0);
}

TEST(SnapshotMapper, PaymentOfAnExistingSaleKeepsTheSaleId) {
  Counter first;
  const SnapshotPtr before = SnapshotMapper::stableNewIds(*shop(), sellFour(shop()), first.ids());
  const SnapshotPtr after =
      LedgerEngine(before).execute(RecordPayment{"pay-1", QStringLiteral("c1"), std::nullopt, PartyKind::customer, 50});

  Counter counter;
  // Starting at 100 keeps new identifiers apart from u1 to u5, which the sale already took. Only
  // the payment is new, so the count ends at 101, and "u1" in the checks below can only be the
  // sale's earlier id.
  counter.calls = 100;
  const SnapshotPtr stored = SnapshotMapper::stableNewIds(*before, after, counter.ids());
  EXPECT_EQ(counter.calls, 101);
  ASSERT_EQ(stored->ledger().payments().size(), 1);
  EXPECT_EQ(stored->ledger().payments()[0].id, "u101");
  EXPECT_EQ(stored->ledger().payments()[0].invoiceId, "u1");
  EXPECT_EQ(stored->sales()[0].id, "u1");
  EXPECT_EQ(stored->receipts().last().saleId, "u1");
}

// Gives each test a directory of its own, removed with the fixture. Calling open() again in one
// test reopens the same file, which is how a test reads what an earlier connection stored.
class SnapshotMapperDatabase : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  LocalDatabase open() { return LocalDatabase::open(dir.filePath("workspace.sqlite")); }

  // A sale stored under its database identifiers.
  static SnapshotPtr soldShop() {
    Counter counter;
    // shop() runs twice and gives two separate but equal snapshots, so what counts as new is
    // decided by the records and not by shared objects. The result holds sale u1, lines u2 and u3,
    // and movements u4 and u5.
    return SnapshotMapper::stableNewIds(*shop(), sellFour(shop()), counter.ids());
  }

  // SQLite counts the changed rows from the opening of the connection, so only the difference
  // between two calls on the same open database means anything.
  static std::int64_t totalChanges(LocalDatabase& database) {
    return sqlite3_total_changes64(database.connection().handle());
  }

  QTemporaryDir dir;
};

TEST_F(SnapshotMapperDatabase, EmptyDatabaseReadsAsAnEmptySnapshotOfTheDay) {
  LocalDatabase database = open();
  // The reference date is the day the caller passes in, even when there is nothing stored to read.
  const SnapshotPtr read = SnapshotMapper(database).read(day(2026, 12, 24));
  EXPECT_EQ(read->referenceDate(), day(2026, 12, 24));
  EXPECT_TRUE(read->medicines().isEmpty());
  EXPECT_TRUE(read->batches().isEmpty());
  EXPECT_TRUE(read->ledger().parties().isEmpty());
  EXPECT_TRUE(read->ledger().commands().isEmpty());
}

TEST_F(SnapshotMapperDatabase, WrittenSnapshotReadsBackRecordForRecord) {
  const SnapshotPtr stored = soldShop();
  {
    // This block closes the first database before the next one opens, so the read depends on what
    // reached the file.
    LocalDatabase database = open();
    SnapshotMapper(database).write(*stored);
  }
  LocalDatabase database = open();
  const SnapshotPtr read = SnapshotMapper(database).read(day(2026, 11, 11));
  EXPECT_EQ(read->referenceDate(), day(2026, 11, 11));
  // The comparison runs both ways because a removed record gives no effect: the first direction
  // finds extra or changed records, the second finds lost ones.
  EXPECT_TRUE(changedRecordEffects(*stored, *read).empty());
  EXPECT_TRUE(changedRecordEffects(*read, *stored).empty());
  EXPECT_EQ(read->saleLines(), stored->saleLines());
  EXPECT_EQ(read->ledger().parties(), stored->ledger().parties());
}

// A signed-in replica (one with a bootstrap state) holds what the service's journal brought, in its order; a
// plain workspace's lists make no such claim.
TEST_F(SnapshotMapperDatabase, OnlyASignedInReplicaReadsInJournalOrder) {
  LocalDatabase database = open();
  SnapshotMapper(database).write(*soldShop());
  EXPECT_FALSE(SnapshotMapper(database).read(day(2026, 11, 11))->inJournalOrder());
  database.connection().exec("INSERT INTO bootstrap_state(id,status) VALUES(1,'ready')");
  const SnapshotPtr replica = SnapshotMapper(database).read(day(2026, 11, 11));
  EXPECT_TRUE(replica->inJournalOrder());
  // The mark has to survive snapshots derived from the one that was read, both for another day and
  // through a copy with no changes.
  EXPECT_TRUE(replica->onDay(day(2026, 11, 12))->inJournalOrder());
  EXPECT_TRUE(replica->copyWith({})->inJournalOrder());
}

TEST_F(SnapshotMapperDatabase, SecondWriteOfTheSameSnapshotOnlyResetsLedgerMapRowsAndTheRevision) {
  const SnapshotPtr stored = soldShop();
  LocalDatabase database = open();
  const SnapshotMapper mapper(database);
  mapper.write(*stored);
  // Taken after the first write, so the inserts of that write stay out of the difference.
  const std::int64_t afterFirst = totalChanges(database);
  mapper.write(*stored);
  const BusinessLedger& ledger = stored->ledger();
  // Each entry of these two maps is written again even when it is equal, and one more row is the
  // revision. Rows of records that did not change add nothing, so a mapper that rewrote them would
  // exceed this sum.
  const std::int64_t mapEntries = ledger.saleCustomers().size() + ledger.commands().size();
  EXPECT_EQ(totalChanges(database) - afterFirst, mapEntries + 1);
}

TEST_F(SnapshotMapperDatabase, NothingIsDeletedWhenASnapshotLacksRecords) {
  LocalDatabase database = open();
  const SnapshotMapper mapper(database);
  const SnapshotPtr base = shop();
  mapper.write(*base->copyWith({.expenses = QList<Expense>{Expense{day(2026, 11, 1), 500}}}));
  // The second snapshot has no expense, yet the row from the first stays. A write adds and
  // updates, so leaving a record out of a snapshot is no way to remove it.
  mapper.write(*base);
  EXPECT_EQ(mapper.read(day(2026, 11, 10))->expenses().size(), 1);
}

TEST_F(SnapshotMapperDatabase, PartyIdKeepsItsFirstLedgerKind) {
  LocalDatabase database = open();
  const SnapshotMapper mapper(database);
  // Stores s1 as a supplier. The snapshot built next holds the same id as a customer, and the
  // write must refuse it instead of updating the row.
  mapper.write(*shop());
  const SnapshotPtr turned =
      shop()->copyWith({.ledger = shop()->ledger().copyWith(
                            {.parties = QList<Party>{Party{"s1", "Sita", {}, {}, PartyKind::customer}}})});
  try {
    mapper.write(*turned);
    ADD_FAILURE() << "kind change was stored";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), "Party identity cannot change ledger kind.");
  }
}

TEST_F(SnapshotMapperDatabase, AssembledSnapshotIsTheOneTheReadReturns) {
  LocalDatabase database = open();
  SnapshotMapper(database).write(*soldShop());
  std::vector<SnapshotPtr> assembled;
  const SnapshotPtr read =
      SnapshotMapper(database).read(day(2026, 11, 11), [&](const SnapshotPtr& s) { assembled.push_back(s); });
  ASSERT_EQ(assembled.size(), 1u);
  // The callback gets the very snapshot that read() returns, and gets it once.
  EXPECT_EQ(assembled.front(), read);
}

TEST_F(SnapshotMapperDatabase, AssembledSnapshotComesBeforeTheRelationChecks) {
  LocalDatabase database = open();
  const SnapshotPtr base = shop();
  QList<MedicineBatch> batches(base->batches().begin(), base->batches().end());
  // Raises b1 from 3 to 4 without a movement or opening balance to account for the extra unit.
  // write() accepts this; read() refuses it, but only after the callback has received the
  // snapshot, still holding the 4.
  batches[0].quantity += 1;
  SnapshotMapper(database).write(*base->copyWith({.batches = batches}));
  std::vector<SnapshotPtr> assembled;
  try {
    SnapshotMapper(database).read(day(2026, 11, 10), [&](const SnapshotPtr& s) { assembled.push_back(s); });
    ADD_FAILURE() << "stock that does not reconcile was read";
  } catch (const InvalidDemoDataException& error) {
    EXPECT_EQ(error.message(), "Stock does not reconcile for b1.");
  }
  ASSERT_EQ(assembled.size(), 1u);
  EXPECT_EQ(assembled.front()->batches().at(0).quantity, batches[0].quantity);
}

TEST_F(SnapshotMapperDatabase, ReadRefusesARecordTheCodecRefuses) {
  LocalDatabase database = open();
  // Inserted by SQL to get round the mapper, since the record lacks required fields. The refusal
  // names the first one missing, with the record's position in its list.
  database.connection().exec(
      R"(INSERT INTO medicine(id,ordinal,body) VALUES('m9',0,'{"id":"m9","name":"X","currentSellingPriceMinor":1}'))");
  try {
    SnapshotMapper(database).read(day(2026, 11, 10));
    ADD_FAILURE() << "incomplete record was read";
  } catch (const InvalidDemoDataException& error) {
    EXPECT_EQ(error.message(), "snapshot.medicines[0].generic is required.");
  }
}

TEST_F(SnapshotMapperDatabase, RowsStoredOutOfListOrderReadInListOrder) {
  const SnapshotPtr stored = soldShop();
  {
    LocalDatabase database = open();
    SnapshotMapper(database).write(*stored);
  }
  {
    // The first batch row moves behind the other, as another program may have stored it.
    auto connection = sqlite::Connection::open(dir.filePath("workspace.sqlite"));
    // The row is deleted and inserted again with the same id, ordinal and body, so only its place
    // in the table changes. The list order must then come from the ordinal. The temporary table
    // belongs to this connection and goes when it closes.
    connection.exec("CREATE TEMP TABLE moved AS SELECT id,ordinal,body FROM batch WHERE ordinal=0");
    connection.exec("DELETE FROM batch WHERE ordinal=0");
    connection.exec("INSERT INTO batch(id,ordinal,body) SELECT id,ordinal,body FROM moved");
    ASSERT_EQ(connection.prepare("SELECT ordinal FROM batch ORDER BY rowid").step(), true);
  }
  LocalDatabase database = open();
  ASSERT_EQ(stored->batches().size(), 2);
  EXPECT_EQ(SnapshotMapper(database).read(day(2026, 11, 11))->batches(), stored->batches());
}

// The longest histories are read in two halves side by side: rows in an
// unusual form read, and are refused, as a read of the whole list would.
TEST_F(SnapshotMapperDatabase, HistoriesReadInHalvesGiveWhatAWholeReadGives) {
  const SnapshotPtr stored = soldShop();
  const qsizetype last = stored->stockMovements().size() - 1;
  // At least two movements are needed, or there would be nothing to split. The sale gives two, so
  // last is 1.
  ASSERT_GE(last, 1);
  const QString path = dir.filePath("workspace.sqlite");
  struct Case {
    const char* name;
    const char* change;  // of the movement rows
    bool refused;
  };
  const Case cases[] = {
      {"as stored", nullptr, false},
      {"a gap in the ordinals", "UPDATE movement SET ordinal=ordinal+10 WHERE ordinal>0", false},
      {"the last record refused", "UPDATE movement SET body=json_set(body,'$.reference',7) WHERE ordinal=%1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new file. The log and shared memory files belong to the database
    // beside them and must go with it, or the next case could meet what the previous one left.
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
    {
      LocalDatabase database = open();
      SnapshotMapper(database).write(*stored);
    }
    if (c.change) {
      auto connection = sqlite::Connection::open(path);
      // The trigger stands in the way of changing a stored movement. Its own text is kept so that
      // it can be put back exactly as it was, and the later open finds the schema complete.
      auto triggerText = connection.prepare("SELECT sql FROM sqlite_schema WHERE name='movement_immutable'");
      ASSERT_TRUE(triggerText.step());
      const QString trigger = triggerText.columnText(0);
      // Ends the read of the schema table before the same connection changes the schema.
      triggerText.reset();
      connection.exec("DROP TRIGGER movement_immutable");
      connection.exec(QString::fromLatin1(c.change).arg(last));
      connection.exec(trigger);
    }
    LocalDatabase database = open();
    if (!c.refused) {
      EXPECT_EQ(SnapshotMapper(database).read(day(2026, 11, 11))->stockMovements(), stored->stockMovements());
      continue;
    }
    auto lastBody = database.connection().prepare("SELECT body FROM movement ORDER BY rowid DESC LIMIT 1");
    ASSERT_TRUE(lastBody.step());
    const std::string body = lastBody.columnUtf8(0);
    lastBody.reset();
    QString expected;
    try {
      // The expected message comes from checking this one record at its position in the whole
      // list, 1 here. A reader of the second half that counted from its own start would report
      // another position and fail the comparison.
      checkStoredRecord("stockMovements", body, last);
    } catch (const InvalidDemoDataException& error) {
      expected = error.message();
    }
    // Makes sure the changed body really is refused; otherwise the comparison below would have no
    // message to hold the read to.
    ASSERT_FALSE(expected.isEmpty());
    try {
      SnapshotMapper(database).read(day(2026, 11, 11));
      ADD_FAILURE() << "a refused movement was read";
    } catch (const InvalidDemoDataException& error) {
      EXPECT_EQ(error.message(), expected);
    }
  }
}

// The ledger maps are read whole and decoded on a thread of their own:
// each still comes in key order, whatever order its rows were stored in.
TEST_F(SnapshotMapperDatabase, LedgerMapsReadInKeyOrderWhateverTheStoredOrder) {
  LocalDatabase database = open();
  SnapshotMapper(database).write(*soldShop());
  // Stored from label-11 down to label-00, the reverse of key order. The two padded digits make
  // text order and number order agree; without them "label-10" would sort before "label-2".
  for (int i = 11; i >= 0; --i) {
    database.connection()
        .prepare("INSERT INTO ledger_map(kind,key,value) VALUES('expenseLabels',?,?)")
        .bind(1, QStringLiteral("label-%1").arg(i, 2, 10, QLatin1Char('0')))
        .bind(2, QString::number(i))
        .run();
  }
  const SnapshotPtr read = SnapshotMapper(database).read(day(2026, 11, 11));
  QStringList keys;
  for (const auto& [key, value] : read->ledger().expenseLabels()) keys << key;
  QStringList sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(keys, sorted);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(read->ledger().expenseLabels().value(QStringLiteral("label-%1").arg(i, 2, 10, QLatin1Char('0'))),
              QString::number(i));
  }
}

TEST_F(SnapshotMapperDatabase, ALedgerMapFaultComesBeforeAnyDocumentFault) {
  LocalDatabase database = open();
  SnapshotMapper(database).write(*soldShop());
  // The byte FF never occurs in valid UTF-8, so this entry cannot be decoded as text. The three
  // document tables then get a broken row each, so every one of them offers a competing fault, and
  // the map's must still be the one reported.
  database.connection().exec("INSERT INTO ledger_map(kind,key,value) VALUES('commands','broken',CAST(X'FF' AS TEXT))");
  for (const char* table : {"medicine", "sale_line", "movement"}) {
    database.connection().exec(QStringLiteral("INSERT INTO %1(id,ordinal,body) SELECT 'broken',1000000,"
                                              "json_set(body,'$.id',7) FROM %1 ORDER BY rowid LIMIT 1")
                                   .arg(QLatin1String(table)));
  }
  try {
    SnapshotMapper(database).read(day(2026, 11, 11));
    ADD_FAILURE() << "a broken map entry was read";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.message(), "Stored ledger text is not valid UTF-8.");
  }
}

// Lists read side by side still refuse with the fault a read in list order
// meets first: the ledger before any document list, and the document lists
// in their order whichever thread decodes them.
TEST_F(SnapshotMapperDatabase, ReadRefusesWithTheFirstFaultInListOrder) {
  struct Case {
    // Each case leaves out the list that won the case before, so the next list in order has to be
    // the one reported. A read that reported whichever thread failed first could name a later
    // list.
    std::vector<const char*> broken;  // tables that gain one broken row
    const char* refusal;              // start of the message
  };
  const std::vector<Case> cases{
      {{"party", "sale_line", "movement"}, "Invalid business ledger: "},
      {{"medicine", "sale_line"}, "snapshot.medicines["},
      {{"sale_line", "movement"}, "snapshot.saleLines["},
      {{"movement"}, "snapshot.stockMovements["},
  };
  for (const Case& c : cases) {
    // Declared before the database so that it is destroyed after it: the file is closed before its
    // directory is removed. A directory for each case also keeps one case's broken rows out of the
    // next.
    QTemporaryDir own;
    LocalDatabase database = LocalDatabase::open(own.filePath("workspace.sqlite"));
    SnapshotMapper(database).write(*soldShop());
    for (const char* table : c.broken) {
      // A copy of the table's first row, stored as the last, whose id is no text.
      database.connection().exec(QStringLiteral("INSERT INTO %1(id,ordinal,body) SELECT 'broken',1000000,"
                                                "json_set(body,'$.id',7) FROM %1 ORDER BY rowid LIMIT 1")
                                     .arg(QLatin1String(table)));
    }
    try {
      SnapshotMapper(database).read(day(2026, 11, 11));
      ADD_FAILURE() << c.refusal << ": broken rows were read";
    } catch (const InvalidDemoDataException& error) {
      // Only the start is compared, because the rest of the message depends on the position of the
      // broken row and on the fault found in it.
      EXPECT_TRUE(error.message().startsWith(QLatin1String(c.refusal))) << error.message().toStdString();
    }
  }
}

}  // namespace snapshot_mapper_test
