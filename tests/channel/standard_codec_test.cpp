/*
 * Pins the byte form of the value codec in both directions and lists input it must refuse.
 * Expected bytes are written out instead of taken from the encoder, so a mistake made alike in
 * encoding and decoding still shows. Refusal here means an empty optional from decode, not an
 * exception.
 */
#include "channel/standard_codec.h"

#include "channel_test_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace carvelo {
namespace standard_codec_test {

using Bytes = ChannelBytes;
using channel_test_bytes::fromHex;

struct EncodingCase {
  const char* name;
  EncodableValue value;
  Bytes bytes;
  // Makes GoogleTest print the case by its name instead of dumping the bytes of the struct.
  friend void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }
};

class StandardCodecEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(StandardCodecEncoding, EncodesAndDecodesTheStandardBytes) {
  const auto& c = GetParam();
  EXPECT_EQ(standard_codec::encode(c.value), c.bytes);
  const auto decoded = standard_codec::decode(c.bytes);
  // Stops here on a refused message, because the next line reads the optional.
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, c.value);
}

// Worked example: the int64 is 1 shifted by 40 bits, so after type 4 the sixth of its eight
// little-endian bytes is 1. The text "hé" has size 3, as sizes count UTF-8 bytes and é takes two.
// A map writes its count, then each key directly followed by its value.
INSTANTIATE_TEST_SUITE_P(
    Values, StandardCodecEncoding,
    ::testing::Values(EncodingCase{"null", EncodableValue(), {0}}, EncodingCase{"true", true, {1}},
                      EncodingCase{"false", false, {2}},
                      EncodingCase{"int32", int32_t{-2}, {3, 0xfe, 0xff, 0xff, 0xff}},
                      EncodingCase{"int64", int64_t{1} << 40, {4, 0, 0, 0, 0, 0, 1, 0, 0}},
                      // A double is aligned to 8 bytes from the start of the message.
                      EncodingCase{"double", 1.0, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
                      EncodingCase{"doubleWithAFraction", 1.5, fromHex("0600000000000000000000000000f83f")},
                      EncodingCase{"string", "hé", {7, 3, 'h', 0xc3, 0xa9}},
                      EncodingCase{"list", EncodableList{true, "a"}, {12, 2, 1, 7, 1, 'a'}},
                      EncodingCase{"listOfIntegerAndText", EncodableList{1, "a"}, fromHex("0c0203010000000701 61")},
                      EncodingCase{"map", EncodableMap{{"k", false}}, {13, 1, 7, 1, 'k', 2}},
                      EncodingCase{"mapWithNull", EncodableMap{{"a", true}, {"b", EncodableValue()}},
                                   fromHex("0d020701610107016200")},
                      EncodingCase{"nestedDouble", EncodableList{2.0}, fromHex("0c010600000000000000000000000040")}),
    [](const auto& info) { return std::string(info.param.name); });

// 253 is the largest size that fits in one byte, because 254 and 255 announce a size of two or
// four bytes. So 254 is written as 254, 254, 0, and 0x10000 as 255, 0, 0, 1, 0.
TEST(StandardCodec, WritesSizesInOneThreeOrFiveBytes) {
  const struct {
    size_t size;
    Bytes prefix;
  } cases[] = {{253, {7, 253}}, {254, {7, 254, 254, 0}}, {0x10000, {7, 255, 0, 0, 1, 0}}};
  for (const auto& c : cases) {
    const auto bytes = standard_codec::encode(std::string(c.size, 'x'));
    // Must hold before the prefix is copied out, and shows that nothing but the prefix was added
    // to the text.
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.size);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + c.prefix.size()), c.prefix) << c.size;
    const auto decoded = standard_codec::decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->as<std::string>()->size(), c.size);
    EXPECT_EQ(*decoded, EncodableValue(std::string(c.size, 'x')));
  }
}

TEST(StandardCodec, AlignsNestedDoublesToTheMessageStart) {
  const auto bytes = standard_codec::encode(EncodableList{2.5});
  // list type, count, double type, then padding to offset 8.
  ASSERT_EQ(bytes.size(), 16u);
  // The type byte comes before the padding, so it sits directly after the list type and the count.
  // With five zeros and the eight bytes of the number this makes the 16 bytes checked above.
  EXPECT_EQ(bytes[2], 6);
  const auto decoded = standard_codec::decode(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, EncodableValue(EncodableList{2.5}));
}

TEST(StandardCodec, RefusesMalformedInput) {
  // Sizes and counts come from the message and have to be checked against the bytes that remain:
  // {12, 200} claims 200 items with nothing left, and {7, 255, ...} claims a text of 4294967295
  // bytes.
  std::vector<Bytes> malformed = {
      {},                                // nothing
      {3, 1, 2},                         // truncated int32
      {7, 5, 'a'},                       // string longer than the rest
      {12, 200},                         // list count beyond the rest
      {13, 2, 7, 1, 'k'},                // map missing its values
      {8, 1, 0},                         // a typed list is not part of the contract
      {99},                              // unknown type
      {1, 1},                            // trailing bytes
      {7, 255, 0xff, 0xff, 0xff, 0xff},  // huge size
      {7, 2, 0xe2, 0x82},                // text ending inside a UTF-8 sequence
      {7, 1, 0xff},                      // text that is not UTF-8
  };
  for (const char* hex : {"07", "0705616263", "0cff", "03000000", "08", "0000", "ff", "0702e282", "0701ff"}) {
    malformed.push_back(fromHex(hex));
  }
  Bytes deep(200, 12);  // 200 nested lists of one item each
  // Each odd position becomes a count of one, so type and count alternate and every pair of bytes
  // opens one more list. The 0 added below is the null in the innermost list, which leaves no
  // count unmet: the depth alone is the reason to refuse.
  for (size_t i = 1; i < deep.size(); i += 2) deep[i] = 1;
  deep.push_back(0);
  malformed.push_back(deep);
  for (const auto& bytes : malformed) {
    // Prints the bytes, since the cases have no names to tell them apart.
    EXPECT_FALSE(standard_codec::decode(bytes).has_value()) << ::testing::PrintToString(bytes);
  }
}

TEST(StandardCodec, RefusesNestingBeyondAnyRealReply) {
  // With no counts set in between, each second 0x0c is itself read as a count, of twelve items.
  Bytes nested(200, 0x0c);
  nested.push_back(0);
  EXPECT_FALSE(standard_codec::decode(nested).has_value());
}

}  // namespace standard_codec_test
}  // namespace carvelo
