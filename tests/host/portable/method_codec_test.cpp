/*
 * Pins the byte layout of method calls and reply envelopes. Literal bytes are compared besides
 * round trips, because an encoder and decoder with the same mistake would still agree with each
 * other.
 */
#include "portable/method_codec.h"

#include <gtest/gtest.h>

namespace carvelo::host {
namespace method_codec_test {

using Bytes = std::vector<uint8_t>;

TEST(MethodCodec, EncodesACallAsNameThenArguments) {
  const Bytes bytes = EncodeMethodCall({"status", EncodableValue()});
  // 7 marks a string, 6 is its length, the letters follow, and the last 0 is the null argument.
  EXPECT_EQ(bytes, (Bytes{7, 6, 's', 't', 'a', 't', 'u', 's', 0}));
  const auto call = DecodeMethodCall(bytes.data(), bytes.size());
  ASSERT_TRUE(call);
  EXPECT_EQ(call->method, "status");
  EXPECT_TRUE(call->arguments.IsNull());
}

TEST(MethodCodec, DecodesArgumentsAndACallWithoutThem) {
  const Bytes withArguments = EncodeMethodCall({"setEnabled", EncodableMap{{"enabled", true}}});
  const auto call = DecodeMethodCall(withArguments.data(), withArguments.size());
  ASSERT_TRUE(call);
  EXPECT_EQ(call->arguments, EncodableValue(EncodableMap{{"enabled", true}}));

  // The bytes end after the name; the decoder takes the absent arguments as null.
  const Bytes nameOnly{7, 1, 'x'};
  const auto bare = DecodeMethodCall(nameOnly.data(), nameOnly.size());
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->arguments.IsNull());
}

TEST(MethodCodec, RefusesMalformedCalls) {
  // In order: no bytes, two names that are not strings, a byte left over after the arguments, and
  // a string that claims 9 bytes but has none.
  const std::vector<Bytes> malformed = {
      {}, {0, 0}, {3, 1, 0, 0, 0, 0}, {7, 1, 'x', 0, 0}, {7, 1, 'x', 7, 9}};
  for (const auto& bytes : malformed) {
    EXPECT_FALSE(DecodeMethodCall(bytes.data(), bytes.size()))
        << ::testing::PrintToString(bytes);
  }
}

TEST(MethodCodec, EncodesSuccessAndErrorEnvelopes) {
  EXPECT_EQ(EncodeSuccessEnvelope(), (Bytes{0, 0}));
  EXPECT_EQ(EncodeSuccessEnvelope("posted"), (Bytes{0, 7, 6, 'p', 'o', 's', 't', 'e', 'd'}));
  // A leading 1 marks an error, followed by code, message and null details; a leading 0 marks
  // success, followed by one value.
  EXPECT_EQ(EncodeErrorEnvelope("E", "m"), (Bytes{1, 7, 1, 'E', 7, 1, 'm', 0}));

  const Bytes error = EncodeErrorEnvelope("NO_SCOPE", "sentence");
  const auto reply = DecodeEnvelope(error.data(), error.size());
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->success);
  EXPECT_EQ(reply->errorCode, "NO_SCOPE");
  EXPECT_EQ(reply->errorMessage, "sentence");
  EXPECT_TRUE(reply->errorDetails.IsNull());
}

TEST(MethodCodec, DecodesEnvelopesStrictly) {
  const Bytes success{0, 1};
  const auto reply = DecodeEnvelope(success.data(), success.size());
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->success);
  EXPECT_EQ(reply->value, EncodableValue(true));

  // The message may be null and then decodes as absent, not as an empty string.
  const Bytes nullMessage{1, 7, 1, 'E', 0, 0};
  const auto error = DecodeEnvelope(nullMessage.data(), nullMessage.size());
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->errorMessage.has_value());

  // In order: no bytes, an unknown first byte, a byte left over after the value, a code that is
  // not a string, and a message that is not one.
  const std::vector<Bytes> malformed = {{}, {2, 0}, {0, 1, 1}, {1, 3, 0, 0, 0, 0, 0, 0},
                                        {1, 7, 1, 'E', 1, 0}};
  for (const auto& bytes : malformed) {
    EXPECT_FALSE(DecodeEnvelope(bytes.data(), bytes.size())) << ::testing::PrintToString(bytes);
  }
}

}  // namespace method_codec_test
}  // namespace carvelo::host
