#include "data/json_file_demo_store.h"

#include "core/async/futures.h"
#include "core/codec/demo_data_exceptions.h"
#include "core/codec/demo_snapshot_codec.h"
#include "core/support/errors.h"
#include "data/business_session_repository.h"
#include "data/demo_repository.h"
#include "data/demo_store.h"
#include "data/scratch_folder.h"
#include "support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>

#include <sys/stat.h>

using namespace carvelo;

namespace json_file_demo_store_test {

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
  const QByteArray valid = QByteArray::fromStdString(DemoSnapshotCodec::encodeUtf8(*builtInDemoSnapshot()));
  const std::pair<QByteArray, std::string> cases[] = {
      {"{", "Invalid JSON: "},
      {valid + QByteArray("\0{garbage", 9), "Invalid JSON: The text holds a NUL byte at offset " +
                                                std::to_string(valid.size()) + ", which JSON never holds."},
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
    EXPECT_EQ(error.message().toStdString(),
              ("Could not write " + path() + ": the data did not reach the disk").toStdString());
  }
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(readRaw(), before);
  EXPECT_EQ(JsonFileDemoStore(path()).load()->expenses().size(), demo->expenses().size());
  EXPECT_TRUE(scratchFolders().isEmpty());
}

// The user knows the document, not the hidden folder a save writes it in first.
TEST_F(JsonFileDemoStoreTest, ASaveOnAFullDiskNamesTheDocument) {
  const SnapshotPtr demo = builtInDemoSnapshot();
  JsonFileDemoStore store(path());
  store.save(*demo);
  const QByteArray before = readRaw();
  PersistentList<Expense> expenses = demo->expenses();
  expenses.append({DateTime::wallClock(2026, 11, 10), 100});
  try {
    const carvelo::testing::FileSizeLimit limit(4096);
    store.save(*demo->copyWith({.expenses = expenses}));
    FAIL() << "the save did not fail";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message().toStdString(), "Could not write " + path().toStdString() + ": " + std::strerror(EFBIG));
  }
  EXPECT_EQ(readRaw(), before);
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
    awaitResult(second.executeLedger(expense(QStringLiteral("second-1"), 200)));
    FAIL() << "the stale save was not refused";
  } catch (const DemoDocumentChangedException& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Another copy of CARVELO changed the demo data. Its newer data is "
                                              "now shown; make your change again."));
  }
  EXPECT_EQ(second.loadDashboard().result()->expenses().size(), before + 1);
  second.executeLedger(expense(QStringLiteral("second-2"), 200)).result();
  // The first copy, now the stale one, is refused in turn and then goes on.
  EXPECT_THROW(awaitResult(first.executeLedger(expense(QStringLiteral("first-2"), 300))), DemoDocumentChangedException);
  first.executeLedger(expense(QStringLiteral("first-3"), 300)).result();

  const SnapshotPtr stored = JsonFileDemoStore(path()).load();
  ASSERT_EQ(stored->expenses().size(), before + 3);
  EXPECT_EQ(stored->expenses().at(before).amountMinor, 100);
  EXPECT_EQ(stored->expenses().at(before + 1).amountMinor, 200);
  EXPECT_EQ(stored->expenses().at(before + 2).amountMinor, 300);
}

// What is not a regular file, or is far too big to be a demo document, is
// refused before it is read: a FIFO would block the read for good, a device
// would fill the memory.
TEST_F(JsonFileDemoStoreTest, OddFilesAtThePathAreRefusedUnread) {
  const QString notRegular = QStringLiteral("Could not read %1: it is not a regular file.").arg(path());
  const QString tooLarge =
      QStringLiteral("Could not read %1: it is larger than 256 MiB, far more than any demo document.").arg(path());
  const struct {
    const char* name;
    std::function<bool()> make;
    QString refusal;
  } cases[] = {
      {"fifo", [&] { return ::mkfifo(QFile::encodeName(path()).constData(), 0600) == 0; }, notRegular},
      {"link to a device", [&] { return QFile::link(QStringLiteral("/dev/zero"), path()); }, notRegular},
      {"folder", [&] { return QDir().mkpath(path()); }, notRegular},
      {"sparse file over the bound",
       [&] {
         QFile file(path());
         return file.open(QIODevice::WriteOnly) && file.resize(JsonFileDemoStore::kMaxDocumentBytes + 1);
       },
       tooLarge},
  };
  for (const auto& odd : cases) {
    SCOPED_TRACE(odd.name);
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_TRUE(odd.make());
    const QFileInfo before(path());
    JsonFileDemoStore store(path());
    for (const auto& operation : {std::function<void()>([&] { store.load(); }),
                                  std::function<void()>([&] { store.save(*builtInDemoSnapshot()); })}) {
      try {
        operation();
        ADD_FAILURE() << "not refused";
      } catch (const StateError& error) {
        EXPECT_EQ(error.message(), odd.refusal);
      }
    }
    const QFileInfo after(path());
    EXPECT_EQ(after.isSymLink(), before.isSymLink());
    EXPECT_EQ(after.isDir(), before.isDir());
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(scratchFolders().isEmpty());
    ASSERT_TRUE(QFile::remove(path()) || QDir(path()).removeRecursively());
  }
}

TEST_F(JsonFileDemoStoreTest, ALinkToADocumentIsFollowed) {
  const QString elsewhere = root_.filePath(QStringLiteral("elsewhere.json"));
  JsonFileDemoStore(elsewhere).save(*builtInDemoSnapshot());
  ASSERT_TRUE(QDir().mkpath(folder()));
  ASSERT_TRUE(QFile::link(elsewhere, path()));
  const SnapshotPtr loaded = JsonFileDemoStore(path()).load();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(DemoSnapshotCodec::encode(*loaded), DemoSnapshotCodec::encode(*builtInDemoSnapshot()));
}

constexpr int kSavesPerCopy = 100;
const char* const kCopyDocument = "CARVELO_TEST_COPY_DOCUMENT";
const char* const kCopyFirstAmount = "CARVELO_TEST_COPY_FIRST_AMOUNT";
const char* const kCopyReport = "CARVELO_TEST_COPY_REPORT";

// One running copy of the program recording expenses as fast as it can;
// started in processes of their own by TwoCopiesSavingAtOnceLoseNoSave. Each
// save is reported as "saved <amount>" or "refused <message>".
TEST(DemoStoreCopy, DISABLED_RecordsExpensesInALoop) {
  if (!qEnvironmentVariableIsSet(kCopyDocument)) GTEST_SKIP() << "run by TwoCopiesSavingAtOnceLoseNoSave";
  const std::int64_t firstAmount = qEnvironmentVariableIntValue(kCopyFirstAmount);
  QFile report(qEnvironmentVariable(kCopyReport));
  ASSERT_TRUE(report.open(QIODevice::WriteOnly));
  BusinessSessionRepository copy(std::make_shared<FakeDemoRepository>(),
                                 std::make_shared<JsonFileDemoStore>(qEnvironmentVariable(kCopyDocument)));
  const DateTime day = copy.loadDashboard().result()->referenceDate();
  for (std::int64_t amount = firstAmount; amount < firstAmount + kSavesPerCopy; ++amount) {
    const QString key = QStringLiteral("expense-%1").arg(amount);
    try {
      awaitResult(copy.executeLedger(
          LedgerCommand(RecordOperatingExpense{key, QStringLiteral("Utilities"), key, amount, day})));
      report.write(QByteArray("saved ") + QByteArray::number(amount) + '\n');
    } catch (const DemoDocumentChangedException& error) {
      report.write(QByteArray("refused ") + error.message().toUtf8() + '\n');
    }
  }
}

// Two running copies saving at the same moment: every save that reported
// success is in the final document, and every other one was refused.
TEST_F(JsonFileDemoStoreTest, TwoCopiesSavingAtOnceLoseNoSave) {
  JsonFileDemoStore(path()).save(*builtInDemoSnapshot());
  const qsizetype before = builtInDemoSnapshot()->expenses().size();
  const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
  ASSERT_FALSE(program.isEmpty());

  QProcess copies[2];
  for (int index = 0; index < 2; ++index) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kCopyDocument), path());
    environment.insert(QString::fromLatin1(kCopyFirstAmount), QString::number(1'000'000 * (index + 1)));
    environment.insert(QString::fromLatin1(kCopyReport), root_.filePath(QStringLiteral("copy-%1.txt").arg(index)));
    copies[index].setProcessEnvironment(environment);
    copies[index].setProcessChannelMode(QProcess::MergedChannels);
    copies[index].start(program, {QStringLiteral("--gtest_also_run_disabled_tests"),
                                  QStringLiteral("--gtest_filter=DemoStoreCopy.DISABLED_RecordsExpensesInALoop")});
  }
  std::vector<std::int64_t> saved;
  int refused = 0;
  for (int index = 0; index < 2; ++index) {
    ASSERT_TRUE(copies[index].waitForFinished(120'000));
    ASSERT_EQ(copies[index].exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(copies[index].exitCode(), 0) << copies[index].readAll().toStdString();
    QFile report(root_.filePath(QStringLiteral("copy-%1.txt").arg(index)));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = report.readAll().split('\n');
    ASSERT_EQ(lines.size(), kSavesPerCopy + 1);
    for (const QByteArray& line : lines.first(kSavesPerCopy)) {
      if (line.startsWith("saved ")) {
        saved.push_back(line.mid(6).toLongLong());
      } else {
        ++refused;
        EXPECT_EQ(line,
                  "refused Another copy of CARVELO changed the demo data. Its newer data is now shown; make "
                  "your change again.");
      }
    }
  }

  const SnapshotPtr stored = JsonFileDemoStore(path()).load();
  std::vector<std::int64_t> kept;
  for (qsizetype index = before; index < stored->expenses().size(); ++index) {
    kept.push_back(stored->expenses().at(index).amountMinor);
  }
  std::sort(saved.begin(), saved.end());
  std::sort(kept.begin(), kept.end());
  std::vector<std::int64_t> lost;
  std::set_difference(saved.begin(), saved.end(), kept.begin(), kept.end(), std::back_inserter(lost));
  EXPECT_TRUE(lost.empty()) << lost.size() << " of " << saved.size() << " saves that succeeded are gone";
  EXPECT_EQ(kept, saved) << refused << " saves were refused";
  EXPECT_TRUE(scratchFolders().isEmpty());
}

}  // namespace json_file_demo_store_test
