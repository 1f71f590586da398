/*
 * Checks how published key documents become key sets, and how RSA keys pass to and from JWK
 * numbers and PEM text. A key found by its kid is judged by use: a test key signs a short text and
 * the found key must verify it, so an entry filed under the wrong kid shows up. Test keys 0 and 1
 * give each case a right and a wrong signer.
 */
#include "service/identity/key_set.h"

#include "service/identity/json_web_key.h"
#include "service/identity/jwt.h"
#include "test_keys.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

namespace carvelo::service {
namespace key_set_test {

using testing::testRsaKey;

// A self-signed certificate over the key, as an identity service publishes
// its keys in the kid → certificate form.
std::string certificatePem(EVP_PKEY* key) {
  const X509Ptr certificate(X509_new());
  // The version is encoded from zero, so 2 stands for X.509 v3.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("securetoken"), -1, -1,
                             0);
  // Issuer and subject are the same name, which with the key's own signature makes it self-signed.
  // Signing must come last because the signature covers the fields set above.
  X509_set_issuer_name(certificate.get(), name);
  X509_sign(certificate.get(), key, EVP_sha256());
  const BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), certificate.get());
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminating zero, so the text is
  // copied by length before `bio` is freed.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// Whether `key` verifies what the test key `which` signed.
bool verifiesSignatureOf(const SharedKey& key, int which) {
  // A kid that was not found gives a null key, which counts as not verifying instead of being
  // dereferenced.
  return key && verifyRs256("input", signRs256("input", testRsaKey(which)), key.get());
}

TEST(KeySet, ReadsTheRsaSigningKeysOfAJwksDocument) {
  Json ec = Json{{"kty", "EC"}, {"kid", "ec"}, {"crv", "P-256"}, {"x", "AA"}, {"y", "AA"}};
  Json encryption = signingJsonWebKey(testRsaKey(1), "enc");
  // Only `use` sets this entry apart from a usable one, so its absence below is due to that
  // member.
  encryption["use"] = "enc";
  Json noAlg = signingJsonWebKey(testRsaKey(1), "plain");
  noAlg.erase("alg");
  noAlg.erase("use");
  const Json document{{"keys", Json::array({signingJsonWebKey(testRsaKey(0), "a"), ec, encryption, noAlg})}};

  const std::optional<KeySet> keys = parseKeyDocument(document.dump());
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->size(), 2u);
  EXPECT_TRUE(verifiesSignatureOf(keys->find("a"), 0));
  EXPECT_TRUE(verifiesSignatureOf(keys->find("plain"), 1));
  EXPECT_FALSE(verifiesSignatureOf(keys->find("a"), 1));
  EXPECT_EQ(keys->find("enc"), nullptr);
}

TEST(KeySet, ReadsAMapOfKeyIdsToCertificatesOrPublicKeys) {
  // An entry that is neither a certificate nor a public key is skipped without failing its
  // neighbours.
  const Json document{{"cert", certificatePem(testRsaKey(0))}, {"pub", publicKeyPem(testRsaKey(1))}, {"junk", "x"}};
  const std::optional<KeySet> keys = parseKeyDocument(document.dump());
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->size(), 2u);
  EXPECT_TRUE(verifiesSignatureOf(keys->find("cert"), 0));
  EXPECT_TRUE(verifiesSignatureOf(keys->find("pub"), 1));
}

TEST(KeySet, RefusesTextThatIsNeitherForm) {
  // The fifth text names "keys" twice, which is refused rather than settled by the last one.
  for (const char* text : {"", "[]", "{\"keys\":{}}", "{\"kid\":5}", "{\"keys\":[],\"keys\":[]}", "not json"}) {
    EXPECT_EQ(parseKeyDocument(text), std::nullopt) << text;
  }
}

TEST(JsonWebKey, NumbersRebuildTheSameKeyAndTheThumbprintNamesIt) {
  const RsaPublicNumbers numbers = rsaPublicNumbersOf(testRsaKey(0));
  // AQAB is base64url for the bytes 01 00 01, the exponent 65537.
  EXPECT_EQ(numbers.e, "AQAB");
  const EvpPkeyPtr rebuilt = rsaKeyFromNumbers(numbers.n, numbers.e);
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(EVP_PKEY_eq(rebuilt.get(), testRsaKey(0)), 1);
  EXPECT_EQ(jsonWebKeyThumbprint(rebuilt.get()), jsonWebKeyThumbprint(testRsaKey(0)));
  EXPECT_NE(jsonWebKeyThumbprint(testRsaKey(0)), jsonWebKeyThumbprint(testRsaKey(1)));
  // 32 bytes, the length of a SHA-256 digest, take 43 base64url characters without padding.
  EXPECT_EQ(jsonWebKeyThumbprint(testRsaKey(0)).size(), 43u);
  EXPECT_EQ(rsaKeyFromNumbers("***", "AQAB"), nullptr);
}

TEST(Pem, KeysSurviveTheirPemForms) {
  const EvpPkeyPtr privateKey = readPrivateKeyPem(privateKeyPem(testRsaKey(0)));
  const EvpPkeyPtr publicKey = readPublicKeyPem(publicKeyPem(testRsaKey(0)));
  ASSERT_TRUE(privateKey && publicKey);
  EXPECT_EQ(EVP_PKEY_eq(privateKey.get(), testRsaKey(0)), 1);
  EXPECT_EQ(EVP_PKEY_eq(publicKey.get(), testRsaKey(0)), 1);
  EXPECT_EQ(readPrivateKeyPem(publicKeyPem(testRsaKey(0))), nullptr);
  EXPECT_EQ(readPublicKeyPem("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"), nullptr);
}

}  // namespace key_set_test
}  // namespace carvelo::service
