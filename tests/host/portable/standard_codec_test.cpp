#include "portable/standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace carvelo::host {
namespace standard_codec_test {

using Bytes = std::vector<uint8_t>;

struct EncodingCase {
  const char* name;
  EncodableValue value;
  Bytes bytes;
  friend void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }
};

class StandardCodecEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(StandardCodecEncoding, EncodesAndDecodesTheStandardBytes) {
  const auto& c = GetParam();
  EXPECT_EQ(EncodeValue(c.value), c.bytes);
  const auto decoded = DecodeValue(c.bytes.data(), c.bytes.size());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Values, StandardCodecEncoding,
    ::testing::Values(
        EncodingCase{"null", EncodableValue(), {0}},
        EncodingCase{"true", true, {1}},
        EncodingCase{"false", false, {2}},
        EncodingCase{"int32", int32_t{-2}, {3, 0xfe, 0xff, 0xff, 0xff}},
        EncodingCase{"int64", int64_t{1} << 40, {4, 0, 0, 0, 0, 0, 1, 0, 0}},
        // A double is aligned to 8 bytes from the start of the message.
        EncodingCase{"double", 1.0, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
        EncodingCase{"string", "hé", {7, 3, 'h', 0xc3, 0xa9}},
        EncodingCase{"list", EncodableList{true, "a"}, {12, 2, 1, 7, 1, 'a'}},
        EncodingCase{"map", EncodableMap{{"k", false}}, {13, 1, 7, 1, 'k', 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StandardCodec, WritesSizesInOneThreeOrFiveBytes) {
  const struct {
    size_t size;
    Bytes prefix;
  } cases[] = {{253, {7, 253}}, {254, {7, 254, 254, 0}}, {0x10000, {7, 255, 0, 0, 1, 0}}};
  for (const auto& c : cases) {
    const auto bytes = EncodeValue(std::string(c.size, 'x'));
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.size);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + c.prefix.size()), c.prefix) << c.size;
    const auto decoded = DecodeValue(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->As<std::string>()->size(), c.size);
  }
}

TEST(StandardCodec, AlignsNestedDoublesToTheMessageStart) {
  const auto bytes = EncodeValue(EncodableList{2.5});
  // list tag, count, double tag, then padding to offset 8.
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(bytes[2], 6);
  const auto decoded = DecodeValue(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, EncodableValue(EncodableList{2.5}));
}

TEST(StandardCodec, RefusesMalformedInput) {
  std::vector<Bytes> malformed = {
      {},                       // nothing
      {3, 1, 2},                // truncated int32
      {7, 5, 'a'},              // string longer than the rest
      {12, 200},                // list count beyond the rest
      {13, 2, 7, 1, 'k'},       // map missing its values
      {8, 1, 0},                // a typed list is not part of the contract
      {99},                     // unknown tag
      {1, 1},                   // trailing bytes
      {7, 255, 0xff, 0xff, 0xff, 0xff},  // huge size
      {7, 2, 0xe2, 0x82},       // text ending inside a UTF-8 sequence
      {7, 1, 0xff},             // text that is not UTF-8
  };
  Bytes deep(200, 12);  // 200 nested lists of one item each
  for (size_t i = 1; i < deep.size(); i += 2) deep[i] = 1;
  deep.push_back(0);
  malformed.push_back(deep);
  for (const auto& bytes : malformed) {
    EXPECT_FALSE(DecodeValue(bytes.data(), bytes.size()).has_value())
        << ::testing::PrintToString(bytes);
  }
}

TEST(StandardCodec, FindMapValueReadsStringKeysOfMapsOnly) {
  const EncodableValue map = EncodableMap{{int32_t{1}, "one"}, {"scope", "a"}, {"scope", "b"}};
  ASSERT_NE(FindMapValue(map, "scope"), nullptr);
  EXPECT_EQ(*FindMapValue(map, "scope"), EncodableValue("a"));
  EXPECT_EQ(FindMapValue(map, "missing"), nullptr);
  EXPECT_EQ(FindMapValue(EncodableList{"scope"}, "scope"), nullptr);
  EXPECT_EQ(FindMapValue(EncodableValue(), "scope"), nullptr);
}

}  // namespace standard_codec_test
}  // namespace carvelo::host
