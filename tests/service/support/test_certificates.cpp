/*
 * Makes a throwaway certificate authority and server certificates signed by it, all in memory and
 * handed out as PEM text. The authority's constructor creates its key and signs its own
 * certificate; issueServerCertificate then builds a new key and certificate for each call and
 * signs it with the authority's key. Both follow the same order: makeCertificate fills in the
 * basic fields, the caller adds issuer and extensions, and the signature comes last because it
 * covers everything before it. Failures checked through require end in a runtime_error naming the
 * step.
 */
#include "service/support/test_certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace carvelo::service::testing {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertificatePtr = std::unique_ptr<X509, decltype(&X509_free)>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

KeyPtr makeKey() {
  KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
  require(key != nullptr, "key generation");
  return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Values such as "hash" and "keyid:always" are worked out from the certificates in this context,
  // so the subject's public key must already be set.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  require(extension != nullptr, "extension");
  // The certificate takes a copy, so the extension is still ours to free; -1 appends it at the
  // end.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// The result is unfinished: the caller still has to set the issuer, add extensions and sign it.
CertificatePtr makeCertificate(EVP_PKEY* subjectKey, const std::string& commonName, long serial) {
  CertificatePtr certificate(X509_new(), &X509_free);
  require(certificate != nullptr, "allocation");
  // Versions count from zero, so 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  // Valid from an hour ago, which tolerates clocks that differ a little, until 30 days (2,592,000
  // seconds) from now.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 30L * 24 * 3600);
  X509_set_pubkey(certificate.get(), subjectKey);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  return certificate;
}

std::string toPem(X509* certificate) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  require(PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM certificate");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  // The bytes belong to the BIO and go with it at the end of the function, so they are copied out
  // here.
  return std::string(data, static_cast<std::size_t>(length));
}

std::string toPem(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  // Without a cipher or passphrase the key is written unencrypted.
  require(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM key");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

// Holds the authority's key and certificate for its whole life, as each issued certificate needs
// both: the key to sign, the certificate for the issuer name and key identifier.
struct TestCertificateAuthority::Keys {
  KeyPtr key{nullptr, &EVP_PKEY_free};
  CertificatePtr certificate{nullptr, &X509_free};
};

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName) : keys_(std::make_unique<Keys>()) {
  keys_->key = makeKey();
  keys_->certificate = makeCertificate(keys_->key.get(), commonName, 1);
  X509* certificate = keys_->certificate.get();
  // Issuer and subject are the same name, which makes the certificate self-signed.
  X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
  addExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The issued certificates copy this identifier into their authority key identifier;
  // "keyid:always" fails when the issuer has none.
  addExtension(certificate, certificate, NID_subject_key_identifier, "hash");
  // X509_sign returns the signature's size, and 0 on failure.
  require(X509_sign(certificate, keys_->key.get(), EVP_sha256()) > 0, "signing the authority");
  certificatePem_ = toPem(certificate);
}

// Defined here because destroying the unique_ptr needs the complete Keys type.
TestCertificateAuthority::~TestCertificateAuthority() = default;

PemCredentials TestCertificateAuthority::issueServerCertificate(const std::vector<std::string>& dnsNames,
                                                                const std::vector<std::string>& ipAddresses,
                                                                long serial) const {
  KeyPtr key = makeKey();
  const std::string commonName = dnsNames.empty() ? std::string("server") : dnsNames.front();
  CertificatePtr certificate = makeCertificate(key.get(), commonName, serial);
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(keys_->certificate.get()));
  std::string names;
  for (const auto& dns : dnsNames) names += (names.empty() ? "" : ",") + std::string("DNS:") + dns;
  for (const auto& ip : ipAddresses) names += (names.empty() ? "" : ",") + std::string("IP:") + ip;
  addExtension(certificate.get(), keys_->certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(certificate.get(), keys_->certificate.get(), NID_key_usage, "critical,digitalSignature");
  addExtension(certificate.get(), keys_->certificate.get(), NID_ext_key_usage, "serverAuth");
  addExtension(certificate.get(), keys_->certificate.get(), NID_authority_key_identifier, "keyid:always");
  if (!names.empty()) addExtension(certificate.get(), keys_->certificate.get(), NID_subject_alt_name, names);
  require(X509_sign(certificate.get(), keys_->key.get(), EVP_sha256()) > 0, "signing the server certificate");
  // The private key leaves only through the returned PEM text; the authority keeps no copy of it.
  return {toPem(certificate.get()), toPem(key.get())};
}

PemCredentials TestCertificateAuthority::issueServiceCertificate(long serial) const {
  return issueServerCertificate({"api.carvelo.test"}, {"127.0.0.1"}, serial);
}

void writePemFile(const std::filesystem::path& path, const std::string& pem) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << pem;
  // Flushing forces buffered bytes out, so a failed write is noticed here and not lost in the
  // destructor. A file that could not be opened also ends here.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace carvelo::service::testing
