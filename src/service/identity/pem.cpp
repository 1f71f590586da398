/*
 * Reads and writes OpenSSL keys as PEM text through memory BIOs, and makes and checks RSA keys.
 * Writing and generating throw on failure, while reading gives null. isRsaKey answers false for
 * null, so the result of a read can be passed to it untested.
 */
#include "service/identity/pem.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <climits>
#include <stdexcept>

namespace carvelo::service {
namespace {

// The BIO reads straight from the caller's text without copying it, so the text must outlive the
// BIO.
BioPtr memoryBioOf(std::string_view text) {
  // BIO_new_mem_buf takes the length as an int, so a text too long for one is refused before the
  // cast.
  if (text.size() > INT_MAX) return nullptr;
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::string bioText(BIO* bio) {
  char* data = nullptr;
  // data points into the BIO's own buffer, so the text is copied out before the caller's BIO is
  // freed.
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

std::string privateKeyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    throw std::runtime_error("The private key could not be written.");
  }
  return bioText(bio.get());
}

std::string publicKeyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1)
    throw std::runtime_error("The public key could not be written.");
  return bioText(bio.get());
}

EvpPkeyPtr readPrivateKeyPem(std::string_view pem) {
  BioPtr bio = memoryBioOf(pem);
  if (!bio) return nullptr;
  return EvpPkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

EvpPkeyPtr readPublicKeyPem(std::string_view pem) {
  if (pem.find("-----BEGIN CERTIFICATE-----") != std::string_view::npos) {
    BioPtr bio = memoryBioOf(pem);
    if (!bio) return nullptr;
    X509Ptr certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate) return nullptr;
    // X509_get_pubkey gives a reference of its own, so the key stays valid after the certificate
    // is freed on return.
    return EvpPkeyPtr(X509_get_pubkey(certificate.get()));
  }
  BioPtr bio = memoryBioOf(pem);
  if (!bio) return nullptr;
  return EvpPkeyPtr(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

EvpPkeyPtr generateRsaKey(unsigned bits) {
  EvpPkeyPtr key(EVP_RSA_gen(bits));
  if (!key) throw std::runtime_error("An RSA key could not be made.");
  return key;
}

bool isRsaKey(EVP_PKEY* key, int minimumBits) {
  return key != nullptr && EVP_PKEY_is_a(key, "RSA") && EVP_PKEY_get_bits(key) >= minimumBits;
}

}  // namespace carvelo::service
