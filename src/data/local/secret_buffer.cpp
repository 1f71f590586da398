/*
 * Secrets are zeroed before their storage is freed: destruction and move assignment both go
 * through wipe(), and moves hand over the pointer without copying bytes.
 */
#include "data/local/secret_buffer.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

namespace carvelo {

// Size 0 still allocates one byte, so data() is not null here.
SecretBuffer::SecretBuffer(std::size_t size) : bytes_(new unsigned char[size > 0 ? size : 1]()), size_(size) {}

SecretBuffer::SecretBuffer(const void* data, std::size_t size) : SecretBuffer(size) {
  if (size > 0) std::memcpy(bytes_.get(), data, size);
}

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
  if (this != &other) {
    // Assigning the pointer alone would free the old secret unzeroed.
    wipe();
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SecretBuffer::wipe() {
  // Unlike a plain memset before a free, this call is not optimized away.
  if (bytes_) OPENSSL_cleanse(bytes_.get(), size_);
  bytes_.reset();
  size_ = 0;
}

void wipeText(QString& text) {
  // Counts bytes, not characters: 12 UTF-16 units are 24 bytes.
  if (!text.isEmpty()) OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
  text.clear();
}

}  // namespace carvelo
