/*
 * Builds a short-lived-purpose TLS server certificate in memory and returns it with its new key as
 * PEM text. The certificate is filled field by field and signed last with the key it carries. Each
 * OpenSSL step goes through one check that throws, naming the step, while the smart pointers
 * release what was made so far.
 */
#include "service/data_folder/self_signed_certificate.h"

#include "core/support/openssl_handles.h"
#include "service/identity/pem.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace carvelo::service {
namespace {

constexpr long kSecondsPerDay = 86400;

void check(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(std::string("The self-signed certificate could not be made: ") + step + ".");
}

// The certificate is passed as both issuer and subject, as it signs itself; the context has no
// configuration database, so values must be complete in themselves.
void addExtension(X509* certificate, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "an extension");
  const int added = X509_add_ext(certificate, extension, -1);
  // X509_add_ext() stores a copy, so this one is freed in either case, and before the check that
  // may throw.
  X509_EXTENSION_free(extension);
  check(added == 1, "an extension");
}

std::string certificatePem(X509* certificate) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "writing it");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  // The data pointer leads into the BIO's own buffer, so the text is copied before the BIO is
  // freed.
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

CertificateAndKey makeSelfSignedCertificate(const std::string& hostName, int validDays) {
  EvpPkeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "the key");
  X509Ptr certificate(X509_new());
  check(certificate != nullptr, "the certificate");
  check(X509_set_version(certificate.get(), X509_VERSION_3) == 1, "the version");
  BignumPtr serial(BN_new());
  // At most 127 random bits keep the serial number positive and within 16 bytes.
  check(serial && BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
            BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) != nullptr,
        "the serial number");
  // Both times are offsets from now in seconds: 825 days give 825 * 86400 = 71280000.
  check(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(certificate.get()), validDays * kSecondsPerDay) != nullptr,
        "the validity");
  // This pointer belongs to the certificate: adding the entry changes the subject in place, and
  // the same name then becomes the issuer.
  X509_NAME* name = X509_get_subject_name(certificate.get());
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(hostName.c_str()),
                                   -1, -1, 0) == 1,
        "the name");
  check(X509_set_issuer_name(certificate.get(), name) == 1, "the issuer");
  check(X509_set_pubkey(certificate.get(), key.get()) == 1, "the public key");
  std::string alternativeNames = "DNS:" + hostName;
  if (hostName != "localhost") alternativeNames += ",DNS:localhost";
  alternativeNames += ",IP:127.0.0.1";
  addExtension(certificate.get(), NID_subject_alt_name, alternativeNames);
  addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature");
  addExtension(certificate.get(), NID_ext_key_usage, "serverAuth");
  // The signature covers all fields set above, so nothing may be changed after it. X509_sign()
  // returns the signature's length, not 1, on success.
  check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "the signature");
  return {certificatePem(certificate.get()), privateKeyPem(key.get())};
}

}  // namespace carvelo::service
