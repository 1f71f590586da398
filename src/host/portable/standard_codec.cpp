/*
 * Writes EncodableValue trees as bytes and reads them back, each value led by a tag byte. Lists
 * and maps recurse through WriteValue and ReadValue. The reader checks each length against the
 * bytes left before it copies or reserves, and a failure at any depth fails the whole value.
 * Padding is counted from the start of the buffer, so a value holding a double cannot be encoded
 * alone and then pasted at another offset. Numbers are copied in the machine's own byte order.
 */
#include "portable/standard_codec.h"

#include "portable/strict_utf8.h"

#include <cstring>

namespace carvelo::host {
namespace {

// These numbers go into the message as they stand, so both sides must agree on them; a tag not
// listed, such as 5, makes ReadValue fail.
enum Tag : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kList = 12,
  kMap = 13,
};

// Nesting is bounded so that a hostile message cannot exhaust the stack.
constexpr int kMaxDepth = 64;

}  // namespace

// The result points into `arguments`, so it is valid only while that map lives unchanged. Keys
// that are not strings are skipped.
const EncodableValue* FindMapValue(const EncodableValue& arguments, const std::string& key) {
  const auto* map = arguments.As<EncodableMap>();
  if (map == nullptr) return nullptr;
  for (const auto& [entryKey, entryValue] : *map) {
    const auto* text = entryKey.As<std::string>();
    if (text != nullptr && *text == key) return &entryValue;
  }
  return nullptr;
}

void ByteWriter::WriteRaw(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), bytes, bytes + size);
}

// At length 13 this adds three zero bytes to reach 16; at 16 it adds none.
void ByteWriter::Align(size_t alignment) {
  while (bytes_.size() % alignment != 0) bytes_.push_back(0);
}

// A size takes one, three or five bytes. For example, 253 is the single byte 253, while 300 is the
// marker 254 followed by 300 as a 16-bit number.
void ByteWriter::WriteSize(size_t size) {
  if (size < 254) {
    WriteByte(static_cast<uint8_t>(size));
  } else if (size <= 0xffff) {
    WriteByte(254);
    const uint16_t value = static_cast<uint16_t>(size);
    WriteRaw(&value, sizeof value);
  } else {
    WriteByte(255);
    const uint32_t value = static_cast<uint32_t>(size);
    WriteRaw(&value, sizeof value);
  }
}

void ByteWriter::WriteValue(const EncodableValue& value) {
  // The type held picks the tag, not the magnitude: a 5 held as int64_t is written as kInt64 and
  // comes back as int64_t.
  if (value.IsNull()) {
    WriteByte(kNull);
  } else if (const auto* flag = value.As<bool>()) {
    WriteByte(*flag ? kTrue : kFalse);
  } else if (const auto* small = value.As<int32_t>()) {
    WriteByte(kInt32);
    WriteRaw(small, sizeof *small);
  } else if (const auto* large = value.As<int64_t>()) {
    WriteByte(kInt64);
    WriteRaw(large, sizeof *large);
  } else if (const auto* real = value.As<double>()) {
    WriteByte(kFloat64);
    // The padding follows the tag, so a double at the start of a buffer takes 1 + 7 + 8 = 16
    // bytes.
    Align(8);
    WriteRaw(real, sizeof *real);
  } else if (const auto* text = value.As<std::string>()) {
    WriteByte(kString);
    WriteSize(text->size());
    WriteRaw(text->data(), text->size());
  } else if (const auto* list = value.As<EncodableList>()) {
    WriteByte(kList);
    WriteSize(list->size());
    for (const auto& item : *list) WriteValue(item);
  } else if (const auto* map = value.As<EncodableMap>()) {
    WriteByte(kMap);
    WriteSize(map->size());
    for (const auto& [key, item] : *map) {
      WriteValue(key);
      WriteValue(item);
    }
  }
}

std::optional<uint8_t> ByteReader::ReadByte() {
  if (position_ >= size_) return std::nullopt;
  return data_[position_++];
}

bool ByteReader::ReadRaw(void* out, size_t size) {
  // Comparing with the bytes left avoids the overflow that adding `size` to `position_` could
  // cause. It relies on `position_` never passing `size_`, so keep that true in any new read step.
  if (size > size_ - position_) return false;
  std::memcpy(out, data_ + position_, size);
  position_ += size;
  return true;
}

// Must mirror the writer's padding; the skipped bytes are not checked for being zero.
bool ByteReader::Align(size_t alignment) {
  const size_t remainder = position_ % alignment;
  if (remainder == 0) return true;
  const size_t padding = alignment - remainder;
  if (padding > size_ - position_) return false;
  position_ += padding;
  return true;
}

std::optional<size_t> ByteReader::ReadSize() {
  const auto first = ReadByte();
  if (!first) return std::nullopt;
  // Values below 254 are the size itself; 254 and 255 announce a 16-bit or 32-bit number. A small
  // size in a longer form is accepted too.
  if (*first < 254) return *first;
  if (*first == 254) {
    uint16_t value = 0;
    if (!ReadRaw(&value, sizeof value)) return std::nullopt;
    return value;
  }
  uint32_t value = 0;
  if (!ReadRaw(&value, sizeof value)) return std::nullopt;
  return value;
}

std::optional<EncodableValue> ByteReader::ReadValue(int depth) {
  // A value at depth 64 is still read, one at 65 fails.
  if (depth > kMaxDepth) return std::nullopt;
  const auto tag = ReadByte();
  if (!tag) return std::nullopt;
  switch (*tag) {
    case kNull:
      return EncodableValue();
    case kTrue:
      return EncodableValue(true);
    case kFalse:
      return EncodableValue(false);
    case kInt32: {
      int32_t value = 0;
      if (!ReadRaw(&value, sizeof value)) return std::nullopt;
      return EncodableValue(value);
    }
    case kInt64: {
      int64_t value = 0;
      if (!ReadRaw(&value, sizeof value)) return std::nullopt;
      return EncodableValue(value);
    }
    case kFloat64: {
      double value = 0;
      if (!Align(8) || !ReadRaw(&value, sizeof value)) return std::nullopt;
      return EncodableValue(value);
    }
    case kString: {
      const auto size = ReadSize();
      if (!size || *size > size_ - position_) return std::nullopt;
      std::string text(reinterpret_cast<const char*>(data_ + position_), *size);
      // Checked before `position_` moves past the text; one badly encoded string fails the whole
      // message, however deeply it is nested.
      if (!IsStrictUtf8(text)) return std::nullopt;
      position_ += *size;
      return EncodableValue(std::move(text));
    }
    case kList: {
      const auto size = ReadSize();
      // Every item takes at least one byte: a count beyond the rest is a lie.
      if (!size || *size > size_ - position_) return std::nullopt;
      EncodableList list;
      list.reserve(*size);
      for (size_t i = 0; i < *size; ++i) {
        auto item = ReadValue(depth + 1);
        if (!item) return std::nullopt;
        list.push_back(std::move(*item));
      }
      return EncodableValue(std::move(list));
    }
    case kMap: {
      const auto size = ReadSize();
      // An entry needs at least two bytes, one tag each for key and value, so with 9 bytes left a
      // count above 4 is refused before anything is reserved.
      if (!size || *size > (size_ - position_) / 2) return std::nullopt;
      EncodableMap map;
      map.reserve(*size);
      for (size_t i = 0; i < *size; ++i) {
        auto key = ReadValue(depth + 1);
        if (!key) return std::nullopt;
        auto item = ReadValue(depth + 1);
        if (!item) return std::nullopt;
        // Repeated keys are kept as separate entries, and keys may be of any type.
        map.emplace_back(std::move(*key), std::move(*item));
      }
      return EncodableValue(std::move(map));
    }
    default:
      return std::nullopt;
  }
}

std::vector<uint8_t> EncodeValue(const EncodableValue& value) {
  ByteWriter writer;
  writer.WriteValue(value);
  return writer.Take();
}

std::optional<EncodableValue> DecodeValue(const uint8_t* data, size_t size) {
  ByteReader reader(data, size);
  auto value = reader.ReadValue();
  // Leftover bytes fail here, whereas ReadValue leaves them in place so that DecodeMethodCall can
  // read several values in a row.
  if (!value || !reader.AtEnd()) return std::nullopt;
  return value;
}

}  // namespace carvelo::host
