/*
 * Pins the byte form of values, method calls and reply envelopes by comparing the codecs with
 * fixed hexadecimal texts, and checks that damaged input ends in a FormatError. The value codec is
 * the base: a method call is two encoded values in a row, and an envelope is a marker byte
 * followed by encoded values.
 */
#include "app/standard_method_codec.h"

#include "core/support/errors.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace standard_method_codec_test {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in some texts merely
// set parts off.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

struct WireCase {
  const char* name;
  EncodableValue value;
  const char* bytes;
};

class StandardCodecWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(StandardCodecWire, EncodesToTheHostBytesAndBack) {
  const WireCase& c = GetParam();
  EXPECT_EQ(standard_codec::encode(c.value).toHex(), hex(c.bytes).toHex());
  EXPECT_EQ(standard_codec::decode(hex(c.bytes)), c.value);
}

// Numbers are little-endian: -2 is type 03, then fe ff ff ff. A double is padded with zeros up to
// offset 8, so 1.5 has seven of them after its type byte, while in nestedDouble the list type, the
// count and the double type take three bytes and five zeros follow.
INSTANTIATE_TEST_SUITE_P(
    Values, StandardCodecWire,
    ::testing::Values(
        WireCase{"null", EncodableValue(), "00"}, WireCase{"true", true, "01"},
        WireCase{"false", false, "02"},
        WireCase{"int32", EncodableValue(std::int32_t{-2}), "03feffffff"},
        WireCase{"int64", EncodableValue(std::int64_t{1} << 40), "040000000000010000"},
        // Eight-byte alignment from the message start.
        WireCase{"double", 1.5, "0600000000000000000000000000f83f"},
        WireCase{"string", QString::fromUtf8("h\xc3\xa9"), "070368c3a9"},
        WireCase{"list", EncodableList{1, "a"}, "0c0203010000000701 61"},
        WireCase{"map", EncodableMap{{"a", true}, {"b", EncodableValue()}}, "0d020701610107016200"},
        WireCase{"nestedDouble", EncodableList{2.0}, "0c010600000000000000000000000040"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StandardCodec, WritesLongSizesInTwoOrFourBytes) {
  // The size bytes fe and ff announce longer forms, so 254 is the first size that no longer fits
  // in one byte: fe, then fe 00. 65536 is too large for two bytes and becomes ff, then 00 00 01
  // 00.
  const QString text254(254, QLatin1Char('x'));
  EXPECT_EQ(standard_codec::encode(text254).left(4).toHex(), QByteArray("07fefe00"));
  const QString text65536(65536, QLatin1Char('x'));
  const QByteArray encoded = standard_codec::encode(text65536);
  EXPECT_EQ(encoded.left(6).toHex(), QByteArray("07ff00000100"));
  EXPECT_EQ(standard_codec::decode(encoded), EncodableValue(text65536));
}

TEST(StandardCodec, ChoosesTheNarrowIntegerForm) {
  EXPECT_TRUE(EncodableValue::fromInt(7).as<std::int32_t>());
  // Two to the power of 33 does not fit in 32 bits, so the wide form has to be chosen and must
  // give the same number back.
  EXPECT_TRUE(EncodableValue::fromInt(std::int64_t{1} << 33).as<std::int64_t>());
  EXPECT_EQ(EncodableValue::fromInt(std::int64_t{1} << 33).toInt(), std::int64_t{1} << 33);
}

// Among the cases, "0705616263" promises five bytes of text and brings three, "03000000" has three
// of the four bytes of an integer, and "0000" is a complete null with a byte left over.
TEST(StandardCodec, RefusesDamagedOrForeignMessages) {
  // The last two are texts that end inside a UTF-8 sequence or are not UTF-8.
  for (const char* bytes : {"", "07", "0705616263", "0cff", "03000000", "08", "0000", "ff", "0702e282", "0701ff"}) {
    EXPECT_THROW(standard_codec::decode(hex(bytes)), FormatError) << bytes;
  }
}

TEST(StandardCodec, RefusesNestingBeyondAnyRealReply) {
  // The bytes are read in pairs, 0c as the list type and the next 0c as a count of twelve, so each
  // pair opens a list inside the one before.
  EXPECT_THROW(standard_codec::decode(QByteArray(200, '\x0c') + QByteArray(1, '\x00')),
               FormatError);
}

TEST(StandardMethodCodec, CallIsNameThenArguments) {
  const MethodCall call{"setEnabled", EncodableMap{{"enabled", true}}};
  const QByteArray bytes = standard_method_codec::encodeMethodCall(call);
  // 07 0a opens the ten letters of the method name, 0d 01 a map with one entry, 07 07 its
  // seven-letter key, and the last 01 is true.
  EXPECT_EQ(bytes.toHex(), hex("070a736574456e61626c65640d010707656e61626c656401").toHex());
  const MethodCall back = standard_method_codec::decodeMethodCall(bytes);
  EXPECT_EQ(back.method, call.method);
  EXPECT_EQ(back.arguments, call.arguments);
  // Two well-formed values, but the first is the integer 0, and a method name has to be text.
  EXPECT_THROW(standard_method_codec::decodeMethodCall(hex("0300000000 00")), FormatError);
}

TEST(StandardMethodCodec, EnvelopesCarrySuccessOrError) {
  const auto ok = standard_method_codec::decodeEnvelope(
      standard_method_codec::encodeSuccessEnvelope("posted"));
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.result, EncodableValue("posted"));

  const QByteArray errorBytes = standard_method_codec::encodeErrorEnvelope(
      "NO_SCOPE", "No active Windows workspace; preferences are unavailable");
  // 01 marks an error, then 07 08 opens the eight letters of NO_SCOPE; a success starts with 00
  // instead.
  EXPECT_EQ(errorBytes.left(11).toHex(), hex("010708 4e4f5f53434f5045").toHex());
  const auto error = standard_method_codec::decodeEnvelope(errorBytes);
  EXPECT_FALSE(error.success);
  EXPECT_EQ(error.code, "NO_SCOPE");
  EXPECT_EQ(error.message, "No active Windows workspace; preferences are unavailable");
  EXPECT_TRUE(error.details.isNull());
}

// An extra value after the details is tolerated here, although the value codec refuses trailing
// bytes.
TEST(StandardMethodCodec, ErrorEnvelopeMayCarryATrailingStackTrace) {
  const QByteArray bytes = standard_method_codec::encodeErrorEnvelope("E", "m") +
                           standard_codec::encode("trace");
  EXPECT_EQ(standard_method_codec::decodeEnvelope(bytes).code, "E");
}

// The marker must be 00 or 01, which rules out "02". "0100" has null where the code should be
// text, "01070145 03 01000000 00" has the integer 1 as its message, and "0000 00" carries a byte
// after a complete success.
TEST(StandardMethodCodec, RefusesMalformedEnvelopes) {
  for (const char* bytes : {"", "02", "0103", "0100", "01070145 03 01000000 00", "0000 00"}) {
    EXPECT_THROW(standard_method_codec::decodeEnvelope(hex(bytes)), FormatError) << bytes;
  }
}

}  // namespace standard_method_codec_test
}  // namespace carvelo
