/*
 * Checks that invokeMethodAsFuture carries a channel reply into a QFuture, as a value or as a
 * stored MethodChannelException. The messenger's canned reply selects the outcome and must be set
 * before the call, because send answers at once.
 */
#include "app/method_call_future.h"

#include "channel/standard_method_codec.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace carvelo {
namespace method_call_future_test {

// Answers every send at once with the canned reply.
class AnsweringMessenger : public BinaryMessenger {
 public:
  std::optional<ChannelBytes> reply;

  void send(const std::string&, ChannelBytes, Reply callback) override { callback(reply); }
  void setHandler(const std::string&, Handler) override {}
};

TEST(InvokeMethodAsFuture, CompletesWithTheResultOrFailsWithTheChannelsFailure) {
  auto messenger = std::make_shared<AnsweringMessenger>();
  const MethodChannel channel(messenger, "carvelo/local_notifications");

  messenger->reply = standard_method_codec::encodeSuccessEnvelope("posted");
  EXPECT_EQ(invokeMethodAsFuture(channel, "publish").result(), EncodableValue("posted"));

  messenger->reply = standard_method_codec::encodeErrorEnvelope("NO_SCOPE", "No scope");
  try {
    // waitForFinished rethrows the exception held by the future, so the line after it runs only if
    // the call wrongly succeeded.
    invokeMethodAsFuture(channel, "status").waitForFinished();
    ADD_FAILURE() << "the call succeeded";
  } catch (const MethodChannelException& failure) {
    EXPECT_EQ(failure.kind(), MethodChannelException::Kind::error);
    EXPECT_EQ(failure.code(), "NO_SCOPE");
  }

  // An absent reply means that nobody handles the channel, which must stay distinct from an error
  // the host reported.
  messenger->reply.reset();
  try {
    invokeMethodAsFuture(channel, "status").waitForFinished();
    ADD_FAILURE() << "the call succeeded";
  } catch (const MethodChannelException& failure) {
    EXPECT_EQ(failure.kind(), MethodChannelException::Kind::noHandler);
  }
}

}  // namespace method_call_future_test
}  // namespace carvelo
