#include "data/hosted/base64url.h"

namespace carvelo {
namespace {

bool isBase64UrlCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

QByteArray encodeBase64Url(const QByteArray& bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QByteArray> decodeBase64UrlStrictly(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (!isBase64UrlCharacter(c)) return std::nullopt;
  }
  QByteArray padded(text.data(), static_cast<qsizetype>(text.size()));
  while (padded.size() % 4 != 0) padded.append('=');
  auto decoded =
      QByteArray::fromBase64Encoding(padded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  // A text with spare bits set (or one character too many) decodes but
  // does not come back the same.
  if (encodeBase64Url(*decoded) != QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))) {
    return std::nullopt;
  }
  return *decoded;
}

}  // namespace carvelo
