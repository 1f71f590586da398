#pragma once

#include "channel/channel_bytes.h"
#include "channel/encodable_value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace carvelo {

// The byte format of the standard message codec: a type byte, then the
// value in little-endian order; sizes below 254 in one byte, else 254 and
// two bytes or 255 and four; a double is aligned to 8 bytes from the
// message start. Only null, booleans, 32- and 64-bit integers, doubles,
// texts (strict UTF-8), lists and maps are spoken.
class ByteWriter {
 public:
  void writeValue(const EncodableValue& value);
  void writeByte(std::uint8_t byte) { bytes_.push_back(byte); }
  ChannelBytes take() { return std::move(bytes_); }

 private:
  void writeSize(std::size_t size);
  void writeLittleEndian(std::uint64_t value, std::size_t width);
  void align(std::size_t alignment);

  ChannelBytes bytes_;
};

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Nothing for a truncated, unknown or too deeply nested value.
  std::optional<EncodableValue> readValue() { return readValue(0); }
  std::optional<std::uint8_t> readByte();
  bool atEnd() const { return position_ == bytes_.size(); }

 private:
  std::optional<EncodableValue> readValue(int depth);
  std::optional<std::size_t> readSize();
  std::optional<std::uint64_t> readLittleEndian(std::size_t width);
  bool align(std::size_t alignment);
  std::size_t left() const { return bytes_.size() - position_; }

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

namespace standard_codec {

ChannelBytes encode(const EncodableValue& value);
// The whole message must be one value.
std::optional<EncodableValue> decode(std::span<const std::uint8_t> message);

}  // namespace standard_codec

}  // namespace carvelo
