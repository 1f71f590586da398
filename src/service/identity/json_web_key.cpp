/*
 * Converts RSA public keys between OpenSSL's EVP_PKEY and the base64url numbers of a JSON Web Key.
 * rsaPublicNumbersOf is the outward step on which both signingJsonWebKey and jsonWebKeyThumbprint
 * build; rsaKeyFromNumbers goes the other way. A key that is not RSA makes the outward step throw,
 * while unusable text coming in gives null.
 */
#include "service/identity/json_web_key.h"

#include "core/support/base64url.h"
#include "service/identity/crypto_digest.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <memory>
#include <stdexcept>

namespace carvelo::service {
namespace {

// BN_bn2bin writes exactly BN_num_bytes bytes, the highest first: the common exponent 65537
// becomes 01 00 01 and is encoded as "AQAB".
std::string base64urlOfNumber(const BIGNUM* number) {
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(number)), '\0');
  BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
  return base64urlEncode(bytes);
}

BignumPtr numberOf(std::string_view text) {
  const std::optional<std::string> bytes = base64urlDecode(text);
  // Without this test, empty text would be read as the number 0.
  if (!bytes || bytes->empty()) return nullptr;
  return BignumPtr(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes->data()), static_cast<int>(bytes->size()), nullptr));
}

}  // namespace

RsaPublicNumbers rsaPublicNumbersOf(EVP_PKEY* key) {
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) != 1) throw std::runtime_error("Not an RSA key.");
  // OpenSSL allocates the number because n was null, and it is owned at once, so a throw on the
  // exponent still frees the modulus.
  const BignumPtr nOwner(n);
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) != 1) throw std::runtime_error("Not an RSA key.");
  const BignumPtr eOwner(e);
  return {base64urlOfNumber(n), base64urlOfNumber(e)};
}

EvpPkeyPtr rsaKeyFromNumbers(std::string_view n, std::string_view e) {
  const BignumPtr modulus = numberOf(n);
  const BignumPtr exponent = numberOf(e);
  if (!modulus || !exponent) return nullptr;
  // The builder refers to the pushed numbers until OSSL_PARAM_BLD_to_param copies them, so modulus
  // and exponent must live at least that long.
  const OsslParamBldPtr build(OSSL_PARAM_BLD_new());
  if (!build || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1) {
    return nullptr;
  }
  const OsslParamPtr params(OSSL_PARAM_BLD_to_param(build.get()));
  const EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1) return nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) return nullptr;
  return EvpPkeyPtr(key);
}

Json signingJsonWebKey(EVP_PKEY* key, std::string_view kid) {
  const RsaPublicNumbers numbers = rsaPublicNumbersOf(key);
  Json jwk = Json::object();
  jwk["kty"] = "RSA";
  jwk["use"] = "sig";
  jwk["alg"] = "RS256";
  jwk["kid"] = std::string(kid);
  jwk["n"] = numbers.n;
  jwk["e"] = numbers.e;
  return jwk;
}

std::string jsonWebKeyThumbprint(EVP_PKEY* key) {
  const RsaPublicNumbers numbers = rsaPublicNumbersOf(key);
  // Written out by hand because the hash depends on every byte: the members stand in alphabetical
  // order without spaces. Base64url text holds no character that JSON would have to escape.
  const std::string canonical = R"({"e":")" + numbers.e + R"(","kty":"RSA","n":")" + numbers.n + R"("})";
  return base64urlEncode(sha256(canonical));
}

}  // namespace carvelo::service
