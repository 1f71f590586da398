/*
 * Tests MethodChannel in both directions over a fake messenger. Outgoing calls are encoded,
 * answered with a canned reply and turned into a future holding a value or a failure of a given
 * kind. Incoming calls go through the handler that the channel registered with the messenger, and
 * deliver() counts the replies to show that one call gets one answer.
 */
#include "app/method_channel.h"

#include <gtest/gtest.h>

#include <map>

namespace carvelo {
namespace method_channel_test {

using Kind = MethodChannelException::Kind;

// Answers every send with the canned reply; records what was sent.
class FakeMessenger : public BinaryMessenger {
 public:
  std::optional<QByteArray> reply;
  QString lastChannel;
  QByteArray lastMessage;
  std::map<QString, Handler> handlers;

  void send(const QString& channel, const QByteArray& message, Reply callback) override {
    lastChannel = channel;
    lastMessage = message;
    callback(reply);
  }
  void setHandler(const QString& channel, Handler handler) override {
    // A null handler erases the entry, so an empty map later proves that the channel unregistered
    // itself.
    if (handler) {
      handlers[channel] = std::move(handler);
    } else {
      handlers.erase(channel);
    }
  }
};

struct MethodChannelTest : ::testing::Test {
  std::shared_ptr<FakeMessenger> messenger = std::make_shared<FakeMessenger>();
  MethodChannel channel{messenger, "carvelo/local_notifications"};

  MethodChannelException failureOf(QFuture<EncodableValue> future) {
    try {
      // result() rethrows the exception stored in the future, and the catch returns a copy for the
      // test to inspect.
      future.result();
    } catch (const MethodChannelException& failure) {
      return failure;
    }
    ADD_FAILURE() << "the call succeeded";
    // Reached after the failure has been recorded; it just gives the function something to return.
    return {Kind::error, {}, {}};
  }
};

TEST_F(MethodChannelTest, SendsTheEncodedCallAndAnswersTheResult) {
  messenger->reply = standard_method_codec::encodeSuccessEnvelope("posted");
  const EncodableValue arguments = EncodableMap{{"scope", "abc"}};
  EXPECT_EQ(channel.invokeMethod("publish", arguments).result(), EncodableValue("posted"));
  EXPECT_EQ(messenger->lastChannel, "carvelo/local_notifications");
  // Decoding the recorded bytes compares the call by content, so the test does not depend on the
  // byte layout.
  const MethodCall sent = standard_method_codec::decodeMethodCall(messenger->lastMessage);
  EXPECT_EQ(sent.method, "publish");
  EXPECT_EQ(sent.arguments, arguments);
}

TEST_F(MethodChannelTest, ErrorReplyCarriesCodeMessageAndDetails) {
  messenger->reply = standard_method_codec::encodeErrorEnvelope(
      "INVALID_ARGUMENT", "A boolean enabled value is required", EncodableList{1});
  const auto failure = failureOf(channel.invokeMethod("setEnabled"));
  EXPECT_EQ(failure.kind(), Kind::error);
  EXPECT_EQ(failure.code(), "INVALID_ARGUMENT");
  EXPECT_EQ(failure.message(), "A boolean enabled value is required");
  EXPECT_EQ(failure.details(), EncodableValue(EncodableList{1}));
}

TEST_F(MethodChannelTest, TellsTheOtherEndingsApart) {
  struct Case {
    std::optional<QByteArray> reply;
    Kind kind;
  };
  // No reply means no handler, and an empty reply means the method is not implemented. The two hex
  // replies have content that cannot be read as an envelope, so both are invalid.
  for (const Case& c : {Case{std::nullopt, Kind::noHandler}, Case{QByteArray(), Kind::notImplemented},
                        Case{QByteArray::fromHex("07"), Kind::invalidReply},
                        Case{QByteArray::fromHex("00"), Kind::invalidReply}}) {
    messenger->reply = c.reply;
    EXPECT_EQ(failureOf(channel.invokeMethod("status")).kind(), c.kind);
  }
}

struct Answered {
  std::optional<QByteArray> reply;
  int count = 0;
};

Answered deliver(FakeMessenger& messenger, const QByteArray& message) {
  Answered answered;
  // The callback writes to a local by reference, so the handler must answer before deliver
  // returns. at() throws if no handler is registered for the channel.
  messenger.handlers.at("carvelo/local_notifications")(message, [&](std::optional<QByteArray> r) {
    answered.reply = std::move(r);
    ++answered.count;
  });
  return answered;
}

TEST_F(MethodChannelTest, IncomingCallsAreDecodedAndAnsweredOnce) {
  QString seen;
  channel.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    seen = call.method;
    if (call.method == "workspaceForegroundChanged") {
      result.success(true);
      // The call is already answered with success, so this second answer must be dropped; the
      // count of 1 below proves it.
      result.error("LATE", "ignored");
    } else if (call.method == "fail") {
      result.error("BAD", "no");
    } else {
      result.notImplemented();
    }
  });

  auto ok = deliver(*messenger, standard_method_codec::encodeMethodCall(
                                    {"workspaceForegroundChanged", EncodableMap{}}));
  EXPECT_EQ(seen, "workspaceForegroundChanged");
  EXPECT_EQ(ok.count, 1);
  EXPECT_EQ(standard_method_codec::decodeEnvelope(*ok.reply).result, EncodableValue(true));

  auto bad = deliver(*messenger, standard_method_codec::encodeMethodCall({"fail", {}}));
  EXPECT_EQ(standard_method_codec::decodeEnvelope(*bad.reply).code, "BAD");

  auto unknown = deliver(*messenger, standard_method_codec::encodeMethodCall({"other", {}}));
  // Not implemented is a reply that is present but empty, so presence and emptiness are checked
  // separately.
  ASSERT_TRUE(unknown.reply);
  EXPECT_TRUE(unknown.reply->isEmpty());

  // Bytes that do not decode as a call are still answered once, with an absent reply and not an
  // empty one.
  auto garbage = deliver(*messenger, QByteArray::fromHex("ff"));
  EXPECT_EQ(garbage.count, 1);
  EXPECT_FALSE(garbage.reply);

  channel.setMethodCallHandler(nullptr);
  EXPECT_TRUE(messenger->handlers.empty());
}

}  // namespace method_channel_test
}  // namespace carvelo
