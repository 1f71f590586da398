/*
 * Checks the bytes that method calls and reply envelopes turn into, and what comes back from them.
 * A call is a text value for the name followed by one value for the arguments; an envelope is a
 * marker byte, 0 for success or 1 for an error, followed by its values. The encoders are compared
 * with literal bytes, and the decoders get both encoder output and handwritten bytes. Malformed
 * input must give an empty result, so a result is asserted before its members are read.
 */
#include "channel/standard_method_codec.h"

#include "channel/standard_codec.h"
#include "channel_test_bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace carvelo {
namespace standard_method_codec_test {

using Bytes = ChannelBytes;
using channel_test_bytes::fromHex;
using namespace standard_method_codec;

TEST(StandardMethodCodec, EncodesACallAsNameThenArguments) {
  const Bytes bytes = encodeMethodCall({"status", EncodableValue()});
  // 7 marks a text and 6 is its length in bytes; the closing 0 is the null value written when
  // there are no arguments.
  EXPECT_EQ(bytes, (Bytes{7, 6, 's', 't', 'a', 't', 'u', 's', 0}));
  const auto call = decodeMethodCall(bytes);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->method, "status");
  EXPECT_TRUE(call->arguments.isNull());
}

TEST(StandardMethodCodec, CallIsNameThenArguments) {
  const MethodCall call{"setEnabled", EncodableMap{{"enabled", true}}};
  const Bytes bytes = encodeMethodCall(call);
  // After the ten-letter name, 0d opens a map and 01 counts its entries; the key follows as a text
  // of 7 bytes, then 01 for true.
  EXPECT_EQ(bytes, fromHex("070a736574456e61626c65640d010707656e61626c656401"));
  const auto back = decodeMethodCall(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->method, call.method);
  EXPECT_EQ(back->arguments, call.arguments);
  EXPECT_FALSE(decodeMethodCall(fromHex("0300000000 00")));
}

TEST(StandardMethodCodec, DecodesArgumentsAndACallWithoutThem) {
  const Bytes withArguments = encodeMethodCall({"setEnabled", EncodableMap{{"enabled", true}}});
  const auto call = decodeMethodCall(withArguments);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->arguments, EncodableValue(EncodableMap{{"enabled", true}}));

  // The bytes end right after the name, which must read the same as an explicit null.
  const Bytes nameOnly{7, 1, 'x'};
  const auto bare = decodeMethodCall(nameOnly);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->arguments.isNull());
}

TEST(StandardMethodCodec, RefusesMalformedCalls) {
  // In turn: no bytes, a null name, an integer name, a byte left over after the arguments, and a
  // text that claims 9 bytes where none follow.
  const std::vector<Bytes> malformed = {{}, {0, 0}, {3, 1, 0, 0, 0, 0}, {7, 1, 'x', 0, 0}, {7, 1, 'x', 7, 9}};
  for (const auto& bytes : malformed) {
    EXPECT_FALSE(decodeMethodCall(bytes)) << ::testing::PrintToString(bytes);
  }
}

TEST(StandardMethodCodec, EncodesSuccessAndErrorEnvelopes) {
  EXPECT_EQ(encodeSuccessEnvelope(), (Bytes{0, 0}));
  EXPECT_EQ(encodeSuccessEnvelope("posted"), (Bytes{0, 7, 6, 'p', 'o', 's', 't', 'e', 'd'}));
  EXPECT_EQ(encodeErrorEnvelope("E", "m"), (Bytes{1, 7, 1, 'E', 7, 1, 'm', 0}));

  const Bytes error = encodeErrorEnvelope("NO_SCOPE", "sentence");
  const auto reply = decodeEnvelope(error);
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->success);
  EXPECT_EQ(reply->code, "NO_SCOPE");
  EXPECT_EQ(reply->message, "sentence");
  EXPECT_TRUE(reply->details.isNull());
}

TEST(StandardMethodCodec, EnvelopesCarrySuccessOrError) {
  const auto ok = decodeEnvelope(encodeSuccessEnvelope("posted"));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->success);
  EXPECT_EQ(ok->result, EncodableValue("posted"));

  const Bytes errorBytes = encodeErrorEnvelope("NO_SCOPE", "No active Windows workspace; preferences are unavailable");
  // Marker, text tag and length take 3 bytes and the code takes 8, so the first 11 bytes end with
  // the code.
  EXPECT_EQ(Bytes(errorBytes.begin(), errorBytes.begin() + 11), fromHex("010708 4e4f5f53434f5045"));
  const auto error = decodeEnvelope(errorBytes);
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->success);
  EXPECT_EQ(error->code, "NO_SCOPE");
  EXPECT_EQ(error->message, "No active Windows workspace; preferences are unavailable");
  EXPECT_TRUE(error->details.isNull());
}

// One more value after the details is accepted, while a success envelope with anything after its
// result is refused.
TEST(StandardMethodCodec, ErrorEnvelopeMayCarryATrailingStackTrace) {
  Bytes bytes = encodeErrorEnvelope("E", "m");
  const Bytes trace = standard_codec::encode("trace");
  bytes.insert(bytes.end(), trace.begin(), trace.end());
  const auto error = decodeEnvelope(bytes);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, "E");
}

TEST(StandardMethodCodec, DecodesEnvelopesStrictly) {
  const Bytes success{0, 1};
  const auto reply = decodeEnvelope(success);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->success);
  EXPECT_EQ(reply->result, EncodableValue(true));

  // A null message is valid and leaves the optional unset, which differs from an empty text.
  const Bytes nullMessage{1, 7, 1, 'E', 0, 0};
  const auto error = decodeEnvelope(nullMessage);
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->message.has_value());

  // Besides the empty input: an unknown marker, a byte after the result, an integer as the code,
  // and a boolean as the message.
  std::vector<Bytes> malformed = {{}, {2, 0}, {0, 1, 1}, {1, 3, 0, 0, 0, 0, 0, 0}, {1, 7, 1, 'E', 1, 0}};
  for (const char* hex : {"", "02", "0103", "0100", "01070145 03 01000000 00", "0000 00"}) {
    malformed.push_back(fromHex(hex));
  }
  for (const auto& bytes : malformed) {
    EXPECT_FALSE(decodeEnvelope(bytes)) << ::testing::PrintToString(bytes);
  }
}

}  // namespace standard_method_codec_test
}  // namespace carvelo
