/*
 * Checks UUID texts and derives name-based UUIDs by hashing the namespace's 16 bytes followed by
 * the name.
 */
#include "ledger_wire/uuid.h"

#include "core/support/errors.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace carvelo::wire {
namespace {

bool isHexDigit(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

}  // namespace

bool isUuid(QStringView text) {
  if (text.size() != 36) return false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // A dash is required at exactly these four positions, and it is refused at the other 32.
    if (dash ? text[i] != u'-' : !isHexDigit(text[i])) return false;
  }
  return true;
}

QString uuidV5(QStringView namespaceId, const QString& name) {
  if (!isUuid(namespaceId)) throw ArgumentError(QStringLiteral("A version 5 UUID needs a UUID namespace."));
  QByteArray input = QByteArray::fromHex(namespaceId.toString().remove(u'-').toLatin1());
  input.append(name.toUtf8());
  QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha1).left(16);
  // The high half of byte 6 becomes the version, 5, and the low half stays: 0xab turns into 0x5b.
  digest[6] = static_cast<char>((digest[6] & 0x0f) | 0x50);
  // The top two bits of byte 8 become the variant, binary 10: 0xff turns into 0xbf.
  digest[8] = static_cast<char>((digest[8] & 0x3f) | 0x80);
  const QString hex = QString::fromLatin1(digest.toHex());
  return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-' + hex.mid(20);
}

}  // namespace carvelo::wire
