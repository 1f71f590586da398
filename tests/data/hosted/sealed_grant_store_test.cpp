/*
 * Keeps an offline grant in a SealedSecureStore and checks what is left of it after a reopen, a
 * damaged file, a process killed during a write and a workspace released early. renew() brings in
 * a signed grant from a scripted source, and authorizeRefusal() then gives the reason a workspace
 * refuses, empty when it allows the action. The tests keep one in-memory keychain and one folder,
 * so a newly opened workspace finds what an earlier one stored. Store steps need this thread, so
 * waits must keep its event loop turning.
 */
#include "app/event_loop_support.h"
#include "data/hosted/event_loop_wait.h"
#include "data/hosted/sealed_secure_store.h"
#include "data/hosted/secure_authorized_workspace.h"
#include "data/hosted/workspace_test_support.h"
#include "support/child_process.h"
#include "support/memory_secure_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace carvelo::testing {
namespace sealed_grant_store_test {

const QString kStorageKey = QStringLiteral("carvelo.cloud.0123abcd.offline.v1");
const QString kExpense = QStringLiteral("expense.record");
// Ids as long as they may be make a record of well over 1,024 bytes.
const QString kUid = QString(128, QLatin1Char('u'));
const QString kGrantId = QString(128, QLatin1Char('g'));

// The uid must be the same kUid that openOver() and evidenceAt() use, or the grant and the
// evidence would name different users.
Json longPayload() {
  Json payload = ownerPayload();
  payload["uid"] = kUid.toStdString();
  payload["grantId"] = kGrantId.toStdString();
  return payload;
}

// The grant record is larger than a Windows credential holds, so it lives
// sealed in a file; the store's operations start on this (the UI) thread
// while the grant store runs on its own.
class SealedGrantStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureApplication(); }

  std::shared_ptr<SecureAuthorizedWorkspace> open() { return openOver(store_, &storeThread_); }
  // The storeThread object marks, by the thread it lives on, where the store's operations start;
  // the child process below passes null.
  std::shared_ptr<SecureAuthorizedWorkspace> openOver(SealedSecureStore& store, QObject* storeThread) {
    const OfflineGrantPolicy policy({kExpense, QStringLiteral("reminder.status")}, 86400);
    return SecureAuthorizedWorkspace::secure({{QStringLiteral("carvelo-test-1"), publicKeyOf(GrantWorld::key())}},
                                             policy, QStringLiteral("shop-1"), kStorageKey, kUid, true,
                                             {secureReadOf(store), secureWriteOf(store), storeThread}, hand_.clocks());
  }

  QString authorizeRefusal(SecureAuthorizedWorkspace& workspace) {
    return grantRefusal([&] {
      awaitOnEventLoop(workspace.authorize(kExpense, kUid, QStringLiteral("till-1"), QStringLiteral("shop-1")));
    });
  }

  static AuthenticatedAuthorizationEvidence evidenceAt(std::int64_t serverTime) {
    AuthenticatedAuthorizationEvidence evidence = ownerEvidence(serverTime);
    evidence.uid = kUid;
    return evidence;
  }

  void renew(SecureAuthorizedWorkspace& workspace) {
    source_.grant(signedEnvelope(GrantWorld::key(), longPayload()));
    source_.evidence(evidenceAt(kIssuedAt));
    QFuture<void> renewal = workspace.renew(kExpense, QStringLiteral("till-1"), source_);
    // Blocking at once would hold up the store steps that need this thread. Once the renewal has
    // finished, waitForFinished() returns immediately and throws if it failed.
    waitUntil([&] { return renewal.isFinished(); });
    renewal.waitForFinished();
  }

  QTemporaryDir folder_;
  std::shared_ptr<MemorySecureStore> keychain_ = std::make_shared<MemorySecureStore>();
  // Built from folder_ and keychain_, so it has to be declared after both.
  SealedSecureStore store_{keychain_, folder_.filePath(QStringLiteral("secure"))};
  QObject storeThread_;
  HandClocks hand_;
  ScriptedGrantSource source_;
};

TEST_F(SealedGrantStoreTest, TheGrantSurvivesAReopenAndABrokenSealIsNeverAnEmptyRecord) {
  const auto workspace = open();
  renew(*workspace);
  EXPECT_EQ(authorizeRefusal(*workspace), "");
  EXPECT_TRUE(QFile::exists(store_.sealedFilePath(kStorageKey)));

  const auto reopened = open();
  EXPECT_EQ(authorizeRefusal(*reopened), "");

  QFile sealed(store_.sealedFilePath(kStorageKey));
  ASSERT_TRUE(sealed.open(QIODevice::ReadWrite));
  QByteArray bytes = sealed.readAll();
  // Flips the lowest bit of the middle byte and leaves the size as it was. The seek that follows
  // is needed because readAll() left the position at the end.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
  sealed.seek(0);
  sealed.write(bytes);
  sealed.close();
  // A discarded grant gives onlineEvidenceRequired, as the last test shows; the different answer
  // here proves that damage is not taken for absence.
  EXPECT_EQ(authorizeRefusal(*open()), "verificationUnavailable");
}

QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(SealedGrantStoreTest, AnUpdateKilledBeforeItsRenameLeavesThePreviousGrant) {
  renew(*open());
  const QString sealedPath = store_.sealedFilePath(kStorageKey);
  const QByteArray before = contentOf(sealedPath);

  const int status = inAnotherProcess([&] {
    // The same keychain and folder; the process dies once the new record
    // is in its temporary file, before the rename.
    SealedSecureStore dying(keychain_, folder_.filePath(QStringLiteral("secure")), [](int) -> bool {
      // SIGKILL cannot be caught, so no destructor in the child gets to tidy up the temporary
      // file. The return below only satisfies the signature.
      raise(SIGKILL);
      return false;
    });
    // The evidence is 60 later than the one renew() stored, which gives the store a new record to
    // write. No event loop turns in the child, so it names no store thread and simply blocks on
    // the future.
    openOver(dying, nullptr)->recordOnlineEvidence(evidenceAt(kIssuedAt + 60)).waitForFinished();
  });
  // A normal exit would mean that the callback was never reached and the checks below proved
  // nothing.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  // The scratch folder's name starts with a dot, so it is listed only with QDir::Hidden.
  const QStringList scratch = QDir(folder_.filePath(QStringLiteral("secure")))
                                  .entryList({QStringLiteral(".sealing-*")}, QDir::Dirs | QDir::Hidden);
  ASSERT_EQ(scratch.size(), 1);
  // The new record reached its temporary file and was never renamed.
  const QDir temporary(folder_.filePath(QStringLiteral("secure/") + scratch.first()));
  ASSERT_EQ(temporary.entryList(QDir::Files).size(), 1);
  EXPECT_FALSE(contentOf(temporary.filePath(temporary.entryList(QDir::Files).first())).isEmpty());
  EXPECT_EQ(contentOf(sealedPath), before);

  SealedSecureStore restarted(keychain_, folder_.filePath(QStringLiteral("secure")));
  // The earlier grant must still authorize after the restart, and doing so must leave the sealed
  // file unchanged.
  EXPECT_EQ(authorizeRefusal(*openOver(restarted, &storeThread_)), "");
  EXPECT_EQ(contentOf(sealedPath), before);
}

TEST_F(SealedGrantStoreTest, AWorkspaceLetGoOnTheStoreThreadLeavesItsLastStepsToFinish) {
  auto workspace = open();
  renew(*workspace);
  QFuture<void> discarded = workspace->discardCachedGrant();
  workspace.reset();  // must not wait here for a step that needs this thread
  waitUntil([&] { return discarded.isFinished(); });
  EXPECT_NO_THROW(discarded.waitForFinished());
  // The refusal shows that the discard was carried through to the store after its workspace was
  // gone.
  EXPECT_EQ(authorizeRefusal(*open()), "onlineEvidenceRequired");
}

}  // namespace sealed_grant_store_test
}  // namespace carvelo::testing
