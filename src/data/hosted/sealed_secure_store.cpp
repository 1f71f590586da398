/*
 * Chooses by encoded size whether a value goes to the inner store or to an encrypted file, and
 * looks in the inner store first when reading. Store operations are chained as futures, while the
 * file work runs synchronously inside their continuations. Those continuations capture `this`, so
 * the object has to outlive the futures it returns. A step that fails stops its chain, which is
 * why each chain puts its deletions last.
 */
#include "data/hosted/sealed_secure_store.h"

#include "core/async/futures.h"
#include "core/support/digest_key.h"
#include "core/support/strict_utf8.h"
#include "data/hosted/aes_gcm_seal.h"
#include "data/scratch_folder.h"

#include <QFile>
#include <QFileInfo>

namespace carvelo {

namespace {

const QString kScratchPrefix = QStringLiteral(".sealing-");
// Far above any value the system keeps; a larger file is not one of ours.
constexpr qint64 kLargestSealedFile = 16 * 1024 * 1024;

[[noreturn]] void storeFailed(const QString& why) { throw SecureStoreError(why); }

// Decodes strictly: a character outside base64, or a length other than kSealKeyBytes, gives
// nothing. Callers report that as damage instead of making a new key, because a new key could not
// open the file sealed under the old one.
std::optional<QByteArray> sealKeyOf(const QString& text) {
  const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != kSealKeyBytes) return std::nullopt;
  return decoded.decoded;
}

}  // namespace

SealedSecureStore::SealedSecureStore(std::shared_ptr<SecureStore> inner, QString folder, SyncToDisk sync)
    : inner_(std::move(inner)), folder_(std::move(folder)), sync_(std::move(sync)) {
  if (QFileInfo(folder_).isDir()) removeAbandonedScratch(folder_, kScratchPrefix);
}

// The hash gives a name of fixed length made of hex digits, so characters such as "/" in a key
// never reach the path.
QString SealedSecureStore::sealedFilePath(const QString& key) const {
  return folder_ + QLatin1Char('/') + sha256Hex(key.toUtf8()) + QStringLiteral(".sealed");
}

QString SealedSecureStore::sealKeyName(const QString& key) { return key + QStringLiteral(".sealkey.v1"); }

QFuture<std::optional<QString>> SealedSecureStore::read(const QString& key) {
  return andThen(inner_->read(key), [this, key](std::optional<QString> plain) {
    if (plain) return readyFuture(std::move(plain));
    return andThen(inner_->read(sealKeyName(key)), [this, key](const std::optional<QString>& keyText) {
      // Without its seal key a file could not be opened, so the file is not even looked for.
      if (!keyText) return std::optional<QString>();
      const std::optional<QByteArray> sealKey = sealKeyOf(*keyText);
      if (!sealKey) storeFailed(QStringLiteral("The secure store holds a damaged seal key."));
      return readSealedFile(key, *sealKey);
    });
  });
}

QFuture<void> SealedSecureStore::write(const QString& key, const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  // The limit counts encoded bytes, not characters: 1,024 bytes stay plain and 1,025 are sealed,
  // so 600 two-byte characters (1,200 bytes) go to a file.
  if (utf8.size() <= kLargestPlainValue) {
    return andThen(inner_->write(key, value), [this, key] { return removeSealed(key); });
  }
  return andThen(sealKeyFor(key), [this, key, utf8](const QByteArray& sealKey) {
    writeSealedFile(key, sealKey, utf8);
    // Reached only after the file was verified. If sealing throws, the earlier plain entry is
    // still there and is what reads return.
    return inner_->remove(key);
  });
}

QFuture<void> SealedSecureStore::remove(const QString& key) {
  // Both forms are removed, since an interrupted write can leave both behind.
  return andThen(inner_->remove(key), [this, key] { return removeSealed(key); });
}

QFuture<QByteArray> SealedSecureStore::sealKeyFor(const QString& key) {
  const QString name = sealKeyName(key);
  return andThen(inner_->read(name), [this, name](const std::optional<QString>& stored) {
    if (stored) {
      const std::optional<QByteArray> sealKey = sealKeyOf(*stored);
      if (!sealKey) storeFailed(QStringLiteral("The secure store holds a damaged seal key."));
      return readyFuture(*sealKey);
    }
    const QByteArray fresh = randomBytes(kSealKeyBytes);
    const QString text = QString::fromLatin1(fresh.toBase64());
    return andThen(andThen(inner_->write(name, text), [this, name] { return inner_->read(name); }),
                   [fresh, text](const std::optional<QString>& readBack) {
                     // Checked before the key is used: a value sealed under a key the store did
                     // not keep could never be opened again. A missing entry also compares
                     // unequal.
                     if (readBack != text) storeFailed(QStringLiteral("Secure storage verification failed."));
                     return fresh;
                   });
  });
}

void SealedSecureStore::writeSealedFile(const QString& key, const QByteArray& sealKey, const QByteArray& utf8) const {
  const QString path = sealedFilePath(key);
  try {
    replaceFileDurably(path, sealBytes(sealKey, utf8, key.toUtf8()), kScratchPrefix, sync_);
  } catch (const CarveloError& error) {
    // Callers of the store handle SecureStoreError, so a file failure is rethrown as one with its
    // message kept.
    storeFailed(error.message());
  }
  if (readSealedFile(key, sealKey) != QString::fromUtf8(utf8)) {
    storeFailed(QStringLiteral("Secure storage verification failed."));
  }
}

std::optional<QString> SealedSecureStore::readSealedFile(const QString& key, const QByteArray& sealKey) const {
  QFile file(sealedFilePath(key));
  if (!file.open(QIODevice::ReadOnly)) {
    // Only a file that does not exist counts as no value; one that exists but cannot be opened is
    // an error.
    if (!file.exists()) return std::nullopt;
    storeFailed(QStringLiteral("A sealed secure-store value cannot be read: %1").arg(file.errorString()));
  }
  if (file.size() > kLargestSealedFile) storeFailed(QStringLiteral("A sealed secure-store value is too large."));
  const QByteArray sealed = file.readAll();
  // readAll reports no failure itself, so a short read shows only in the file's error state.
  if (file.error() != QFileDevice::NoError) {
    storeFailed(QStringLiteral("A sealed secure-store value cannot be read: %1").arg(file.errorString()));
  }
  const std::optional<QByteArray> opened = openSealedBytes(sealKey, sealed, key.toUtf8());
  if (!opened) storeFailed(QStringLiteral("A sealed secure-store value failed to authenticate."));
  std::optional<QString> text = decodeUtf8Strictly(*opened);
  if (!text) storeFailed(QStringLiteral("A sealed secure-store value is not text."));
  return text;
}

QFuture<void> SealedSecureStore::removeSealed(const QString& key) {
  const QString path = sealedFilePath(key);
  if (!QFileInfo::exists(path)) return succeededFuture();
  QFile file(path);
  // A failed removal is accepted when the file is gone anyway.
  if (!file.remove() && QFileInfo::exists(path)) {
    return failedFuture<void>(std::make_exception_ptr(
        SecureStoreError(QStringLiteral("A sealed secure-store value cannot be deleted: %1").arg(file.errorString()))));
  }
  // The key goes last. If this step fails, the leftover key reads as absent and the next large
  // write reuses it.
  return inner_->remove(sealKeyName(key));
}

}  // namespace carvelo
