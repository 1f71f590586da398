/*
 * Writes values as tagged bytes and reads them back. The writer chooses the type byte from the
 * alternative a value holds and appends to one buffer, recursing into lists and maps. The reader
 * moves a position forward over a span it does not own, and a failure at any depth travels up as
 * an absent value. Both count alignment from the start of their bytes, so a value has to be read
 * at the offset where it was written.
 */
#include "channel/standard_codec.h"

#include "plain/strict_utf8.h"

#include <bit>
#include <string>
#include <utility>

namespace carvelo {

namespace {

// These numbers are the wire format, so changing one breaks the exchange with the other side. A
// type byte not listed, such as 5, makes readValue fail.
enum StandardCodecType : std::uint8_t {
  kNullType = 0,
  kTrueType = 1,
  kFalseType = 2,
  kInt32Type = 3,
  kInt64Type = 4,
  kFloat64Type = 6,
  kStringType = 7,
  kListType = 12,
  kMapType = 13,
};

// Nesting is bounded so that a hostile message cannot exhaust the stack.
constexpr int kMaxCodecDepth = 64;

}  // namespace

// The lowest byte goes first: 0x1234 with width 2 is written as 0x34, 0x12.
void ByteWriter::writeLittleEndian(std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void ByteWriter::align(std::size_t alignment) {
  while (bytes_.size() % alignment != 0) bytes_.push_back(0);
}

// 253 takes the single byte 253, 300 becomes 254, 44, 1, and 65536 becomes 255, 0, 0, 1, 0. The
// values 254 and 255 are markers, which is why the one-byte form stops at 253.
void ByteWriter::writeSize(std::size_t size) {
  if (size < 254) {
    writeByte(static_cast<std::uint8_t>(size));
  } else if (size <= 0xffff) {
    writeByte(254);
    writeLittleEndian(size, 2);
  } else {
    writeByte(255);
    writeLittleEndian(size, 4);
  }
}

void ByteWriter::writeValue(const EncodableValue& value) {
  if (value.isNull()) {
    writeByte(kNullType);
  } else if (const auto* flag = value.as<bool>()) {
    writeByte(*flag ? kTrueType : kFalseType);
  } else if (const auto* small = value.as<std::int32_t>()) {
    writeByte(kInt32Type);
    // The unsigned cast keeps the bit pattern without extending the sign: -1 is written as four
    // 0xff bytes.
    writeLittleEndian(static_cast<std::uint32_t>(*small), 4);
  } else if (const auto* large = value.as<std::int64_t>()) {
    writeByte(kInt64Type);
    writeLittleEndian(static_cast<std::uint64_t>(*large), 8);
  } else if (const auto* real = value.as<double>()) {
    writeByte(kFloat64Type);
    // Padding follows the type byte. For a double that opens the message, the type is at offset 0,
    // zeros fill 1 to 7 and the value occupies 8 to 15.
    align(8);
    writeLittleEndian(std::bit_cast<std::uint64_t>(*real), 8);
  } else if (const auto* text = value.as<std::string>()) {
    writeByte(kStringType);
    writeSize(text->size());
    bytes_.insert(bytes_.end(), text->begin(), text->end());
  } else if (const auto* list = value.as<EncodableList>()) {
    writeByte(kListType);
    writeSize(list->size());
    for (const auto& item : *list) writeValue(item);
  } else if (const auto* map = value.as<EncodableMap>()) {
    writeByte(kMapType);
    writeSize(map->size());
    for (const auto& [key, item] : *map) {
      writeValue(key);
      writeValue(item);
    }
  }
}

std::optional<std::uint8_t> ByteReader::readByte() {
  if (left() == 0) return std::nullopt;
  return bytes_[position_++];
}

std::optional<std::uint64_t> ByteReader::readLittleEndian(std::size_t width) {
  // The length is checked before anything is read, so a failed read leaves the position where it
  // was.
  if (width > left()) return std::nullopt;
  std::uint64_t value = 0;
  // Each byte is widened to 64 bits before the shift, since the last byte of an 8-byte value moves
  // up by 56 bits.
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes_[position_ + i]} << (8 * i);
  position_ += width;
  return value;
}

bool ByteReader::align(std::size_t alignment) {
  // The outer remainder covers a position that is already aligned: 9 gives 7 bytes of padding,
  // while 16 gives 0 instead of 8.
  const std::size_t padding = (alignment - position_ % alignment) % alignment;
  if (padding > left()) return false;
  position_ += padding;
  return true;
}

std::optional<std::size_t> ByteReader::readSize() {
  const auto first = readByte();
  if (!first) return std::nullopt;
  if (*first < 254) return *first;
  const auto size = readLittleEndian(*first == 254 ? 2 : 4);
  if (!size) return std::nullopt;
  return static_cast<std::size_t>(*size);
}

std::optional<EncodableValue> ByteReader::readValue(int depth) {
  // The outermost value has depth 0, so depth 64 is still read and an item at depth 65 fails the
  // whole message.
  if (depth > kMaxCodecDepth) return std::nullopt;
  const auto type = readByte();
  if (!type) return std::nullopt;
  switch (*type) {
    case kNullType:
      return EncodableValue();
    case kTrueType:
      return EncodableValue(true);
    case kFalseType:
      return EncodableValue(false);
    case kInt32Type: {
      const auto raw = readLittleEndian(4);
      if (!raw) return std::nullopt;
      return EncodableValue(static_cast<std::int32_t>(static_cast<std::uint32_t>(*raw)));
    }
    case kInt64Type: {
      const auto raw = readLittleEndian(8);
      if (!raw) return std::nullopt;
      return EncodableValue(static_cast<std::int64_t>(*raw));
    }
    case kFloat64Type: {
      const auto raw = align(8) ? readLittleEndian(8) : std::nullopt;
      if (!raw) return std::nullopt;
      return EncodableValue(std::bit_cast<double>(*raw));
    }
    case kStringType: {
      const auto size = readSize();
      // The size must be checked before the text is built, because the constructor reads that many
      // bytes straight from the span.
      if (!size || *size > left()) return std::nullopt;
      std::string text(reinterpret_cast<const char*>(bytes_.data() + position_), *size);
      if (!isStrictUtf8(text)) return std::nullopt;
      position_ += *size;
      return EncodableValue(std::move(text));
    }
    case kListType: {
      const auto size = readSize();
      // Every item takes at least one byte: a count beyond the rest is a lie.
      if (!size || *size > left()) return std::nullopt;
      EncodableList list;
      // The check above also bounds this allocation by the bytes that are really there.
      list.reserve(*size);
      for (std::size_t i = 0; i < *size; ++i) {
        auto item = readValue(depth + 1);
        if (!item) return std::nullopt;
        list.push_back(std::move(*item));
      }
      return EncodableValue(std::move(list));
    }
    case kMapType: {
      const auto size = readSize();
      // An entry needs at least one byte for its key and one for its value, so 10 remaining bytes
      // allow at most 5 entries.
      if (!size || *size > left() / 2) return std::nullopt;
      EncodableMap map;
      map.reserve(*size);
      for (std::size_t i = 0; i < *size; ++i) {
        auto key = readValue(depth + 1);
        if (!key) return std::nullopt;
        auto item = readValue(depth + 1);
        if (!item) return std::nullopt;
        map.emplace_back(std::move(*key), std::move(*item));
      }
      return EncodableValue(std::move(map));
    }
    default:
      return std::nullopt;
  }
}

namespace standard_codec {

ChannelBytes encode(const EncodableValue& value) {
  ByteWriter writer;
  writer.writeValue(value);
  return writer.take();
}

std::optional<EncodableValue> decode(std::span<const std::uint8_t> message) {
  ByteReader reader(message);
  auto value = reader.readValue();
  // Bytes left over after the value make the whole message unreadable.
  if (!value || !reader.atEnd()) return std::nullopt;
  return value;
}

}  // namespace standard_codec

}  // namespace carvelo
