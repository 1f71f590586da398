/*
 * Tests MethodChannel in both directions against a messenger that lives in memory. For outgoing
 * calls the messenger records the message and answers at once with a canned reply, which the
 * channel turns into a result or a MethodChannelException. For incoming calls, deliver plays the
 * other side: it hands bytes to the handler the channel registered and counts the answers. The
 * tests rely on the difference between an empty reply and no reply at all.
 */
#include "channel/method_channel.h"

#include "channel_test_bytes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace carvelo {
namespace method_channel_test {

using Bytes = ChannelBytes;
using Kind = MethodChannelException::Kind;
using channel_test_bytes::fromHex;
using namespace standard_method_codec;

// Answers every send with the canned reply; records what was sent.
class FakeMessenger : public BinaryMessenger {
 public:
  // Three cases matter: no value means nobody handled the call, an empty byte list means the
  // method is not implemented, and other bytes are read as an envelope.
  std::optional<Bytes> reply;
  std::string lastChannel;
  Bytes lastMessage;
  bool lastWantedReply = false;
  std::map<std::string, Handler> handlers;

  void send(const std::string& channel, Bytes message, Reply callback) override {
    lastChannel = channel;
    lastMessage = std::move(message);
    lastWantedReply = static_cast<bool>(callback);
    // Answers before send returns, which lets outcomeOf read its result right after the call
    // without an event loop.
    if (callback) callback(reply);
  }
  // An empty handler removes the entry, so an empty map shows that the channel has unregistered.
  void setHandler(const std::string& channel, Handler handler) override {
    if (handler) {
      handlers[channel] = std::move(handler);
    } else {
      handlers.erase(channel);
    }
  }
};

struct MethodChannelTest : ::testing::Test {
  // Must stay above channel: members are initialised in the order of declaration, and channel is
  // built from this pointer.
  std::shared_ptr<FakeMessenger> messenger = std::make_shared<FakeMessenger>();
  MethodChannel channel{messenger, "carvelo/local_notifications"};

  MethodOutcome outcomeOf(const std::string& method, const EncodableValue& arguments = {}) {
    std::optional<MethodOutcome> outcome;
    channel.invokeMethod(method, arguments, [&](MethodOutcome heard) { outcome = std::move(heard); });
    EXPECT_TRUE(outcome) << "no reply heard";
    // A missing reply has already been recorded as a failure; the null result just lets the test
    // go on without reading an empty optional.
    return outcome ? *outcome : MethodOutcome(EncodableValue());
  }

  MethodChannelException failureOf(const std::string& method) {
    const MethodOutcome outcome = outcomeOf(method);
    if (const auto* failure = std::get_if<MethodChannelException>(&outcome)) return *failure;
    ADD_FAILURE() << "the call succeeded";
    // Has the kind of a real error reply, but the failure recorded above still makes the test fail
    // when a call succeeds unexpectedly.
    return {Kind::error, {}, {}};
  }
};

TEST_F(MethodChannelTest, SendsTheEncodedCallAndAnswersTheResult) {
  messenger->reply = encodeSuccessEnvelope("posted");
  const EncodableValue arguments = EncodableMap{{"scope", "abc"}};
  EXPECT_EQ(std::get<EncodableValue>(outcomeOf("publish", arguments)), EncodableValue("posted"));
  EXPECT_EQ(messenger->lastChannel, "carvelo/local_notifications");
  const auto sent = decodeMethodCall(messenger->lastMessage);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->method, "publish");
  EXPECT_EQ(sent->arguments, arguments);
}

TEST_F(MethodChannelTest, ErrorReplyCarriesCodeMessageAndDetails) {
  messenger->reply = encodeErrorEnvelope("INVALID_ARGUMENT", "A boolean enabled value is required", EncodableList{1});
  const auto failure = failureOf("setEnabled");
  EXPECT_EQ(failure.kind(), Kind::error);
  EXPECT_EQ(failure.code(), "INVALID_ARGUMENT");
  EXPECT_EQ(failure.message(), "A boolean enabled value is required");
  EXPECT_EQ(failure.details(), EncodableValue(EncodableList{1}));
}

TEST_F(MethodChannelTest, TellsTheOtherEndingsApart) {
  struct Case {
    std::optional<Bytes> reply;
    Kind kind;
  };
  // 07 is not an envelope marker, and 00 announces a success but has no value after it; both count
  // as invalid replies.
  for (const Case& c : {Case{std::nullopt, Kind::noHandler}, Case{Bytes(), Kind::notImplemented},
                        Case{fromHex("07"), Kind::invalidReply}, Case{fromHex("00"), Kind::invalidReply}}) {
    messenger->reply = c.reply;
    EXPECT_EQ(failureOf("status").kind(), c.kind);
  }
}

TEST_F(MethodChannelTest, InvokesAMethodWithoutWaitingForAReply) {
  channel.invokeMethod("workspaceForegroundChanged");
  // Without a callback the channel must hand the messenger an empty one, which tells it that no
  // answer is wanted. The omitted arguments are still sent, as an encoded null.
  EXPECT_FALSE(messenger->lastWantedReply);
  EXPECT_EQ(messenger->lastMessage, encodeMethodCall({"workspaceForegroundChanged", {}}));
}

struct Answered {
  std::optional<Bytes> reply;
  int count = 0;
};

// A handler must be registered first, since at() throws otherwise. It must also answer before it
// returns, because the reply callback refers to the local variable; a MethodResult kept for later
// would write to an object that is gone.
Answered deliver(FakeMessenger& messenger, const Bytes& message) {
  Answered answered;
  messenger.handlers.at("carvelo/local_notifications")(message, [&](std::optional<Bytes> r) {
    answered.reply = std::move(r);
    ++answered.count;
  });
  return answered;
}

TEST_F(MethodChannelTest, IncomingCallsAreDecodedAndAnsweredOnce) {
  std::string seen;
  channel.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    seen = call.method;
    if (call.method == "workspaceForegroundChanged") {
      result.success(true);
      // The first answer wins: this one is dropped, so the caller hears one reply, the success.
      result.error("LATE", "ignored");
    } else if (call.method == "fail") {
      result.error("BAD", "no");
    } else {
      result.notImplemented();
    }
  });

  auto ok = deliver(*messenger, encodeMethodCall({"workspaceForegroundChanged", EncodableMap{}}));
  EXPECT_EQ(seen, "workspaceForegroundChanged");
  EXPECT_EQ(ok.count, 1);
  EXPECT_EQ(decodeEnvelope(*ok.reply)->result, EncodableValue(true));

  auto bad = deliver(*messenger, encodeMethodCall({"fail", {}}));
  EXPECT_EQ(decodeEnvelope(*bad.reply)->code, "BAD");

  auto unknown = deliver(*messenger, encodeMethodCall({"other", {}}));
  // The reply has to be present and empty; a missing one would tell the caller that there is no
  // handler.
  ASSERT_TRUE(unknown.reply);
  EXPECT_TRUE(unknown.reply->empty());

  // ff is not a known value type, so the call cannot be decoded; the sender is still answered,
  // once, but with no reply.
  auto garbage = deliver(*messenger, fromHex("ff"));
  EXPECT_EQ(garbage.count, 1);
  EXPECT_FALSE(garbage.reply);

  channel.setMethodCallHandler(nullptr);
  EXPECT_TRUE(messenger->handlers.empty());
}

TEST_F(MethodChannelTest, EncodesEachKindOfAnswer) {
  // The last call below matches no branch, so its result is discarded unanswered, and the sender
  // must still get the empty reply instead of waiting forever.
  channel.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
    if (call.method == "ok") result.success(call.arguments);
    if (call.method == "fail") result.error("CODE", "Sentence.");
    if (call.method == "twice") {
      result.success(true);
      result.error("LATE", "ignored");
    }
    // any other method is left unanswered: not implemented
  });
  EXPECT_EQ(deliver(*messenger, encodeMethodCall({"ok", "x"})).reply, encodeSuccessEnvelope("x"));
  EXPECT_EQ(deliver(*messenger, encodeMethodCall({"fail", {}})).reply, encodeErrorEnvelope("CODE", "Sentence."));
  EXPECT_EQ(deliver(*messenger, encodeMethodCall({"twice", {}})).reply, encodeSuccessEnvelope(true));
  EXPECT_EQ(deliver(*messenger, encodeMethodCall({"unknown", {}})).reply, Bytes{}) << "an empty reply, not none";
}

TEST_F(MethodChannelTest, AnswersAnUndecodableCallAsNotHandled) {
  // no reply at all, unlike the empty reply of "not implemented"
  int calls = 0;
  channel.setMethodCallHandler([&](const MethodCall&, MethodResult) { ++calls; });
  // A well-formed integer 1 stands where the method name should be, so it is the call that cannot
  // be decoded, not the value.
  const Answered answered = deliver(*messenger, Bytes{3, 1, 0, 0, 0});
  EXPECT_EQ(answered.count, 1);
  EXPECT_EQ(answered.reply, std::nullopt);
  EXPECT_EQ(calls, 0);
}

TEST(MethodChannel, BorrowsAMessengerThatOutlivesIt) {
  FakeMessenger messenger;
  {
    // Takes the messenger by reference, so the channel must not destroy it; the check after the
    // inner block reads the messenger once the channel is gone.
    MethodChannel channel(messenger, "carvelo/lifecycle");
    channel.invokeMethod("confirmExit");
  }
  EXPECT_EQ(messenger.lastChannel, "carvelo/lifecycle");
}

}  // namespace method_channel_test
}  // namespace carvelo
