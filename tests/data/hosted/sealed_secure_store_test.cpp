/*
 * Checks where SealedSecureStore puts a value and what it reports when a part of it is missing,
 * damaged or refused. A value of up to 1,024 UTF-8 bytes goes into the inner store as it is; a
 * longer one goes into a file, and the inner store holds only its seal key. The fixture keeps hold
 * of the inner store and the folder, so a test can inspect or spoil either half directly. A value
 * that cannot be recovered must throw SecureStoreError, and nullopt is kept for one that is not
 * there.
 */
#include "data/hosted/sealed_secure_store.h"

#include "core/async/futures.h"
#include "support/memory_secure_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace carvelo;

namespace sealed_secure_store_test {

const QString kKey = QStringLiteral("carvelo.cloud.0123abcd.offline.v1");

class SealedSecureStoreTest : public ::testing::Test {
 protected:
  std::optional<QString> read(const QString& key = kKey) { return awaitResult(store_.read(key)); }
  void write(const QString& value, const QString& key = kKey) { store_.write(key, value).waitForFinished(); }
  void remove(const QString& key = kKey) { store_.remove(key).waitForFinished(); }
  bool sealedFileExists(const QString& key = kKey) const { return QFile::exists(store_.sealedFilePath(key)); }
  QByteArray sealedFile() const {
    QFile file(store_.sealedFilePath(kKey));
    // ASSERT_ macros need a function returning void, so a failed open is only noted here and the
    // read goes on.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }
  // The file is closed by its destructor, so the new bytes are in place before the caller reads
  // through the store.
  void replaceSealedFile(const QByteArray& bytes) const {
    QFile file(store_.sealedFilePath(kKey));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

  QTemporaryDir folder_;
  std::shared_ptr<MemorySecureStore> inner_ = std::make_shared<MemorySecureStore>();
  SealedSecureStore store_{inner_, folder_.filePath(QStringLiteral("secure"))};
};

TEST_F(SealedSecureStoreTest, ValuesOverTheBoundGoToASealedFileAndComeBack) {
  struct Case {
    const char* what;
    QString value;
    bool sealed;
  };
  // The bound counts UTF-8 bytes and not characters: 512 characters of two bytes make 1,024 and
  // stay plain, while 342 of three bytes make 1,026 and are sealed.
  const Case cases[] = {
      {"empty", QString(), false},
      {"1,024 UTF-8 bytes", QString(1024, QLatin1Char('a')), false},
      {"1,025 UTF-8 bytes", QString(1025, QLatin1Char('a')), true},
      {"512 two-byte characters", QString(512, QChar(0x00e9)), false},
      {"342 three-byte characters", QString(342, QChar(0x0928)), true},
      {"a 16,384-character refresh token", QString(16384, QLatin1Char('R')), true},
  };
  // The cases write to the same key in turn, so each write must also clear the other form: the
  // fourth case has to remove the file the third one left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.value);
    EXPECT_EQ(read(), c.value);
    EXPECT_EQ(sealedFileExists(), c.sealed);
    EXPECT_EQ(inner_->entries().contains(kKey), !c.sealed);
    for (const QString& stored : inner_->entries()) EXPECT_FALSE(stored.contains(QStringLiteral("RRRR")));
  }
}

TEST_F(SealedSecureStoreTest, TheFileIsNamedByTheKeyDigestAndTheSealKeyIsKeptBesideTheEntry) {
  write(QString(2000, QLatin1Char('x')));
  // The SHA-256 digest in hex gives a name of fixed length that does not show the key.
  EXPECT_EQ(store_.sealedFilePath(kKey),
            folder_.filePath(QStringLiteral("secure/")) +
                QString::fromLatin1(QCryptographicHash::hash(kKey.toUtf8(), QCryptographicHash::Sha256).toHex()) +
                QStringLiteral(".sealed"));
  const auto entries = inner_->entries();
  // The seal key is the sole entry, so no part of the value was stored under kKey itself.
  ASSERT_EQ(entries.keys(), QList<QString>{kKey + QStringLiteral(".sealkey.v1")});
  EXPECT_EQ(QByteArray::fromBase64(entries.begin().value().toLatin1()).size(), 32);
}

TEST_F(SealedSecureStoreTest, EachWriteTakesAFreshNonce) {
  const QString value(2000, QLatin1Char('x'));
  write(value);
  const QByteArray first = sealedFile();
  // Key and value are the same as before, so a difference between the files can only come from
  // what the write itself draws anew.
  write(value);
  EXPECT_NE(sealedFile(), first);
  EXPECT_EQ(read(), value);
}

TEST_F(SealedSecureStoreTest, AFileThatDoesNotAuthenticateIsAStoreFailureNeverAnAbsentValue) {
  write(QString(2000, QLatin1Char('x')));
  const QByteArray good = sealedFile();
  // The other entry's file is intact under its own key, so putting it in place of this one checks
  // that a sealed file is tied to its entry.
  write(QString(3000, QLatin1Char('y')), QStringLiteral("other.entry"));
  QFile other(store_.sealedFilePath(QStringLiteral("other.entry")));
  ASSERT_TRUE(other.open(QIODevice::ReadOnly));
  const QByteArray otherEntrysFile = other.readAll();

  struct Case {
    const char* what;
    QByteArray file;
  };
  QByteArray flipped = good;
  flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 1);
  // The seal key stays untouched throughout. Even an empty file must throw, because a file that
  // exists says that a value was stored.
  const Case cases[] = {
      {"one byte flipped", flipped},
      {"cut short", good.first(good.size() - 1)},
      {"empty", QByteArray()},
      {"another entry's file", otherEntrysFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    replaceSealedFile(c.file);
    EXPECT_THROW(read(), SecureStoreError);
  }
}

TEST_F(SealedSecureStoreTest, ASealKeyWithoutItsFileReadsAsAbsent) {
  write(QString(2000, QLatin1Char('x')));
  // Only the seal key is left, and it holds no value by itself, so the read finds nothing and does
  // not fail.
  ASSERT_TRUE(QFile::remove(store_.sealedFilePath(kKey)));
  EXPECT_EQ(read(), std::nullopt);
}

TEST_F(SealedSecureStoreTest, ADamagedSealKeyIsAStoreFailure) {
  write(QString(2000, QLatin1Char('x')));
  // Spoils the key directly in the inner store and leaves the sealed file intact; the text does
  // not decode to the 32 bytes of a key.
  inner_->put(SealedSecureStore::sealKeyName(kKey), QStringLiteral("not a key"));
  EXPECT_THROW(read(), SecureStoreError);
}

TEST_F(SealedSecureStoreTest, SwitchingBetweenPlainAndSealedLeavesOneForm) {
  const QString large(2000, QLatin1Char('x'));
  write(QStringLiteral("short"));
  write(large);
  EXPECT_FALSE(inner_->entries().contains(kKey));
  EXPECT_EQ(read(), large);
  write(QStringLiteral("short again"));
  EXPECT_FALSE(sealedFileExists());
  // Going back to a short value must clear away the seal key as well as the file.
  EXPECT_EQ(inner_->entries().keys(), QList<QString>{kKey});
  EXPECT_EQ(read(), QStringLiteral("short again"));
}

TEST_F(SealedSecureStoreTest, RemoveDeletesTheEntryTheFileAndTheSealKey) {
  write(QString(2000, QLatin1Char('x')));
  remove();
  EXPECT_FALSE(sealedFileExists());
  EXPECT_TRUE(inner_->entries().isEmpty());
  EXPECT_EQ(read(), std::nullopt);
  remove();  // nothing there: still fine
}

TEST_F(SealedSecureStoreTest, AFailedFileWriteFailsAndKeepsThePreviousValue) {
  const QString previous(2000, QLatin1Char('p'));
  write(previous);
  // The callback returning false makes the file write fail. This store shares the inner store and
  // folder with store_, so the read below shows what the failed write left behind.
  SealedSecureStore failing(inner_, folder_.filePath(QStringLiteral("secure")), [](int) { return false; });
  EXPECT_THROW(failing.write(kKey, QString(2000, QLatin1Char('n'))).waitForFinished(), SecureStoreError);
  EXPECT_EQ(read(), previous);
}

TEST_F(SealedSecureStoreTest, InnerStoreFailuresPassOn) {
  struct Case {
    const char* what;
    MemorySecureStore::Faults faults;
    std::function<void()> operation;
  };
  const QString large(2000, QLatin1Char('x'));
  // "fresh" has no seal key yet, so sealing under it must first put one in the inner store, where
  // the fault lies. A key lost on the way must fail the write, since a file sealed with it could
  // not be opened again.
  const Case cases[] = {
      {"read", {.failReads = true}, [&] { read(); }},
      {"sealed write", {.failWrites = true}, [&] { write(large + QLatin1Char('!'), QStringLiteral("fresh")); }},
      {"plain write", {.failWrites = true}, [&] { write(QStringLiteral("small")); }},
      {"seal key lost on its way", {.ignoreWrites = true}, [&] { write(large, QStringLiteral("fresh")); }},
      {"remove", {.failRemoves = true}, [&] { remove(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Runs before the faults are set, so the read and remove cases have a value to work on; the
    // faults are cleared again after each case for the same reason.
    write(large);
    inner_->setFaults(c.faults);
    EXPECT_THROW(c.operation(), SecureStoreError);
    inner_->setFaults({});
  }
}

TEST_F(SealedSecureStoreTest, WhatAKilledWriteLeftBehindIsRemovedAtTheNextStart) {
  write(QString(2000, QLatin1Char('x')));
  const QString leftover = folder_.filePath(QStringLiteral("secure/.sealing-abc123"));
  ASSERT_TRUE(QDir().mkpath(leftover));
  // Constructing the store is enough to clear the leftover, which is checked before anything is
  // read. The sealed file beside it must survive.
  SealedSecureStore restarted(inner_, folder_.filePath(QStringLiteral("secure")));
  EXPECT_FALSE(QFileInfo::exists(leftover));
  EXPECT_EQ(awaitResult(restarted.read(kKey)), QString(2000, QLatin1Char('x')));
}

// A Windows credential holds 2,560 bytes, which is 1,280 UTF-16 units of two bytes, so 1,281 is
// one too many. With this limit in the double, the tests above would fail if a long value were
// passed on to it unsealed.
TEST(MemorySecureStoreTest, RefusesValuesOverTheWindowsCredentialBound) {
  MemorySecureStore store;
  store.write(QStringLiteral("k"), QString(1280, QLatin1Char('a'))).waitForFinished();
  EXPECT_EQ(awaitResult(store.read(QStringLiteral("k")))->size(), 1280);
  EXPECT_THROW(store.write(QStringLiteral("k"), QString(1281, QLatin1Char('a'))).waitForFinished(), SecureStoreError);
}

}  // namespace sealed_secure_store_test
