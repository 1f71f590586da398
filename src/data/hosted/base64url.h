#pragma once

#include <QByteArray>

#include <optional>
#include <string_view>

namespace carvelo {

// Base64url without padding, as grants and identity tokens carry it.
QByteArray encodeBase64Url(const QByteArray& bytes);

// The bytes of a text that is base64url in its one accepted form: only the
// alphabet, no padding, and no spare bits set, so that it re-encodes to the
// same text. Nothing otherwise.
std::optional<QByteArray> decodeBase64UrlStrictly(std::string_view text);

}  // namespace carvelo
