/*
 * Checks that consent to hosted sync is tied to project, service origin, business, user and
 * device, and that only one exact stored value grants it. The store works over an in-memory secure
 * store and asks a callback for the selected business, so a test switches business by changing
 * shop_ while the store lives. Tests also read and write the secure store directly, to see what a
 * save left behind and to plant values of their own.
 */
#include "data/hosted/hosted_sync_consent_store.h"

#include "core/async/futures.h"
#include "support/memory_secure_store.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace hosted_sync_consent_store_test {

class HostedSyncConsentStoreTest : public ::testing::Test {
 protected:
  HostedSyncConsentStore makeStore(const char* api = "https://api.carvelo.test/tenant/") {
    // The callback captures the fixture and returns the current shop_ at each call, so a store
    // must not outlive its test. Stores made here share secure_, whatever address they are given.
    return HostedSyncConsentStore(QStringLiteral("carvelo-prod"), QUrl(QString::fromLatin1(api)), secureReadOf(secure_),
                                  secureWriteOf(secure_), [this] { return shop_; });
  }
  bool allows(HostedSyncConsentStore& store, const char* uid, const char* device) {
    return awaitResult(store.allows(QString::fromLatin1(uid), QString::fromLatin1(device)));
  }

  MemorySecureStore secure_;
  QString shop_ = QStringLiteral("shop-1");
};

TEST_F(HostedSyncConsentStoreTest, ConsentBelongsToOneBusinessUserAndDevice) {
  HostedSyncConsentStore store = makeStore();
  EXPECT_FALSE(allows(store, "user-a", "device-1"));
  // Waiting makes the save complete before the next line reads it back.
  store.save(QStringLiteral("user-a"), QStringLiteral("device-1"), true).waitForFinished();
  EXPECT_TRUE(allows(store, "user-a", "device-1"));
  EXPECT_FALSE(allows(store, "user-a", "device-2"));
  EXPECT_FALSE(allows(store, "user-b", "device-1"));
  shop_ = QStringLiteral("shop-2");
  EXPECT_FALSE(allows(store, "user-a", "device-1"));
  // Consent is withdrawn under the business it was given for; with shop-2 still selected the save
  // would address another entry.
  shop_ = QStringLiteral("shop-1");

  store.save(QStringLiteral("user-a"), QStringLiteral("device-1"), false).waitForFinished();
  EXPECT_FALSE(allows(store, "user-a", "device-1"));
  // Withdrawing consent removes the entry instead of storing a refusal.
  EXPECT_TRUE(secure_.entries().isEmpty());
}

TEST_F(HostedSyncConsentStoreTest, OnlyTheExactValueAllowsAndTheKeyHoldsTheOriginDigest) {
  HostedSyncConsentStore store = makeStore();
  const QString key = store.keyFor(QStringLiteral("user-a"), QStringLiteral("device-1"));
  // The key is a fixed prefix plus the SHA-256 of this compact JSON array. The store was given an
  // address ending in /tenant/, yet only scheme and host appear here, so the path plays no part in
  // the key.
  const QByteArray array = R"(["carvelo-prod","https://api.carvelo.test","shop-1","user-a","device-1"])";
  EXPECT_EQ(key, QStringLiteral("carvelo.hosted-sync-consent.v1.") +
                     QString::fromLatin1(QCryptographicHash::hash(array, QCryptographicHash::Sha256).toHex()));
  // Port 8443 makes a different origin and so a different key, while 443 is the default for https
  // and leaves the key as it was.
  EXPECT_NE(makeStore("https://api.carvelo.test:8443/").keyFor(QStringLiteral("user-a"), QStringLiteral("device-1")),
            key);
  EXPECT_EQ(makeStore("https://api.carvelo.test:443").keyFor(QStringLiteral("user-a"), QStringLiteral("device-1")),
            key);
  for (const char* value : {"Allow", "allow ", "true", ""}) {
    secure_.put(key, QString::fromLatin1(value));
    EXPECT_FALSE(allows(store, "user-a", "device-1")) << value;
  }
}

TEST_F(HostedSyncConsentStoreTest, WithoutASelectedBusinessEveryOperationFails) {
  HostedSyncConsentStore store = makeStore();
  shop_.clear();
  // The continuation drops the bool so that both operations fit one list of QFuture<void>; an
  // exception in allows passes through it unchanged, and waitForFinished rethrows it.
  for (QFuture<void> operation : {store.allows(QStringLiteral("u"), QStringLiteral("d")).then([](bool) {}),
                                  store.save(QStringLiteral("u"), QStringLiteral("d"), true)}) {
    try {
      operation.waitForFinished();
      ADD_FAILURE() << "succeeded";
    } catch (const StateError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Business not selected"));
    }
  }
  // The refused save must not have written an entry under an incomplete key.
  EXPECT_TRUE(secure_.entries().isEmpty());
}

}  // namespace hosted_sync_consent_store_test
}  // namespace carvelo::testing
