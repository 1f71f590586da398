/*
 * Hashes a list of texts through its JSON array form, whose quotes and commas keep ["ab","c"]
 * distinct from ["a","bc"].
 */
#include "core/support/digest_key.h"

#include "core/support/json.h"

#include <QCryptographicHash>

namespace carvelo {

QString sha256Hex(QByteArrayView bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString compactJsonTextArray(const QStringList& texts) {
  // Starting from an array makes an empty list give [] rather than null.
  Json array = Json::array();
  for (const QString& text : texts) array.push_back(toStd(text));
  return fromStd(array.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString digestKey(QStringView prefix, const QStringList& values) {
  return prefix.toString() + sha256Hex(compactJsonTextArray(values).toUtf8());
}

}  // namespace carvelo
