/*
 * Checks the notification client against messages in their encoded form, and the conversion
 * between Json and the codec's values. The fixture stacks AndroidNotifications on a
 * HostNotificationChannel on WireHost, so a client call is encoded, decoded by the host, answered
 * by the test's lambda and decoded again on the way back. A test sets host->answer before it calls
 * the client, then compares the client's result with the channel and call that the host recorded.
 */
#include "app/local_notification_channel.h"

#include "app/notification_channel_client.h"
#include "channel/standard_method_codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace carvelo {
namespace local_notification_channel_test {

// A host that answers on the wire: decodes the call, encodes the reply.
class WireHost : public BinaryMessenger {
 public:
  using Answer = std::function<ChannelBytes(const MethodCall& call)>;

  void send(const std::string& channel, ChannelBytes message, Reply reply) override {
    lastChannel = channel;
    // The dereference relies on a well-formed call. The reply then runs before send returns, so
    // the tests can wait without an event loop.
    lastCall = *standard_method_codec::decodeMethodCall(message);
    reply(answer(lastCall));
  }
  void setHandler(const std::string&, Handler) override {}

  Answer answer;
  std::string lastChannel;
  MethodCall lastCall;
};

class HostNotificationChannelTest : public ::testing::Test {
 protected:
  std::shared_ptr<WireHost> host = std::make_shared<WireHost>();
  AndroidNotifications client{std::make_shared<HostNotificationChannel>(host)};
};

TEST_F(HostNotificationChannelTest, StatusCrossesTheWireBothWays) {
  host->answer = [](const MethodCall&) {
    EncodableMap reply{{EncodableValue("optedIn"), EncodableValue(true)},
                       {EncodableValue("allowed"), EncodableValue(false)},
                       {EncodableValue("osState"), EncodableValue("shellSuppressed")}};
    return standard_method_codec::encodeSuccessEnvelope(reply);
  };
  // The reply's osState entry has no counterpart in the expected status and must not stop the
  // decoding.
  EXPECT_EQ(client.setEnabled(true).result(), (AndroidNotificationStatus{true, false}));
  EXPECT_EQ(host->lastChannel, "carvelo/local_notifications");
  EXPECT_EQ(host->lastCall.method, "setEnabled");
  const EncodableValue* enabled = host->lastCall.arguments.find("enabled");
  ASSERT_TRUE(enabled);
  EXPECT_EQ(*enabled, EncodableValue(true));
}

TEST_F(HostNotificationChannelTest, CallsWithoutArgumentsSendNull) {
  host->answer = [](const MethodCall&) { return standard_method_codec::encodeSuccessEnvelope({}); };
  client.clearVisible().waitForFinished();
  EXPECT_EQ(host->lastCall.method, "clearVisible");
  // A call without arguments carries an explicit null, not an empty map.
  EXPECT_TRUE(host->lastCall.arguments.isNull());
}

TEST_F(HostNotificationChannelTest, HostErrorsAndMissingHandlersFailTheCall) {
  host->answer = [](const MethodCall&) {
    return standard_method_codec::encodeErrorEnvelope("NO_SCOPE",
                                                      "No active Windows workspace; preferences are unavailable");
  };
  try {
    client.desktopStatus().waitForFinished();
    ADD_FAILURE() << "succeeded";
  } catch (const MethodChannelException& error) {
    EXPECT_EQ(error.code(), "NO_SCOPE");
  }
  // A reply of zero bytes is no error envelope, yet it reaches the caller as the same exception
  // type.
  host->answer = [](const MethodCall&) { return ChannelBytes(); };  // not implemented
  EXPECT_THROW(client.status().waitForFinished(), MethodChannelException);
}

TEST(EncodableJson, RoundTripsTheCodecValues) {
  // 5000000000 does not fit in 32 bits, so it shows that large integers survive both conversions.
  const Json value =
      Json{{"scope", "abc"}, {"events", Json{{"expiry", Json::array({"x", "y"})}, {"stock", Json::array()}}},
           {"n", 5},         {"big", 5000000000LL},
           {"d", 1.5},       {"flag", false},
           {"none", nullptr}};
  EXPECT_EQ(fromEncodable(toEncodable(value)), value);
  // Json objects need text keys, while an EncodableMap also takes the number 1, so this map has no
  // Json form.
  const EncodableValue numericKey = EncodableMap{{EncodableValue::fromInt(1), EncodableValue("x")}};
  EXPECT_ANY_THROW(fromEncodable(numericKey));
}

}  // namespace local_notification_channel_test
}  // namespace carvelo
