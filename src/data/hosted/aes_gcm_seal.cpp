/*
 * Encrypts and authenticates byte strings through OpenSSL's EVP calls, and reverses that. Sealing
 * writes one buffer whose layout the opening side slices apart again, so the two must change
 * together. While opening, malformed or unauthentic input gives an empty optional, but a cipher
 * setup call that fails throws a StateError. Nothing is kept between calls: each one makes its own
 * cipher context.
 */
#include "data/hosted/aes_gcm_seal.h"

#include "core/support/errors.h"
#include "core/support/openssl_handles.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace carvelo {

namespace {

constexpr char kVersion = 1;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

const unsigned char* bytesOf(QByteArrayView view) { return reinterpret_cast<const unsigned char*>(view.data()); }
unsigned char* bytesOf(QByteArray& bytes) { return reinterpret_cast<unsigned char*>(bytes.data()); }

[[noreturn]] void cipherFailed() { throw StateError(QStringLiteral("The secure-store cipher failed.")); }

void require(bool done) {
  if (!done) cipherFailed();
}

}  // namespace

QByteArray randomBytes(qsizetype count) {
  QByteArray bytes(count, Qt::Uninitialized);
  if (RAND_bytes(bytesOf(bytes), static_cast<int>(count)) != 1) {
    throw StateError(QStringLiteral("The system's random source failed."));
  }
  return bytes;
}

QByteArray sealBytes(QByteArrayView key, QByteArrayView plaintext, QByteArrayView associated) {
  // OpenSSL reads 32 key bytes whatever the view's length, so a shorter key would be read past its
  // end.
  require(key.size() == kSealKeyBytes);
  const QByteArray nonce = randomBytes(kNonceBytes);
  QByteArray sealed(1 + kNonceBytes + plaintext.size() + kTagBytes, Qt::Uninitialized);
  sealed[0] = kVersion;
  std::copy(nonce.cbegin(), nonce.cend(), sealed.begin() + 1);
  // The ciphertext starts after the 13 header bytes. A 5-byte plaintext gives 34 bytes in all:
  // ciphertext at offset 13, tag at 18.
  unsigned char* out = bytesOf(sealed) + 1 + kNonceBytes;

  EvpCipherCtxPtr context(EVP_CIPHER_CTX_new());
  require(context != nullptr);
  EVP_CIPHER_CTX* c = context.get();
  int written = 0;
  // The cipher is chosen without a key first, because the nonce length has to be set before the
  // key and nonce are loaded.
  require(EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1);
  require(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1);
  require(EVP_EncryptInit_ex(c, nullptr, nullptr, bytesOf(key), bytesOf(QByteArrayView(nonce))) == 1);
  // A null output marks the input as associated data, which must go in before any plaintext. The
  // next update overwrites its count in `written`.
  require(EVP_EncryptUpdate(c, nullptr, &written, bytesOf(associated), static_cast<int>(associated.size())) == 1);
  require(EVP_EncryptUpdate(c, out, &written, bytesOf(plaintext), static_cast<int>(plaintext.size())) == 1);
  require(written == plaintext.size());
  // GCM pads nothing, so the final step adds no bytes; it completes the tag, which can be read
  // only afterwards.
  require(EVP_EncryptFinal_ex(c, out + written, &written) == 1 && written == 0);
  require(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, kTagBytes, out + plaintext.size()) == 1);
  return sealed;
}

std::optional<QByteArray> openSealedBytes(QByteArrayView key, QByteArrayView sealed, QByteArrayView associated) {
  // The length test comes first, as it guards the read of byte 0 and the slices below. The least
  // accepted is 29 bytes, an empty plaintext sealed.
  if (key.size() != kSealKeyBytes || sealed.size() < 1 + kNonceBytes + kTagBytes || sealed[0] != kVersion) {
    return std::nullopt;
  }
  const QByteArrayView nonce = sealed.sliced(1, kNonceBytes);
  const QByteArrayView body = sealed.sliced(1 + kNonceBytes, sealed.size() - 1 - kNonceBytes - kTagBytes);
  const QByteArrayView tag = sealed.last(kTagBytes);
  QByteArray plaintext(body.size(), Qt::Uninitialized);

  EvpCipherCtxPtr context(EVP_CIPHER_CTX_new());
  require(context != nullptr);
  EVP_CIPHER_CTX* c = context.get();
  int written = 0;
  require(EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1);
  require(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1);
  require(EVP_DecryptInit_ex(c, nullptr, nullptr, bytesOf(key), bytesOf(nonce)) == 1);
  require(EVP_DecryptUpdate(c, nullptr, &written, bytesOf(associated), static_cast<int>(associated.size())) == 1);
  require(EVP_DecryptUpdate(c, bytesOf(plaintext), &written, bytesOf(body), static_cast<int>(body.size())) == 1);
  require(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, kTagBytes, const_cast<unsigned char*>(bytesOf(tag))) == 1);
  // The tag is compared only here, after the plaintext has been written out, so on a mismatch that
  // buffer must be dropped and never returned.
  if (EVP_DecryptFinal_ex(c, bytesOf(plaintext) + written, &written) != 1) return std::nullopt;
  return plaintext;
}

}  // namespace carvelo
