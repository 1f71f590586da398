/*
 * Splits, signs and verifies compact JSON Web Tokens with RS256. encodeRs256Jwt joins the encoded
 * header and claims with a dot, signs that text and appends the signature; parseCompactJws takes
 * such a token apart and keeps the signed text, which verifyRs256 needs. Parsing checks the form
 * alone and looks at neither the signature nor `alg`, so a caller must do both before relying on
 * the claims.
 */
#include "service/identity/jwt.h"

#include "core/support/base64url.h"

#include <exception>
#include <stdexcept>

namespace carvelo::service {
namespace {

std::optional<Json> objectOfSegment(std::string_view segment) {
  const std::optional<std::string> text = base64urlDecode(segment);
  if (!text) return std::nullopt;
  // An exception from parseJson becomes an empty result, so parseCompactJws has one kind of
  // failure to handle.
  try {
    Json value = parseJson(*text, RepeatedMembers::refused);
    if (!value.is_object()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<CompactJws> parseCompactJws(std::string_view token) {
  const std::size_t first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = token.find('.', first + 1);
  // Exactly two dots are allowed. In "aa.bb.cc" first is 2 and second is 5, so the claims are the
  // 5 - 2 - 1 = 2 characters from position 3.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  std::optional<Json> header = objectOfSegment(token.substr(0, first));
  if (!header) return std::nullopt;
  std::optional<Json> claims = objectOfSegment(token.substr(first + 1, second - first - 1));
  if (!claims) return std::nullopt;
  std::optional<std::string> signature = base64urlDecode(token.substr(second + 1));
  if (!signature) return std::nullopt;
  // The signing input is cut from the token as received: writing the parsed JSON out again could
  // change spacing or member order, and the signature would no longer match.
  return CompactJws{std::move(*header), std::move(*claims), std::string(token.substr(0, second)),
                    std::move(*signature)};
}

std::string signRs256(std::string_view signingInput, EVP_PKEY* key) {
  const EvpMdCtxPtr context(EVP_MD_CTX_new());
  // The first EVP_DigestSign gets no buffer and only reports the largest size the signature can
  // take; the second writes it and sets the length really used, hence the resize at the end.
  std::size_t length = 0;
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(signingInput.data()),
                     signingInput.size()) != 1) {
    throw std::runtime_error("The token could not be signed.");
  }
  std::string signature(length, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(signingInput.data()), signingInput.size()) != 1) {
    throw std::runtime_error("The token could not be signed.");
  }
  signature.resize(length);
  return signature;
}

bool verifyRs256(std::string_view signingInput, std::string_view signature, EVP_PKEY* key) {
  const EvpMdCtxPtr context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1) return false;
  // OpenSSL may return a negative number on an error, so only 1 counts as a match.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(signingInput.data()), signingInput.size()) == 1;
}

std::string encodeRs256Jwt(const Json& header, const Json& claims, EVP_PKEY* key) {
  const std::string signingInput = base64urlEncode(header.dump()) + "." + base64urlEncode(claims.dump());
  return signingInput + "." + base64urlEncode(signRs256(signingInput, key));
}

}  // namespace carvelo::service
