#pragma once

#include "portable/encodable_value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace carvelo::host {

// Writes and reads values in the byte format of the standard message codec
// (little-endian, sizes in 1, 3 or 5 bytes, doubles aligned to 8 bytes from
// the start of the message).
class ByteWriter {
 public:
  void WriteValue(const EncodableValue& value);
  void WriteByte(uint8_t byte) { bytes_.push_back(byte); }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  void WriteSize(size_t size);
  void WriteRaw(const void* data, size_t size);
  void Align(size_t alignment);

  std::vector<uint8_t> bytes_;
};

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // nullopt for a truncated, unknown or too deeply nested value.
  std::optional<EncodableValue> ReadValue() { return ReadValue(0); }
  std::optional<uint8_t> ReadByte();
  bool AtEnd() const { return position_ == size_; }

 private:
  std::optional<EncodableValue> ReadValue(int depth);
  std::optional<size_t> ReadSize();
  bool ReadRaw(void* out, size_t size);
  bool Align(size_t alignment);

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

std::vector<uint8_t> EncodeValue(const EncodableValue& value);
// The whole buffer must hold exactly one value.
std::optional<EncodableValue> DecodeValue(const uint8_t* data, size_t size);

}  // namespace carvelo::host
