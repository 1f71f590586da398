#include "core/support/strict_utf8.h"

#include "plain/strict_utf8.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace carvelo {

std::optional<QString> decodeUtf8Strictly(QByteArrayView bytes) {
  // The same empty text as QString::fromUtf8 gives.
  if (bytes.isEmpty()) return QString::fromUtf8(bytes);
  // Plain ASCII, which most stored texts are, needs no decoder.
  if (isAscii(bytes)) return QString::fromLatin1(bytes);
  if (!isStrictUtf8(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())))) return std::nullopt;
  // Only converted here: QString::fromUtf8 would drop a leading byte-order mark.
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  return decoder.decode(bytes);
}

bool isAscii(QByteArrayView bytes) {
  // Eight bytes at a time: long lists decode millions of stored texts.
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  for (; end - at >= 8; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) return false;
  }
  for (; at != end; ++at) {
    if (static_cast<unsigned char>(*at) >= 0x80) return false;
  }
  return true;
}

bool appendUtf8Strictly(QString& text, QByteArrayView bytes) {
  if (isAscii(bytes)) {
    text.append(QLatin1StringView(bytes.data(), bytes.size()));
    return true;
  }
  const std::optional<QString> decoded = decodeUtf8Strictly(bytes);
  if (!decoded) return false;
  text.append(*decoded);
  return true;
}

}  // namespace carvelo
