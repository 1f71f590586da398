/*
 * Builds and recognises keys naming a record by its collection and a digest. Recognition judges
 * form only, not whether the record exists.
 */
#include "ledger_wire/reference_key.h"

#include "core/support/digest_key.h"
#include "ledger_wire/collections.h"

namespace carvelo::wire {

QString referenceKey(QStringView collection, const QString& globalId) {
  return collection.toString() + u':' + sha256Hex(globalId.toUtf8());
}

bool isReferenceKey(QStringView key) {
  // A second colon would fall into the digest part and fail there.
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
