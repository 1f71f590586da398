/*
 * Runs SqliteBusinessRepository on real database files and checks which writes it accepts, what
 * reaches the journal and what the caller is told. Without options it reads but refuses writes;
 * with an AuthorizedWorkspace it asks for a grant before it journals; with a full hosted session
 * some commands wait for the service, and a sync triggered after the commit decides the answer.
 * Doubles take the place of workspace, grant and service, while Inspector looks into the file
 * separately. Journal ids are made from the device id and the operation's key, so a retry is a
 * replay. A further fixture covers restoring a backup.
 */
#include "data/local/sqlite_business_repository.h"

#include "core/async/futures.h"
#include "core/codec/stored_record_lists.h"
#include "core/records/server_confirmation_exception.h"
#include "data/local/hosted_sync_double.h"
#include "data/local/workspace_test_support.h"
#include "support/hosted_write_session_double.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTemporaryDir>

#include <atomic>

using namespace carvelo;
using namespace carvelo::testing;

namespace sqlite_business_repository_test {

const QString kPermission = QStringLiteral("This local workspace role cannot perform this operation.");

// Hands out one grant, or a denial, and counts what it is asked.
class WorkspaceDouble : public AuthorizedWorkspace {
 public:
  // Tests change these between calls. The grant is shared, so a denial set on it is met by the
  // write that holds it, after authorize() has succeeded; denial instead makes authorize() itself
  // fail.
  std::shared_ptr<GrantDouble> grant = std::make_shared<GrantDouble>("owner");
  std::optional<QString> denial;
  std::function<void()> beforeAuthorize;

  QFuture<CommandAuthorizationPtr> authorize(const QString& commandType, const QString& actorId,
                                             const QString& deviceId, const QString& shopId) override {
    // The hook runs before the lock is taken, so it may call requests() or discards() without
    // blocking on the mutex. A request is recorded even when it is then denied, so an empty list
    // means that the workspace was not asked.
    if (beforeAuthorize) beforeAuthorize();
    std::lock_guard lock(mutex_);
    requests_.append(QStringList{commandType, actorId, deviceId, shopId});
    QPromise<CommandAuthorizationPtr> promise;
    promise.start();
    if (denial) {
      // A denial travels inside the future and is not thrown from authorize(), so it surfaces
      // where the result is awaited. Both paths go on to finish(), which releases a waiting
      // caller.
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

// Hands the exception back by value, so a test can look at its code, state or cause after the
// handler has ended. Exceptions of other types pass through, and a wait that succeeds ends in the
// logic_error, thrown outside the try so that this handler cannot take it; either way the test
// fails.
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

  // Each call builds a new repository on the same file, so what one write leaves for the next is
  // in the file or in the shared workspace double. The fixed clock makes journal times
  // predictable.
  SqliteBusinessRepository authorized() {
    return SqliteBusinessRepository(path(), shopA(),
                                    {.authorizedWorkspace = workspace, .clock = [] { return workspaceNow(); }});
  }

  QString deviceId() { return Inspector(path()).text("SELECT value FROM metadata WHERE key='deviceId'"); }
  std::int64_t journalRows() { return Inspector(path()).count("SELECT count(*) FROM local_operation"); }

  QTemporaryDir dir;
  std::shared_ptr<WorkspaceDouble> workspace = std::make_shared<WorkspaceDouble>();
};

TEST_F(SqliteBusinessRepositoryTest, WithoutAuthorizationReadsButRefusesEveryWrite) {
  SqliteBusinessRepository repository = plain();
  // The first read creates the file and stores the shop id. The records are then written
  // underneath the repository, through a connection that goes out of scope before the writes are
  // tried.
  EXPECT_TRUE(repository.loadDashboard().result()->medicines().isEmpty());
  EXPECT_EQ(Inspector(path()).text("SELECT value FROM metadata WHERE key='shopId'"), "shop-a");
  {
    LocalDatabase database = LocalDatabase::open(path());
    SnapshotMapper(database).write(*pharmacy());
  }

  // Several commands are left empty, yet each gets the permission refusal, so the missing
  // authorization is noticed before the content of a command is judged.
  const std::function<QFuture<SnapshotPtr>()> writes[] = {
      [&] { return repository.confirmSale(saleOf(1)); },
      [&] { return repository.confirmPurchase(CreatePurchaseCommand{}); },
      [&] {
        return repository.adjustStock(AdjustStockCommand{"a1", "b1", -1, "Damaged", false});
      },
      [&] { return repository.registerMedicine(RegisterMedicineCommand{}); },
      [&] {
        return repository.editMedicine(EditMedicineCommand{"m1", MedicineDraft{.name = "Other"}});
      },
      [&] { return repository.addBatch(AddBatchCommand{}); },
      [&] {
        return repository.executeLedger(RecordOperatingExpense{"e1", "Rent", "", 100, workspaceNow()});
      },
  };
  for (const auto& write : writes) expectRefusal([&] { awaitResult(write()); }, "permission", kPermission);

  const SnapshotPtr after = repository.loadDashboard().result();
  EXPECT_TRUE(changedRecordEffects(*pharmacy(), *after).empty());
  EXPECT_EQ(journalRows(), 0);
}

TEST_F(SqliteBusinessRepositoryTest, ResetIsRefusedWithoutOpeningAnything) {
  const QFuture<SnapshotPtr> reset = plain().resetDemoData();
  // The refusal arrives through the future and not from the call itself. The path is checked
  // afterwards because even a read would have created the file, as the test above shows.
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
       .hostedSession =
           hostedWriteSession({.guard = [&order](const QString& device) { order.append("guard " + device); }})});
  workspace->beforeAuthorize = [&order] { order.append("authorize"); };

  const SnapshotPtr stored = repository.confirmSale(saleOf(2)).result();
  EXPECT_EQ(stored->batches().first().quantity, 8);
  const QString device = deviceId();
  EXPECT_EQ(workspace->requests(), (QList<QStringList>{{"sale.confirm", "actor-1", device, "shop-a"}}));
  // Once before authorizing, then before and after the command inside the transaction.
  EXPECT_EQ(order, (QStringList{"guard " + device, "authorize", "guard " + device, "guard " + device}));
  // The id is the device id, then "sale:" and the key that saleOf() uses by default; created_at is
  // the repository's clock in UTC. The same sale sent again leads to the same id, which is how it
  // is recognised as a replay.
  EXPECT_EQ(Inspector(path()).texts("SELECT id || '|' || created_at FROM local_operation"),
            QStringList{device + ":sale:k1|2026-11-10T06:00:00.000Z"});

  // A replay returns the stored state without a second journal row.
  EXPECT_EQ(repository.confirmSale(saleOf(2)).result()->sales().size(), 1);
  EXPECT_EQ(journalRows(), 1);
}

TEST_F(SqliteBusinessRepositoryTest, AuthorizedWayNeedsAProvisionedWorkspaceOfItsShop) {
  const QString message = "Provision the persistent workspace before authorization.";
  // The file does not exist yet here; further down it does, but it belongs to shop-a while the
  // caller names shop-b. Both end with the same message before the workspace is asked for a grant,
  // as the empty request list shows.
  EXPECT_EQ(failureOf<StateError>([&] { awaitResult(authorized().confirmSale(saleOf(1))); }).message(), message);

  seedPharmacy(path());
  SqliteBusinessRepository otherShop(path(), LocalWorkspace{"shop-b", "actor-1"}, {.authorizedWorkspace = workspace});
  EXPECT_EQ(failureOf<StateError>([&] { awaitResult(otherShop.confirmSale(saleOf(1))); }).message(), message);
  EXPECT_TRUE(workspace->requests().isEmpty());
  EXPECT_EQ(journalRows(), 0);
}

TEST_F(SqliteBusinessRepositoryTest, GrantDenialInsideTheWriteDiscardsTheCachedGrant) {
  seedPharmacy(path());
  // authorize() still succeeds, and the grant refuses later, when the write checks it. A grant
  // that fails in use must not stay cached, so the repository has the workspace discard it once.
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
      "permission",
      QStringLiteral("Your role in this shop may not adjust stock. Ask the shop's owner if you need to."));
  // The workspace discards its own grant when it denies one.
  workspace->denial = "onlineEvidenceRequired";
  EXPECT_EQ(failureOf<OfflineGrantException>([&] { awaitResult(authorized().confirmSale(saleOf(1))); }).code(),
            "onlineEvidenceRequired");
  // Neither case asks for a discard: the cashier's grant holds but its role may not adjust stock,
  // and the second denial came from the workspace itself, before a grant was handed out.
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
  // The destination holds plain text and no database, so its existence alone is enough for the
  // refusal. Reading it back shows that the attempt neither emptied nor replaced it.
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
    connection.exec(
        "CREATE TABLE parent(id INTEGER PRIMARY KEY); CREATE TABLE child(parent INTEGER REFERENCES parent(id));"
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
  // The first source claims a schema one version above the current one, the second has the
  // dangling row, the third is missing and the fourth is a directory. In the last case the source
  // is good and the destination is taken. build() runs while the table is filled, so these files
  // exist before the folder is first listed.
  const struct {
    QString source;
    QString destination;
    QString message;
  } cases[] = {
      {build("newer.sqlite", LocalDatabase::kSchemaVersion + 1, false), file("restored-1.sqlite"), integrity},
      {build("broken.sqlite", 9, true), file("restored-2.sqlite"), integrity},
      {file("missing.sqlite"), file("restored-3.sqlite"), unusable},
      {dir.path(), file("restored-4.sqlite"), unusable},
      {build("valid.sqlite", 9, false), taken, unusable},
  };
  const QByteArray takenBytes = bytes(taken);
  for (const auto& c : cases) {
    // Listing the folder before and after also catches leftovers under other names, such as a
    // half-written temporary file or a SQLite side file.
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
  // Read before the restore, because opening the source for writing could change its bytes even
  // when its records stay the same.
  const QByteArray original = bytes(source);

  const QString destination = file("restored.sqlite");
  restoreLocalBackup(source, destination).waitForFinished();
  EXPECT_EQ(bytes(source), original);
  EXPECT_EQ(Inspector(destination).count("PRAGMA user_version"), LocalDatabase::kSchemaVersion);
  EXPECT_EQ(Inspector(destination).text("SELECT value FROM metadata WHERE key='shopId'"), "shop-a");
  EXPECT_EQ(SqliteBusinessRepository(destination, shopA()).loadDashboard().result()->batches().first().quantity, 10);
}

TEST_F(SqliteBusinessRepositoryTest, SyncSummaryCountsOutboxRowsByState) {
  seedPharmacy(path());
  SqliteBusinessRepository repository = authorized();
  EXPECT_TRUE(repository.syncSummary().result().empty());

  // The keys k1 and k2 make two journalled operations and so two outbox rows, both blocked at
  // first. One is moved to accepted by hand. States without rows are left out of the map, which is
  // why it starts empty.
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
  // The form's key goes into the journal id as it is, without the "sale:" part that a sale gets.
  // Both runs return before + 1 medicines, so the second adds neither a medicine nor a row.
  const MedicineOperation operation{zincRegistration(), QStringLiteral("form-key-1")};
  const qsizetype before = repository.loadDashboard().result()->medicines().size();
  EXPECT_EQ(repository.runMedicineOperation(operation).result()->medicines().size(), before + 1);
  // The form's retry after an unclear failure: the same operation, nothing new.
  EXPECT_EQ(repository.runMedicineOperation(operation).result()->medicines().size(), before + 1);
  EXPECT_EQ(Inspector(path()).texts("SELECT id FROM local_operation"), QStringList{deviceId() + ":form-key-1"});
}

// A hosted replica: bootstrapped, with an authorizer that hands out one
// grant and a sync double that records `verdict` for what was committed
// before it ran and, when confirmed, stores the records the service echoed.
class HostedRepositoryTest : public SqliteBusinessRepositoryTest {
 protected:
  void SetUp() override {
    SqliteBusinessRepositoryTest::SetUp();
    seedHostedReplica(path());
  }

  // The lambdas refer to the fixture, so verdict, echoed and syncFailure can be changed after a
  // repository is built. shopOfflineActions is read when this runs and has to be set before
  // hosted() is called.
  HostedWriteHooks hostedHooks() {
    return {.authorizer =
                [this](const QString& device) {
                  ++hostedAuthorizations;
                  EXPECT_EQ(device, deviceId());
                  return readyFuture<CommandAuthorizationPtr>(hostedGrant);
                },
            .trigger = [this] { return sync(); },
            .offlineActions = shopOfflineActions};
  }

  SqliteRepositoryOptions hostedOptions(HostedWriteHooks hooks) {
    // Both ways are open at once: the workspace authorizes what the device may decide on its own,
    // the hosted session what the service has to confirm. Tests tell from the two counts which way
    // a write took.
    return {.authorizedWorkspace = workspace,
            .clock = [] { return workspaceNow(); },
            .hostedSession = hostedWriteSession(std::move(hooks)),
            .translator = translator};
  }
  SqliteRepositoryOptions hostedOptions() { return hostedOptions(hostedHooks()); }

  SqliteBusinessRepository hosted(const LocalWorkspace& owner = shopA()) {
    return SqliteBusinessRepository(path(), owner, hostedOptions());
  }

  QFuture<void> sync() {
    ++syncs;
    if (syncFailure) return failedFuture<void>(syncFailure);
    settleBlocked(path(), verdict);
    if (verdict == SyncVerdict::confirmed && echoed) {
      LocalDatabase database = LocalDatabase::open(path());
      // The command is applied to a fresh pharmacy() and not to the file's records, so the echo
      // shows one sale on the seeded stock, 10 less 2, however many were journalled before. A
      // confirmed verdict without echoed settles the outbox but leaves the records as they were.
      SnapshotMapper(database).write(*applyCommand(pharmacy(), *echoed));
    }
    return QtFuture::makeReadyFuture();
  }

  static ConfirmationState unconfirmed(const QFuture<SnapshotPtr>& write) {
    return failureOf<ServerConfirmationException>([&] { awaitResult(write); }).state();
  }

  QStringList listed(SqliteBusinessRepository& repository) {
    QStringList rows;
    for (const HostedConfirmation& item : awaitResult(repository.hostedConfirmations())) {
      // The device id is read from the file; putting "dev" in its place lets the rows be compared
      // with fixed text. A draft's id has no device part and passes through unchanged.
      rows.append(QString(item.id).replace(deviceId(), QStringLiteral("dev")) + " " + toName(item.state) + " " +
                  item.reason.value_or(QStringLiteral("-")));
    }
    return rows;
  }

  std::shared_ptr<TranslatorDouble> translator = std::make_shared<TranslatorDouble>();
  std::shared_ptr<GrantDouble> hostedGrant = std::make_shared<GrantDouble>("owner", "expense.record");
  std::optional<QStringList> shopOfflineActions;
  std::atomic<int> hostedAuthorizations = 0;
  std::atomic<int> syncs = 0;
  SyncVerdict verdict = SyncVerdict::skipped;
  std::optional<LocalCommand> echoed;
  std::exception_ptr syncFailure;
};

TEST_F(HostedRepositoryTest, TheOfflineActionsAloneKeepTheAuthorizedWay) {
  const struct {
    const char* name;
    std::function<QFuture<SnapshotPtr>(SqliteBusinessRepository&)> write;
    bool serverConfirmed;
    std::optional<QStringList> shopOffline = std::nullopt;
  } cases[] = {
      {"sale", [](auto& r) { return r.confirmSale(saleOf(1)); }, true},
      {"stock adjustment",
       [](auto& r) {
         return r.adjustStock(AdjustStockCommand{"a1", "b1", -1, "Damaged", true});
       },
       true},
      {"expense",
       [](auto& r) {
         return r.executeLedger(RecordOperatingExpense{"e1", "Rent", "November", 100, workspaceNow()});
       },
       false},
      {"preferences",
       [](auto& r) {
         return r.executeLedger(SavePreferences{"p1", {{"clinic", "Asha Care"}}});
       },
       false},
      // The device projects exactly the shop's offline actions, as the service decides them.
      {"preferences, which this shop keeps online",
       [](auto& r) {
         return r.executeLedger(SavePreferences{"p2", {{"clinic", "Asha Care"}}});
       },
       true, QStringList{"expense.record", "reminder.status"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shopOfflineActions = c.shopOffline;
    SqliteBusinessRepository repository = hosted();
    // The counts run on across the cases, so each case looks at the difference. Exactly one side
    // is asked for each write: the hosted authorizer for a server-confirmed one, the workspace for
    // an offline one.
    const int asked = hostedAuthorizations;
    const qsizetype authorized = workspace->requests().size();
    if (c.serverConfirmed) {
      EXPECT_EQ(unconfirmed(c.write(repository)), ConfirmationState::pending);
    } else {
      awaitResult(c.write(repository));
    }
    EXPECT_EQ(hostedAuthorizations - asked, c.serverConfirmed ? 1 : 0);
    EXPECT_EQ(workspace->requests().size() - authorized, c.serverConfirmed ? 0 : 1);
  }
  // A payload without projectionAuthority counts as projected by the device. The clock is fixed,
  // so created_at is the same throughout and the type puts the rows in order.
  const QStringList authorities = Inspector(path()).texts(
      "SELECT type || ' ' || coalesce(json_extract(payload,'$.projectionAuthority'),'device') FROM local_operation "
      "ORDER BY created_at,type");
  EXPECT_EQ(authorities, (QStringList{"expense.record device", "preferences.save device", "preferences.save server",
                                      "sale.confirm server", "stock.adjust server"}));
  // The new snapshot of an offline action holds its change at once.
  EXPECT_EQ(awaitResult(hosted().loadDashboard())->expenses().size(), 1);
}

TEST_F(HostedRepositoryTest, TheServersAnswerDecidesTheOutcome) {
  const struct {
    const char* name;
    SyncVerdict verdict;
    std::optional<ConfirmationState> failure;
  } cases[] = {
      {"sync skipped", SyncVerdict::skipped, ConfirmationState::pending},
      {"accepted, not yet back", SyncVerdict::acceptedNotApplied, ConfirmationState::pending},
      {"rejected", SyncVerdict::rejected, ConfirmationState::rejected},
      {"confirmed", SyncVerdict::confirmed, std::nullopt},
  };
  int key = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    verdict = c.verdict;
    // Each case needs a new key, k1 to k4, since a repeated one would be a replay of the first
    // sale and not a further operation. That is also why the journal ends with four rows.
    const CreateSaleCommand sale = saleOf(2, QStringLiteral("k%1").arg(++key));
    echoed = sale;
    const QFuture<SnapshotPtr> written = hosted().confirmSale(sale);
    if (c.failure) {
      EXPECT_EQ(unconfirmed(written), *c.failure);
      // A rejection carries what the service said, for the dialog to name.
      const std::optional<RejectionCause> cause =
          failureOf<ServerConfirmationException>([&] { awaitResult(written); }).cause();
      EXPECT_EQ(cause ? cause->commandType + " " + cause->code.value_or("-") : QStringLiteral("none"),
                c.verdict == SyncVerdict::rejected ? QStringLiteral("sale.confirm INSUFFICIENT_STOCK")
                                                   : QStringLiteral("none"));
    } else {
      // A fresh read: the records as the service confirmed them.
      EXPECT_EQ(awaitResult(written)->batches().first().quantity, 8);
    }
  }
  EXPECT_EQ(syncs, 4);
  EXPECT_EQ(journalRows(), 4);
}

TEST_F(HostedRepositoryTest, APendingSaleStaysJournalledAndItsRetryIsAReplay) {
  SqliteBusinessRepository repository = hosted();
  // A sync that fails at once, or later, changes nothing of the answer.
  syncFailure = std::make_exception_ptr(StateError("Service unavailable."));
  EXPECT_EQ(unconfirmed(repository.confirmSale(saleOf(2))), ConfirmationState::pending);
  HostedWriteHooks throwingHooks = hostedHooks();
  // This trigger throws at the call and returns no future, unlike the failed one above. The sale
  // is already committed by then, so the caller is told pending in both cases and can send the
  // same sale again.
  throwingHooks.trigger = []() -> QFuture<void> { throw StateError("Not signed in."); };
  const SqliteRepositoryOptions throwing = hostedOptions(throwingHooks);
  EXPECT_EQ(unconfirmed(SqliteBusinessRepository(path(), shopA(), throwing).confirmSale(saleOf(2))),
            ConfirmationState::pending);
  EXPECT_EQ(Inspector(path()).texts("SELECT state FROM outbox"), QStringList{"blocked"});

  syncFailure = nullptr;
  verdict = SyncVerdict::confirmed;
  echoed = saleOf(2);
  EXPECT_EQ(awaitResult(repository.confirmSale(saleOf(2)))->sales().size(), 1);
  EXPECT_EQ(Inspector(path()).texts("SELECT id FROM local_operation"), QStringList{deviceId() + ":sale:k1"});
}

// A sync already under way may have staged before the commit: the answer
// comes from the attempt the write itself triggers once committed, and only
// when that attempt is over.
TEST_F(HostedRepositoryTest, TheAnswerWaitsForASyncThatStartedAfterTheCommit) {
  // A QPromise can be moved but not copied, so the trigger and the test share it through a
  // pointer. It is started and left unfinished, which keeps the sync attempt open until the test
  // ends it.
  auto attempt = std::make_shared<QPromise<void>>();
  attempt->start();
  // -1 means not triggered yet. The trigger counts through a connection of its own, so a count of
  // 1 proves that the operation was committed before the sync began.
  std::atomic<std::int64_t> journalledWhenTriggered = -1;
  HostedWriteHooks hooks = hostedHooks();
  hooks.trigger = [&journalledWhenTriggered, attempt, path = path()] {
    journalledWhenTriggered = Inspector(path).count("SELECT count(*) FROM outbox WHERE state='blocked'");
    return attempt->future();
  };
  const SqliteRepositoryOptions options = hostedOptions(hooks);
  const QFuture<SnapshotPtr> written = SqliteBusinessRepository(path(), shopA(), options).confirmSale(saleOf(2));
  ASSERT_TRUE(waitUntil([&] { return journalledWhenTriggered >= 0; }));
  EXPECT_EQ(journalledWhenTriggered, 1);
  // The outbox row is already confirmed, yet the write has to go on waiting until the attempt
  // ends. The final read then finds no sale: settling changed the outbox, but nothing here stored
  // the records that the service would echo.
  settleBlocked(path(), SyncVerdict::confirmed);
  EXPECT_FALSE(written.isFinished());
  attempt->finish();
  EXPECT_TRUE(awaitResult(written)->sales().isEmpty());
}

TEST_F(HostedRepositoryTest, AMedicineRegisteredTwiceFromOneFormIsOneOperation) {
  const MedicineOperation operation{zincRegistration(), QStringLiteral("form-key-1")};
  SqliteBusinessRepository repository = hosted();
  EXPECT_EQ(unconfirmed(repository.runMedicineOperation(operation)), ConfirmationState::pending);
  verdict = SyncVerdict::confirmed;
  awaitResult(repository.runMedicineOperation(operation));
  EXPECT_EQ(hostedAuthorizations, 2);
  EXPECT_EQ(Inspector(path()).texts("SELECT id FROM local_operation"), QStringList{deviceId() + ":form-key-1"});
}

TEST_F(HostedRepositoryTest, HostedSentences) {
  const QString otherShop = "Workspace belongs to another shop.";
  // local has a workspace but no hosted session; foreign has both but names shop-b on a file of
  // shop-a. The last check uses a path with no file, which counts as not belonging to the shop
  // either. None of them gets as far as a hosted authorization or a journal row.
  SqliteBusinessRepository local = authorized();
  SqliteBusinessRepository foreign = hosted(LocalWorkspace{"shop-b", "actor-1"});
  const struct {
    const char* name;
    std::function<QFuture<SnapshotPtr>()> write;
    QString message;
  } cases[] = {
      {"draft outside hosted production", [&] { return local.saveSaleDraft(saleOf(1)); },
       "Hosted authorization required."},
      {"sale of another shop", [&] { return foreign.confirmSale(saleOf(1)); }, otherShop},
      {"draft of another shop", [&] { return foreign.saveSaleDraft(saleOf(1)); }, otherShop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf<StateError>([&] { awaitResult(c.write()); }).message(), c.message);
  }
  const QString unprovisioned = dir.filePath("new.sqlite");
  EXPECT_EQ(failureOf<StateError>([&] {
              awaitResult(SqliteBusinessRepository(unprovisioned, shopA(), hostedOptions()).confirmSale(saleOf(1)));
            }).message(),
            otherShop);
  EXPECT_EQ(hostedAuthorizations, 0);
  EXPECT_EQ(journalRows(), 0);
}

// The real translation refuses a logo this way.
TEST_F(HostedRepositoryTest, AnUntranslatableOfflineActionIsRefusedWhenSaved) {
  SqliteRepositoryOptions options = hostedOptions();
  options.replicaRegistry = [](LocalDatabase& database) { return std::make_unique<RecordingRegistry>(database); };
  // options already holds this same translator, so the refusal set here is in force when the write
  // runs. Saving preferences is an offline action and succeeds without waiting for the service, so
  // an untranslatable one has to be refused before it is journalled.
  translator->refusal = UnsupportedSyncOperation("invoiceLogoPolicyUnavailable", "Invoice logos cannot be synced yet.");
  SqliteBusinessRepository repository(path(), shopA(), options);
  expectRefusal(
      [&] {
        awaitResult(repository.executeLedger(SavePreferences{"p1", {{"clinic", "Asha Care"}}}));
      },
      "confirmation", "Invoice logos cannot be synced yet.");
  EXPECT_EQ(journalRows(), 0);
}

TEST_F(HostedRepositoryTest, ADraftIsListedOnceThenReplacedByItsOperation) {
  SqliteBusinessRepository repository = hosted();
  // Both drafts have the key k1, so the second replaces the first: the list shows one line, and
  // the quantity submitted later is 2.
  awaitResult(repository.saveSaleDraft(saleOf(1)));
  awaitResult(repository.saveSaleDraft(saleOf(2)));
  EXPECT_EQ(listed(repository), QStringList{"sale:k1 draft -"});
  EXPECT_EQ(awaitResult(repository.hostedConfirmations()).first().title, "Sale INV-k1 · Asha");
  EXPECT_EQ(journalRows(), 0);

  verdict = SyncVerdict::acceptedNotApplied;
  // A draft is named by "sale:" and its key, without a device id, because it is not in the
  // journal. Once submitted, it is listed under the id of its operation instead, and the draft is
  // gone.
  EXPECT_EQ(unconfirmed(repository.submitSaleDraft(QStringLiteral("sale:k1"))), ConfirmationState::pending);
  EXPECT_EQ(listed(repository), QStringList{"dev:sale:k1 pending -"});
  // The submitted sale is the last one saved.
  EXPECT_EQ(Inspector(path()).count("SELECT json_extract(payload,'$.payload.items[0].quantity') FROM local_operation"),
            2);
  // Saving the journalled sale again stores nothing.
  awaitResult(repository.saveSaleDraft(saleOf(2)));
  EXPECT_EQ(listed(repository), QStringList{"dev:sale:k1 pending -"});
}

TEST_F(HostedRepositoryTest, ARejectedSaleIsExplainedAndEachCopyIsANewDraft) {
  SqliteBusinessRepository repository = hosted();
  verdict = SyncVerdict::rejected;
  EXPECT_EQ(unconfirmed(repository.confirmSale(saleOf(2))), ConfirmationState::rejected);
  const QString rejected = deviceId() + ":sale:k1";
  EXPECT_EQ(listed(repository), QStringList{"dev:sale:k1 rejected INSUFFICIENT_STOCK"});

  // Two copies of one rejected sale must not overwrite each other, so each becomes a draft with an
  // id of its own, and the rejected operation stays listed behind them.
  awaitResult(repository.redraftRejectedSale(rejected));
  awaitResult(repository.redraftRejectedSale(rejected));
  const QList<HostedConfirmation> items = awaitResult(repository.hostedConfirmations());
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items.last().id, rejected);
  EXPECT_EQ(items[0].state, ConfirmationState::draft);
  EXPECT_EQ(items[1].state, ConfirmationState::draft);
  EXPECT_NE(items[0].id, items[1].id);
  EXPECT_EQ(items[0].title, "Sale INV-k1 · Asha");

  EXPECT_EQ(failureOf<StateError>([&] { awaitResult(repository.redraftRejectedSale(items[0].id)); }).message(),
            "Only a rejected sale can be copied to a new draft.");
}

TEST_F(HostedRepositoryTest, OutsideHostedProductionThereIsNothingToConfirm) {
  QTemporaryDir empty;
  // Neither repository below has a hosted session, so the empty answer has to come without opening
  // the database; opening it would create this file.
  const QString untouched = empty.filePath("operational.sqlite");
  for (SqliteBusinessRepository repository :
       {SqliteBusinessRepository(untouched, shopA()),
        SqliteBusinessRepository(untouched, shopA(), {.authorizedWorkspace = workspace})}) {
    EXPECT_TRUE(awaitResult(repository.hostedConfirmations()).isEmpty());
    EXPECT_FALSE(repository.confirmsHostedWrites());
  }
  EXPECT_FALSE(QFileInfo::exists(untouched));
  EXPECT_TRUE(hosted().confirmsHostedWrites());
}

}  // namespace sqlite_business_repository_test
