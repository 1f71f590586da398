#include "data/json_file_demo_store.h"

#include "core/models/errors.h"
#include "data/business_session_repository.h"
#include "data/demo_data_exceptions.h"
#include "data/demo_repository.h"
#include "data/demo_snapshot_codec.h"
#include "data/scratch_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace carvelo;

namespace {

class JsonFileDemoStoreTest : public ::testing::Test {
 protected:
  QString path() const { return root_.filePath(QStringLiteral("carvelo/demo-v1.json")); }

  void writeRaw(const QByteArray& bytes) {
    QDir().mkpath(root_.filePath(QStringLiteral("carvelo")));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  QByteArray readRaw() const {
    QFile file(path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QString folder() const { return root_.filePath(QStringLiteral("carvelo")); }

  QStringList scratchFolders() const {
    return QDir(root_.filePath(QStringLiteral("carvelo")))
        .entryList({QStringLiteral(".carvelo-demo-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  QTemporaryDir root_;
};

template <typename Call>
std::string failureOf(Call call) {
  try {
    call();
  } catch (const InvalidDemoDataException& error) {
    return error.message().toStdString();
  } catch (const IncompatibleDemoDataException& error) {
    return error.what();
  }
  return "no failure";
}

}  // namespace

TEST_F(JsonFileDemoStoreTest, MissingFileLoadsNothingAndFirstSaveCreatesIt) {
  JsonFileDemoStore store(path());
  EXPECT_EQ(store.load(), nullptr);
  const SnapshotPtr demo = builtInDemoSnapshot();
  store.save(*demo);
  EXPECT_EQ(readRaw(), QByteArray::fromStdString(DemoSnapshotCodec::encodeUtf8(*demo)));
  const SnapshotPtr loaded = store.load();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(DemoSnapshotCodec::encode(*loaded), DemoSnapshotCodec::encode(*demo));
  EXPECT_TRUE(scratchFolders().isEmpty());
}

TEST_F(JsonFileDemoStoreTest, DamagedOrNewerFilesAreNeverOverwritten) {
  const std::pair<QByteArray, std::string> cases[] = {
      {"{", "Invalid JSON: "},
      {"{\"version\":3,\"snapshot\":{}}", "IncompatibleDemoDataException: unsupported version 3"},
      {"\xff\xfe", "Invalid UTF-8: "},
      {"{\"version\":2}", "document.snapshot is required."},
  };
  for (const auto& [content, expected] : cases) {
    writeRaw(content);
    JsonFileDemoStore store(path());
    EXPECT_EQ(failureOf([&] { store.load(); }).rfind(expected, 0), 0u) << content.constData();
    EXPECT_EQ(failureOf([&] { store.save(*builtInDemoSnapshot()); }).rfind(expected, 0), 0u);
    EXPECT_EQ(readRaw(), content);
    EXPECT_TRUE(scratchFolders().isEmpty());
  }
}

TEST_F(JsonFileDemoStoreTest, ADocumentEndingInsideAUtf8SequenceIsRefused) {
  const QByteArray valid = QByteArray::fromStdString(DemoSnapshotCodec::encodeUtf8(*builtInDemoSnapshot()));
  for (const QByteArray& cut : {valid + "\xE2\x82", valid + "\xC3", valid + " \xF0\x9F\x98"}) {
    writeRaw(cut);
    JsonFileDemoStore store(path());
    EXPECT_EQ(failureOf([&] { store.load(); }), "Invalid UTF-8: the file holds a malformed byte sequence.");
    EXPECT_EQ(readRaw(), cut);
  }
}

// A save whose data does not reach the disk must leave the document as it was.
TEST_F(JsonFileDemoStoreTest, ASaveThatFailsToSyncKeepsThePreviousDocument) {
  const SnapshotPtr demo = builtInDemoSnapshot();
  JsonFileDemoStore(path()).save(*demo);
  const QByteArray before = readRaw();

  int syncs = 0;
  JsonFileDemoStore store(path(), [&](int) {
    ++syncs;
    return false;
  });
  store.load();
  PersistentList<Expense> expenses = demo->expenses();
  expenses.append({DateTime::wallClock(2026, 11, 10), 100});
  try {
    store.save(*demo->copyWith({.expenses = expenses}));
    FAIL() << "the save did not fail";
  } catch (const StateError& error) {
    EXPECT_TRUE(error.message().endsWith(": the data did not reach the disk")) << error.message().toStdString();
  }
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(readRaw(), before);
  EXPECT_EQ(JsonFileDemoStore(path()).load()->expenses().size(), demo->expenses().size());
  EXPECT_TRUE(scratchFolders().isEmpty());
}

TEST_F(JsonFileDemoStoreTest, SavesSyncTheFileAndThenItsFolder) {
  int syncs = 0;
  JsonFileDemoStore store(path(), [&](int descriptor) {
    ++syncs;
    return syncToDisk(descriptor);
  });
  store.save(*builtInDemoSnapshot());
  EXPECT_EQ(syncs, 2);
  EXPECT_EQ(store.load()->expenses().size(), builtInDemoSnapshot()->expenses().size());
}

TEST_F(JsonFileDemoStoreTest, TheFirstOperationRemovesWhatAKilledSaveLeft) {
  ASSERT_TRUE(QDir().mkpath(folder() + QStringLiteral("/.carvelo-demo-Ab12Cd")));
  ASSERT_TRUE(QDir().mkpath(folder() + QStringLiteral("/.carvelo-demo-empty")));
  ASSERT_TRUE(QDir().mkpath(folder() + QStringLiteral("/kept-folder")));
  for (const QString& name : {QStringLiteral(".carvelo-demo-Ab12Cd/demo-v1.json"), QStringLiteral("notes.txt"),
                              QStringLiteral(".carvelo-demo-file")}) {
    QFile file(folder() + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("partial");
  }
  // A save in progress in another running copy holds its folder.
  const std::unique_ptr<ScratchFolder> live = ScratchFolder::create(folder(), JsonFileDemoStore::kScratchPrefix);
  ASSERT_NE(live, nullptr);

  JsonFileDemoStore store(path());
  EXPECT_EQ(store.load(), nullptr);
  EXPECT_EQ(scratchFolders(), QStringList{QFileInfo(live->path()).fileName()});
  for (const char* kept : {"notes.txt", ".carvelo-demo-file", "kept-folder"}) {
    EXPECT_TRUE(QFileInfo::exists(folder() + QLatin1Char('/') + QLatin1String(kept))) << kept;
  }
}

TEST_F(JsonFileDemoStoreTest, InvalidSnapshotTouchesNothing) {
  JsonFileDemoStore store(path());
  const SnapshotPtr demo = builtInDemoSnapshot();
  PersistentList<MedicineBatch> batches = demo->batches();
  batches[0].quantity = 0;
  EXPECT_EQ(failureOf([&] { store.save(*demo->copyWith({.batches = batches})); }), "Stock does not reconcile for b1.");
  EXPECT_FALSE(QDir(root_.filePath(QStringLiteral("carvelo"))).exists());
}

TEST_F(JsonFileDemoStoreTest, BackToBackSavesKeepTheLast) {
  JsonFileDemoStore store(path());
  const SnapshotPtr demo = builtInDemoSnapshot();
  store.save(*demo);
  PersistentList<Expense> expenses = demo->expenses();
  expenses.append({DateTime::wallClock(2026, 11, 10), 100});
  const SnapshotPtr more = demo->copyWith({.expenses = expenses});
  store.save(*more);
  EXPECT_EQ(store.load()->expenses().size(), 6);
  EXPECT_TRUE(scratchFolders().isEmpty());
}

TEST(DefaultDemoStore, FollowsAppData) {
  const QByteArray saved = qgetenv("APPDATA");
  const bool wasSet = qEnvironmentVariableIsSet("APPDATA");
  qputenv("APPDATA", "AppData");
  EXPECT_THROW(createDefaultDemoStore(), StateError);
  qputenv("APPDATA", "");
  EXPECT_THROW(createDefaultDemoStore(), StateError);
  qputenv("APPDATA", "/data/user");
  EXPECT_EQ(createDefaultDemoStore()->filePath(), "/data/user/carvelo/demo-v1.json");
  qunsetenv("APPDATA");
  EXPECT_TRUE(createDefaultDemoStore()->filePath().endsWith("/carvelo/demo-v1.json"));
  if (wasSet) qputenv("APPDATA", saved);
}

// Two running copies of the program on one demo document.
TEST_F(JsonFileDemoStoreTest, TwoCopiesNeverLoseEachOthersChanges) {
  const auto seed = std::make_shared<FakeDemoRepository>();
  BusinessSessionRepository first(seed, std::make_shared<JsonFileDemoStore>(path()));
  BusinessSessionRepository second(seed, std::make_shared<JsonFileDemoStore>(path()));
  const SnapshotPtr start = first.loadDashboard().result();
  second.loadDashboard().result();
  const auto expense = [&](const QString& key, std::int64_t amount) {
    return LedgerCommand(RecordOperatingExpense{key, QStringLiteral("Utilities"), key, amount, start->referenceDate()});
  };
  const qsizetype before = start->expenses().size();

  first.executeLedger(expense(QStringLiteral("first-1"), 100)).result();
  // The second copy's save would overwrite the first one's: it is refused,
  // and the second copy now shows the newer document.
  try {
    second.executeLedger(expense(QStringLiteral("second-1"), 200)).result();
    FAIL() << "the stale save was not refused";
  } catch (const DemoDocumentChangedException& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Another copy of CARVELO changed the demo data. Its newer data is "
                                              "now shown; make your change again."));
  }
  EXPECT_EQ(second.loadDashboard().result()->expenses().size(), before + 1);
  second.executeLedger(expense(QStringLiteral("second-2"), 200)).result();
  // The first copy, now the stale one, is refused in turn and then goes on.
  EXPECT_THROW(first.executeLedger(expense(QStringLiteral("first-2"), 300)).result(), DemoDocumentChangedException);
  first.executeLedger(expense(QStringLiteral("first-3"), 300)).result();

  const SnapshotPtr stored = JsonFileDemoStore(path()).load();
  ASSERT_EQ(stored->expenses().size(), before + 3);
  EXPECT_EQ(stored->expenses().at(before).amountMinor, 100);
  EXPECT_EQ(stored->expenses().at(before + 1).amountMinor, 200);
  EXPECT_EQ(stored->expenses().at(before + 2).amountMinor, 300);
}
