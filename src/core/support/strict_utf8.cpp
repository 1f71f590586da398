#include "core/support/strict_utf8.h"

#include <QStringDecoder>

namespace carvelo {

std::optional<QString> decodeUtf8Strictly(QByteArrayView bytes) {
  // The same empty text as QString::fromUtf8 gives.
  if (bytes.isEmpty()) return QString::fromUtf8(bytes);
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace carvelo
