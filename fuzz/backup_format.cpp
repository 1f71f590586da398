#include "fuzz_target.h"

#include "data/local/protected_backup_exception.h"
#include "data/local/protected_backup_format.h"

#include <QBuffer>
#include <QByteArray>

// A picked protected backup file: its layout, and the streamed decryption
// under a fixed key (deriving a key per input would make fuzzing crawl).
CARVELO_FUZZ_TARGET(backup_format) {
  using namespace carvelo;
  namespace format = backup_format;
  const QByteArray file = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    format::readLayout(file);
  } catch (const ProtectedBackupException&) {
  }
  static const SecretBuffer key(QByteArray(format::kKeyBytes, 'k').constData(), format::kKeyBytes);
  QBuffer in;
  in.setData(file);
  in.open(QIODevice::ReadOnly);
  QBuffer plaintext;
  plaintext.open(QIODevice::WriteOnly);
  try {
    format::openStream(in, format::readPrefix(in), key, plaintext);
  } catch (const ProtectedBackupException&) {
  }
  return 0;
}
