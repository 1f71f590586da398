/*
 * Checks the secure-store entries a session keeps for one project, one API and the selected
 * business: how their keys are formed, when a device binding is accepted, written or refused, and
 * whose remembered user is read. The fixture's entries ask for the business through a callback, so
 * changing `shop` moves later calls to another key. checkDeviceBinding is tested for its detailed
 * failures, and bindDevice for folding these into one secure-storage sentence. A helper turns a
 * future's failure into text, so that the tables can compare type and sentence together.
 */
#include "app/session/session_secure_entries.h"

#include "app/event_loop_support.h"
#include "core/support/errors.h"
#include "data/auth/auth_failure.h"
#include "support/memory_secure_store.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace carvelo {
namespace session_secure_entries_test {

using testing::waitUntil;

QString sha256(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// What a finished future failed with: the failure's type and sentence,
// or nothing when it succeeded.
template <typename T>
std::optional<QString> failureOf(QFuture<T> future) {
  // A future that does not finish in time is reported as text, so the comparison fails with a
  // readable value instead of blocking in waitForFinished below.
  if (!waitUntil([&] { return future.isFinished(); })) return QStringLiteral("unfinished");
  try {
    // The future has finished, so this does not block; it throws the stored exception again. A
    // type other than the three caught here passes on to the test itself.
    future.waitForFinished();
  } catch (const AuthException& failure) {
    return QStringLiteral("AuthException: ") + failure.message();
  } catch (const SecureStoreError& failure) {
    return QStringLiteral("SecureStoreError: ") + failure.message();
  } catch (const StateError& failure) {
    return QStringLiteral("StateError: ") + failure.message();
  }
  return std::nullopt;
}

const QString kProject = QStringLiteral("carvelo-prod");
const QUrl kApi(QStringLiteral("https://api.carvelo.test"));
// The text failureOf gives when bindDevice refuses, whatever the cause underneath.
const QString kSecureStorage = QStringLiteral("AuthException: ") + authFailureSentence(AuthFailure::secureStorage);

struct SessionSecureEntriesTest : ::testing::Test {
  void SetUp() override { testing::ensureApplication(); }

  QString rememberedKeyOf(const QString& shopId) const {
    return QStringLiteral("carvelo.remembered.") +
           sha256(QStringLiteral(R"(["%1","%2","%3"])").arg(kProject, kApi.toString(), shopId));
  }

  MemorySecureStore store;
  QString shop = QStringLiteral("shop-a");
  // Declared after `store` and `shop` because members are initialized in order and this one is
  // built over both. The callback reads `shop` when it is called, so a test switches business by
  // assigning the string.
  SessionSecureEntries entries{kProject, kApi, secureReadOf(store), secureWriteOf(store), [this] { return shop; }};
};

TEST_F(SessionSecureEntriesTest, FormsTheStoresKeys) {
  EXPECT_EQ(entries.rememberedKey(), rememberedKeyOf("shop-a"));
  shop = QStringLiteral("shop-b");
  EXPECT_EQ(entries.rememberedKey(), rememberedKeyOf("shop-b"));
  // The user id has a character outside ASCII, which pins the hash to the UTF-8 bytes: in another
  // encoding the digest would differ.
  EXPECT_EQ(deviceBindingKey(QStringLiteral("carvelo.remembered.abc"), QStringLiteral("user-\u00e9")),
            QStringLiteral("carvelo.remembered.abc.") + sha256(QStringLiteral("user-\u00e9")) + ".device.v1");
  EXPECT_EQ(offlineGrantStoreKey(QStringLiteral("0f1e2d")), "carvelo.cloud.0f1e2d.offline.v1");

  shop.clear();
  try {
    entries.rememberedKey();
    ADD_FAILURE() << "a key without a business";
  } catch (const StateError& failure) {
    EXPECT_EQ(failure.message(), "Business not selected");
  }
}

TEST_F(SessionSecureEntriesTest, ChecksTheDeviceBindingOfEachPhase) {
  using Phase = HostedDeviceBinding;
  // One row gives the entry before the check, the store's faults, the failure expected and the
  // entry afterwards. An empty optional means no entry or no failure. The device checked is
  // device-1 in each row, so a stored device-2 is the mismatch.
  struct Case {
    const char* name;
    Phase phase;
    std::optional<QString> stored;
    MemorySecureStore::Faults faults;
    std::optional<QString> failure;
    std::optional<QString> storedAfter;
  };
  const QString mismatch = QStringLiteral("StateError: Secure device binding mismatch");
  // A missing entry is what tells the phases apart: restore refuses it, before enrolment it is
  // accepted and stays missing, and after approval device-1 is written. Another device's entry is
  // refused in all three and left as it was. A write that keeps nothing must also be noticed, so a
  // write without an error is not enough.
  const Case cases[] = {
      {"restore, same", Phase::restore, "device-1", {}, std::nullopt, "device-1"},
      {"restore, none", Phase::restore, std::nullopt, {}, "StateError: Secure device binding missing", std::nullopt},
      {"restore, other", Phase::restore, "device-2", {}, mismatch, "device-2"},
      {"before enrolment, none", Phase::beforeEnrollment, std::nullopt, {}, std::nullopt, std::nullopt},
      {"before enrolment, same", Phase::beforeEnrollment, "device-1", {}, std::nullopt, "device-1"},
      {"before enrolment, other", Phase::beforeEnrollment, "device-2", {}, mismatch, "device-2"},
      {"after approval, none", Phase::afterApproval, std::nullopt, {}, std::nullopt, "device-1"},
      {"after approval, same", Phase::afterApproval, "device-1", {}, std::nullopt, "device-1"},
      {"after approval, other", Phase::afterApproval, "device-2", {}, mismatch, "device-2"},
      {"after approval, a write that stores nothing",
       Phase::afterApproval,
       std::nullopt,
       {.ignoreWrites = true},
       "StateError: Secure device binding write failed",
       std::nullopt},
      {"after approval, a failing write",
       Phase::afterApproval,
       std::nullopt,
       {.failWrites = true},
       "SecureStoreError",
       std::nullopt},
      {"a failing read", Phase::beforeEnrollment, "device-1", {.failReads = true}, "SecureStoreError", "device-1"},
  };
  const QString key = QStringLiteral("binding");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySecureStore cell;
    if (c.stored) cell.put(key, *c.stored);
    cell.setFaults(c.faults);
    // Counted after the entry was put in place, so that only writes made by the check itself can
    // change the number.
    const int writesBefore = cell.writeCount();
    const std::optional<QString> failure =
        failureOf(checkDeviceBinding(secureReadOf(cell), secureWriteOf(cell), key, "device-1", c.phase));
    // For a failing store only the type is compared, because the sentence after it is the store's
    // own.
    if (c.failure && c.failure->startsWith("SecureStoreError")) {
      ASSERT_TRUE(failure);
      EXPECT_TRUE(failure->startsWith("SecureStoreError")) << failure->toStdString();
    } else {
      EXPECT_EQ(failure, c.failure);
    }
    // contains() decides first, since value() gives an empty string for a missing key and would
    // blur absent with empty.
    EXPECT_EQ(cell.entries().contains(key) ? std::optional(cell.entries().value(key)) : std::nullopt, c.storedAfter);
    // A binding already in place is never written again.
    if (c.stored) {
      EXPECT_EQ(cell.writeCount(), writesBefore);
    }
  }
}

TEST_F(SessionSecureEntriesTest, BindDeviceReachesTheSessionAsASecureStorageFailure) {
  // bindDevice forms its key from the selected business and the user. The rows put their entry
  // under this separately built key, so the matching row passes only if both agree.
  const QString key = deviceBindingKey(rememberedKeyOf("shop-a"), "user-1");
  struct Case {
    const char* name;
    std::function<void(MemorySecureStore&)> arrange;
    HostedDeviceBinding phase;
    std::optional<QString> failure;
  };
  const Case cases[] = {
      {"matching", [&](MemorySecureStore& s) { s.put(key, "device-1"); }, HostedDeviceBinding::restore, std::nullopt},
      {"mismatch", [&](MemorySecureStore& s) { s.put(key, "device-9"); }, HostedDeviceBinding::afterApproval,
       kSecureStorage},
      {"missing", [](MemorySecureStore&) {}, HostedDeviceBinding::restore, kSecureStorage},
      {"write failed", [](MemorySecureStore& s) { s.setFaults({.ignoreWrites = true}); },
       HostedDeviceBinding::afterApproval, kSecureStorage},
      {"store failure", [](MemorySecureStore& s) { s.setFaults({.failReads = true}); },
       HostedDeviceBinding::beforeEnrollment, kSecureStorage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySecureStore cell;
    c.arrange(cell);
    const SessionSecureEntries over(kProject, kApi, secureReadOf(cell), secureWriteOf(cell), [] { return "shop-a"; });
    EXPECT_EQ(failureOf(over.bindDevice("user-1", "device-1", c.phase)), c.failure);
  }

  // The binding of the user in the selected business only.
  ASSERT_EQ(failureOf(entries.bindDevice("user-1", "device-1", HostedDeviceBinding::afterApproval)), std::nullopt);
  EXPECT_EQ(store.entries().value(key), "device-1");
  shop = QStringLiteral("shop-b");
  // Same user and device, but shop-b leads to a key with no entry, and restore refuses a missing
  // binding.
  EXPECT_EQ(failureOf(entries.bindDevice("user-1", "device-1", HostedDeviceBinding::restore)), kSecureStorage);

  // Without a business the caller learns so as it is.
  shop.clear();
  // The failure has to arrive inside the future: a throw from the call itself would happen before
  // failureOf enters its try block. It also keeps its own type instead of becoming the
  // secure-storage sentence.
  EXPECT_EQ(failureOf(entries.bindDevice("user-1", "device-1", HostedDeviceBinding::restore)),
            "StateError: Business not selected");
}

TEST_F(SessionSecureEntriesTest, TheRememberedUserBelongsToTheSelectedBusiness) {
  ASSERT_EQ(failureOf(entries.writeRememberedUser(QStringLiteral("user-1"))), std::nullopt);
  EXPECT_EQ(store.entries().value(rememberedKeyOf("shop-a")), "user-1");
  QFuture<std::optional<QString>> read = entries.readRememberedUser();
  // Checked before result(), which would throw a stored failure again. The helper takes a copy,
  // but copies of a QFuture share one state, so `read` can still be asked.
  ASSERT_EQ(failureOf(read), std::nullopt);
  EXPECT_EQ(read.result(), "user-1");

  shop = QStringLiteral("shop-b");
  read = entries.readRememberedUser();
  ASSERT_EQ(failureOf(read), std::nullopt);
  EXPECT_EQ(read.result(), std::nullopt);

  // No business: nothing is read, written or refused.
  shop.clear();
  const int writes = store.writeCount();
  read = entries.readRememberedUser();
  ASSERT_EQ(failureOf(read), std::nullopt);
  EXPECT_EQ(read.result(), std::nullopt);
  EXPECT_EQ(failureOf(entries.writeRememberedUser(QStringLiteral("user-2"))), std::nullopt);
  EXPECT_EQ(failureOf(entries.writeRememberedUser(std::nullopt)), std::nullopt);
  EXPECT_EQ(store.writeCount(), writes);
  // The call without a user could have deleted an entry, and the write count alone might not show
  // that, so the entry of shop-a is looked at too.
  EXPECT_EQ(store.entries().value(rememberedKeyOf("shop-a")), "user-1");

  // No user deletes the entry.
  shop = QStringLiteral("shop-a");
  EXPECT_EQ(failureOf(entries.writeRememberedUser(std::nullopt)), std::nullopt);
  EXPECT_FALSE(store.entries().contains(rememberedKeyOf("shop-a")));
}

}  // namespace session_secure_entries_test
}  // namespace carvelo
