#include "data/local/sqlite_business_repository.h"

#include "core/async/futures.h"
#include "core/support/validation_exceptions.h"
#include "data/local/workspace_test_support.h"
#include "data/stored_record_lists.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTemporaryDir>

using namespace carvelo;
using namespace carvelo::testing;

namespace {

const QString kPermission = QStringLiteral("This local workspace role cannot perform this operation.");

// Hands out one grant, or a denial, and counts what it is asked.
class WorkspaceDouble : public AuthorizedWorkspace {
 public:
  std::shared_ptr<GrantDouble> grant = std::make_shared<GrantDouble>("owner");
  std::optional<QString> denial;
  std::function<void()> beforeAuthorize;

  QFuture<CommandAuthorizationPtr> authorize(const QString& commandType, const QString& actorId,
                                             const QString& deviceId, const QString& shopId) override {
    if (beforeAuthorize) beforeAuthorize();
    std::lock_guard lock(mutex_);
    requests_.append(QStringList{commandType, actorId, deviceId, shopId});
    QPromise<CommandAuthorizationPtr> promise;
    promise.start();
    if (denial) {
      promise.setException(std::make_exception_ptr(OfflineGrantException(*denial)));
    } else {
      promise.addResult(grant);
    }
    promise.finish();
    return promise.future();
  }

  QFuture<void> discardCachedGrant() override {
    std::lock_guard lock(mutex_);
    ++discards_;
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
  }

  QFuture<void> renew(const QString&, const QString&, OfflineGrantSource&) override { return done(); }
  QFuture<void> recordOnlineEvidence(const AuthenticatedAuthorizationEvidence&) override { return done(); }
  QFuture<void> close() override { return done(); }
  TrustedTime validationTime() override { return {}; }

  QList<QStringList> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int discards() const {
    std::lock_guard lock(mutex_);
    return discards_;
  }

 private:
  static QFuture<void> done() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
  }

  mutable std::mutex mutex_;
  QList<QStringList> requests_;
  int discards_ = 0;
};

template <typename E>
E failureOf(const std::function<void()>& wait) {
  try {
    wait();
  } catch (const E& error) {
    return error;
  }
  throw std::logic_error("the operation did not fail as expected");
}

class SqliteBusinessRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  QString path() const { return dir.filePath("operational.sqlite"); }

  SqliteBusinessRepository plain() const { return SqliteBusinessRepository(path(), shopA()); }

  SqliteBusinessRepository authorized() {
    return SqliteBusinessRepository(path(), shopA(),
                                    {.authorizedWorkspace = workspace, .clock = [] { return workspaceNow(); }});
  }

  QString deviceId() { return Inspector(path()).text("SELECT value FROM metadata WHERE key='deviceId'"); }
  std::int64_t journalRows() { return Inspector(path()).count("SELECT count(*) FROM local_operation"); }

  QTemporaryDir dir;
  std::shared_ptr<WorkspaceDouble> workspace = std::make_shared<WorkspaceDouble>();
};

}  // namespace

TEST_F(SqliteBusinessRepositoryTest, WithoutAuthorizationReadsButRefusesEveryWrite) {
  SqliteBusinessRepository repository = plain();
  EXPECT_TRUE(repository.loadDashboard().result()->medicines().isEmpty());
  EXPECT_EQ(Inspector(path()).text("SELECT value FROM metadata WHERE key='shopId'"), "shop-a");
  {
    LocalDatabase database = LocalDatabase::open(path());
    SnapshotMapper(database).write(*pharmacy());
  }

  const std::function<QFuture<SnapshotPtr>()> writes[] = {
      [&] { return repository.confirmSale(saleOf(1)); },
      [&] { return repository.confirmPurchase(CreatePurchaseCommand{}); },
      [&] { return repository.adjustStock(AdjustStockCommand{"a1", "b1", -1, "Damaged", false}); },
      [&] { return repository.registerMedicine(RegisterMedicineCommand{}); },
      [&] { return repository.editMedicine(EditMedicineCommand{"m1", MedicineDraft{.name = "Other"}}); },
      [&] { return repository.addBatch(AddBatchCommand{}); },
      [&] { return repository.executeLedger(RecordOperatingExpense{"e1", "Rent", "", 100, workspaceNow()}); },
  };
  for (const auto& write : writes) expectRefusal([&] { awaitResult(write()); }, "permission", kPermission);

  const SnapshotPtr after = repository.loadDashboard().result();
  EXPECT_TRUE(changedRecordEffects(*pharmacy(), *after).empty());
  EXPECT_EQ(journalRows(), 0);
}

TEST_F(SqliteBusinessRepositoryTest, ResetIsRefusedWithoutOpeningAnything) {
  const QFuture<SnapshotPtr> reset = plain().resetDemoData();
  const StateError error = failureOf<StateError>([&] { awaitResult(reset); });
  EXPECT_EQ(error.message(), "Reset Demo Data is unavailable for a SQLite workspace. Production data is never reset.");
  EXPECT_FALSE(QFileInfo::exists(path()));
}

TEST_F(SqliteBusinessRepositoryTest, AuthorizedWriteIsJournalledWithTheGrantedRole) {
  seedPharmacy(path());
  QStringList order;
  SqliteBusinessRepository repository(
      path(), shopA(),
      {.authorizedWorkspace = workspace,
       .clock = [] { return workspaceNow(); },
       .writeGuard = [&order](const QString& device) { order.append("guard " + device); }});
  workspace->beforeAuthorize = [&order] { order.append("authorize"); };

  const SnapshotPtr stored = repository.confirmSale(saleOf(2)).result();
  EXPECT_EQ(stored->batches().first().quantity, 8);
  const QString device = deviceId();
  EXPECT_EQ(workspace->requests(), (QList<QStringList>{{"sale.confirm", "actor-1", device, "shop-a"}}));
  // Once before authorizing, then before and after the command inside the transaction.
  EXPECT_EQ(order, (QStringList{"guard " + device, "authorize", "guard " + device, "guard " + device}));
  EXPECT_EQ(Inspector(path()).texts("SELECT id || '|' || created_at FROM local_operation"),
            QStringList{device + ":sale:k1|2026-11-10T06:00:00.000Z"});

  // A replay returns the stored state without a second journal row.
  EXPECT_EQ(repository.confirmSale(saleOf(2)).result()->sales().size(), 1);
  EXPECT_EQ(journalRows(), 1);
}

TEST_F(SqliteBusinessRepositoryTest, AuthorizedWayNeedsAProvisionedWorkspaceOfItsShop) {
  const QString message = "Provision the persistent workspace before authorization.";
  EXPECT_EQ(failureOf<StateError>([&] { awaitResult(authorized().confirmSale(saleOf(1))); }).message(), message);

  seedPharmacy(path());
  SqliteBusinessRepository otherShop(path(), LocalWorkspace{"shop-b", "actor-1"},
                                     {.authorizedWorkspace = workspace});
  EXPECT_EQ(failureOf<StateError>([&] { awaitResult(otherShop.confirmSale(saleOf(1))); }).message(), message);
  EXPECT_TRUE(workspace->requests().isEmpty());
  EXPECT_EQ(journalRows(), 0);
}

TEST_F(SqliteBusinessRepositoryTest, GrantDenialInsideTheWriteDiscardsTheCachedGrant) {
  seedPharmacy(path());
  workspace->grant->deny("clockRollback");
  const auto denial = failureOf<OfflineGrantException>([&] { awaitResult(authorized().confirmSale(saleOf(1))); });
  EXPECT_EQ(denial.code(), "clockRollback");
  EXPECT_EQ(workspace->discards(), 1);
  EXPECT_EQ(journalRows(), 0);
}

TEST_F(SqliteBusinessRepositoryTest, OtherFailuresLeaveTheGrantAlone) {
  seedPharmacy(path());
  // A refusal of the role is no grant denial.
  workspace->grant = std::make_shared<GrantDouble>("cashier");
  expectRefusal(
      [&] {
        awaitResult(authorized().adjustStock(AdjustStockCommand{"a1", "b1", -1, "Damaged", false}));
      },
      "permission", kPermission);
  // The workspace discards its own grant when it denies one.
  workspace->denial = "onlineEvidenceRequired";
  EXPECT_EQ(failureOf<OfflineGrantException>([&] { awaitResult(authorized().confirmSale(saleOf(1))); }).code(),
            "onlineEvidenceRequired");
  EXPECT_EQ(workspace->discards(), 0);
  EXPECT_EQ(journalRows(), 0);
}

TEST_F(SqliteBusinessRepositoryTest, ReadsStillRunWithoutAnAuthorization) {
  seedPharmacy(path());
  EXPECT_EQ(authorized().loadDashboard().result()->medicines().size(), 1);
  EXPECT_TRUE(workspace->requests().isEmpty());
}

TEST_F(SqliteBusinessRepositoryTest, BackupCopiesTheWorkspaceIntoANewFileOnly) {
  seedPharmacy(path());
  const QString copy = dir.filePath("copy.sqlite");
  plain().backup(copy).waitForFinished();
  EXPECT_EQ(SqliteBusinessRepository(copy, shopA()).loadDashboard().result()->medicines().size(), 1);

  const QString taken = dir.filePath("taken.sqlite");
  QFile file(taken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("keep");
  file.close();
  EXPECT_EQ(failureOf<StateError>([&] { plain().backup(taken).waitForFinished(); }).message(),
            "Backup destination already exists.");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "keep");
}

class RestoreLocalBackupTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  QString file(const char* name) const { return dir.filePath(QLatin1String(name)); }

  // A plain file with one broken reference (or none) at a schema version.
  QString build(const char* name, int version, bool brokenReference) const {
    const QString path = file(name);
    auto connection = sqlite::Connection::open(path);
    connection.exec("CREATE TABLE parent(id INTEGER PRIMARY KEY); CREATE TABLE child(parent INTEGER REFERENCES parent(id));"
                    "INSERT INTO parent VALUES(1); INSERT INTO child VALUES(1);");
    if (brokenReference) connection.exec("INSERT INTO child VALUES(7)");
    connection.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    return path;
  }

  static QByteArray bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir dir;
};

TEST_F(RestoreLocalBackupTest, RefusedSourcesLeaveNoDestination) {
  const QString integrity = "Backup integrity/schema check failed.";
  const QString unusable = "A valid source and unused recovery destination are required.";
  const QString taken = build("taken.sqlite", 9, false);
  const struct {
    QString source;
    QString destination;
    QString message;
  } cases[] = {
      {build("newer.sqlite", 10, false), file("restored-1.sqlite"), integrity},
      {build("broken.sqlite", 9, true), file("restored-2.sqlite"), integrity},
      {file("missing.sqlite"), file("restored-3.sqlite"), unusable},
      {dir.path(), file("restored-4.sqlite"), unusable},
      {build("valid.sqlite", 9, false), taken, unusable},
  };
  const QByteArray takenBytes = bytes(taken);
  for (const auto& c : cases) {
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    EXPECT_EQ(failureOf<StateError>([&] { restoreLocalBackup(c.source, c.destination).waitForFinished(); }).message(),
              c.message)
        << c.source.toStdString();
    if (c.destination != taken) {
      EXPECT_FALSE(QFileInfo::exists(c.destination));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
  }
  EXPECT_EQ(bytes(taken), takenBytes);
}

TEST_F(RestoreLocalBackupTest, CopiesAWorkspaceAsItIs) {
  const QString source = file("backup.sqlite");
  seedPharmacy(source);
  const QByteArray original = bytes(source);

  const QString destination = file("restored.sqlite");
  restoreLocalBackup(source, destination).waitForFinished();
  EXPECT_EQ(bytes(source), original);
  EXPECT_EQ(Inspector(destination).count("PRAGMA user_version"), 9);
  EXPECT_EQ(Inspector(destination).text("SELECT value FROM metadata WHERE key='shopId'"), "shop-a");
  EXPECT_EQ(SqliteBusinessRepository(destination, shopA()).loadDashboard().result()->batches().first().quantity, 10);
}

TEST_F(SqliteBusinessRepositoryTest, SyncSummaryCountsOutboxRowsByState) {
  seedPharmacy(path());
  SqliteBusinessRepository repository = authorized();
  EXPECT_TRUE(repository.syncSummary().result().empty());

  repository.confirmSale(saleOf(1)).result();
  repository.confirmSale(saleOf(2, "k2")).result();
  {
    auto connection = sqlite::Connection::open(path());
    connection.exec("UPDATE outbox SET state='accepted' WHERE local_sequence=1");
  }
  const std::map<QString, std::int64_t> expected{{"accepted", 1}, {"blocked", 1}};
  EXPECT_EQ(repository.syncSummary().result(), expected);
}

TEST_F(SqliteBusinessRepositoryTest, AMedicineOperationRetriedUnderItsKeyIsJournalledOnce) {
  seedPharmacy(path());
  SqliteBusinessRepository repository = authorized();
  RegisterMedicineCommand command;
  command.medicine = MedicineDraft{.name = "Zinc 20", .mrpMinor = 500, .currentSellingPriceMinor = 400};
  command.batch = BatchDraft{.batchNumber = "Z-1",
                             .manufacturedAt = DateTime::utc(2026, 1, 1),
                             .expiresAt = DateTime::utc(2028, 1, 1),
                             .initialQuantity = 3,
                             .purchaseRateMinor = 200};
  const MedicineOperation operation{command, QStringLiteral("form-key-1")};
  const qsizetype before = repository.loadDashboard().result()->medicines().size();
  EXPECT_EQ(repository.runMedicineOperation(operation).result()->medicines().size(), before + 1);
  // The form's retry after an unclear failure: the same operation, nothing new.
  EXPECT_EQ(repository.runMedicineOperation(operation).result()->medicines().size(), before + 1);
  EXPECT_EQ(Inspector(path()).texts("SELECT id FROM local_operation"), QStringList{deviceId() + ":form-key-1"});
}
