#include "ledger_wire/reference_key.h"

#include "ledger_wire/collections.h"

#include <QCryptographicHash>

namespace carvelo::wire {

QString sha256Hex(QByteArrayView bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString referenceKey(QStringView collection, const QString& globalId) {
  return collection.toString() + u':' + sha256Hex(globalId.toUtf8());
}

bool isReferenceKey(QStringView key) {
  const qsizetype colon = key.indexOf(u':');
  if (colon < 0 || !isWireCollection(key.left(colon))) return false;
  const QStringView digest = key.mid(colon + 1);
  if (digest.size() != 64) return false;
  for (const QChar c : digest) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

}  // namespace carvelo::wire
