#include "core/support/strict_utf8.h"

#include <QStringDecoder>

#include <algorithm>

namespace carvelo {

std::optional<QString> decodeUtf8Strictly(QByteArrayView bytes) {
  // The same empty text as QString::fromUtf8 gives.
  if (bytes.isEmpty()) return QString::fromUtf8(bytes);
  // Plain ASCII, which most stored texts are, needs no decoder.
  if (std::all_of(bytes.begin(), bytes.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; })) {
    return QString::fromLatin1(bytes);
  }
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace carvelo
