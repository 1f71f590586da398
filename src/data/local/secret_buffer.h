#pragma once

#include <QString>

#include <cstddef>
#include <memory>

namespace carvelo {

// Bytes that must not linger in memory (plaintext, keys, passphrases): the
// storage is allocated once at its final size, so no copy is ever left
// behind by a reallocation, and it is overwritten with zeros when wiped or
// destroyed.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  explicit SecretBuffer(std::size_t size);
  SecretBuffer(const void* data, std::size_t size);
  ~SecretBuffer() { wipe(); }

  SecretBuffer(SecretBuffer&& other) noexcept;
  SecretBuffer& operator=(SecretBuffer&& other) noexcept;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;

  unsigned char* data() { return bytes_.get(); }
  const unsigned char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Zeros, then releases the storage.
  void wipe();

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t size_ = 0;
};

// Overwrites the characters of `text` with zeros and empties it. Only the
// storage of this copy is wiped: keep secret texts unshared (never copy
// them) so that it is the only one.
void wipeText(QString& text);

}  // namespace carvelo
