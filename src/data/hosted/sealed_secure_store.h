#pragma once

#include "data/durable_file.h"
#include "data/hosted/secure_store.h"

#include <QByteArray>

#include <memory>

namespace carvelo {

// Keeps values too large for a Windows credential (2,560 bytes) out of the
// system store: a value over 1,024 UTF-8 bytes is sealed with AES-256-GCM
// (a fresh nonce per write, the entry key as associated data) into
// "<folder>/<sha256 hex of the entry key>.sealed", under a 32-byte key kept
// in the inner store as "<entry key>.sealkey.v1"; shorter values stay in
// the inner store. Used on every platform, so each is tested the same way.
//
// A plain entry wins over a sealed file, so each write puts the new form in
// place before it removes the old one. A seal key without its file reads
// as absent (a first write or a delete that was cut short); a file that
// does not authenticate is a SecureStoreError, never an absent value.
class SealedSecureStore : public SecureStore {
 public:
  static constexpr qsizetype kLargestPlainValue = 1024;  // UTF-8 bytes

  // Removes what a killed write left in `folder`.
  SealedSecureStore(std::shared_ptr<SecureStore> inner, QString folder, SyncToDisk sync = &syncToDisk);

  QFuture<std::optional<QString>> read(const QString& key) override;
  // A sealed value is read back from its file before the write completes.
  QFuture<void> write(const QString& key, const QString& value) override;
  QFuture<void> remove(const QString& key) override;

  QString sealedFilePath(const QString& key) const;
  static QString sealKeyName(const QString& key);

 private:
  // The entry's seal key, made and stored (and read back) when there is none.
  QFuture<QByteArray> sealKeyFor(const QString& key);
  void writeSealedFile(const QString& key, const QByteArray& sealKey, const QByteArray& utf8) const;
  std::optional<QString> readSealedFile(const QString& key, const QByteArray& sealKey) const;
  // Deletes the sealed file and, when there was one, its seal key.
  QFuture<void> removeSealed(const QString& key);

  std::shared_ptr<SecureStore> inner_;
  QString folder_;
  SyncToDisk sync_;
};

}  // namespace carvelo
