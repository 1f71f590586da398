/*
 * Runs a MethodChannel over a real HostMessenger and compares the raw reply bytes with the codec's
 * envelopes. Call plays the application: it sends encoded bytes on "ch", drains the loop and
 * returns the reply. The last test goes the other way, from the channel to an application handler.
 */
#include "portable/method_channel.h"

#include "portable/host_messenger.h"
#include "host/portable/task_queue.h"

#include <gtest/gtest.h>

#include <optional>

namespace carvelo::host {
namespace method_channel_test {

using Bytes = std::vector<uint8_t>;

class MethodChannelTest : public ::testing::Test {
 protected:
  // Sends a call from the application side and returns the raw reply.
  std::optional<Bytes> Call(const Bytes& message) {
    std::optional<Bytes> reply;
    // A null reply leaves reply empty, just as a callback that never ran would. This flag tells
    // the two apart.
    bool replied = false;
    // The C callback must be a lambda without captures, so its targets travel through the user
    // pointer. They are locals of Call, which is why the loop is drained before it returns.
    struct Sink {
      std::optional<Bytes>* reply;
      bool* replied;
    } sink{&reply, &replied};
    const auto& c = messenger.Embedder();
    c.send(c.context, "ch", message.data(), message.size(),
           [](const uint8_t* data, size_t size, void* user) {
             auto* s = static_cast<Sink*>(user);
             *s->replied = true;
             if (data != nullptr) *s->reply = Bytes(data, data + size);
           },
           &sink);
    loop.Drain();
    EXPECT_TRUE(replied);
    return reply;
  }

  // The order matters: the messenger takes the loop's poster, and the channel takes the messenger.
  testing::TaskQueue loop;
  HostMessenger messenger{loop.Poster()};
  MethodChannel channel{messenger, "ch"};
};

TEST_F(MethodChannelTest, EncodesEachKindOfAnswer) {
  channel.SetMethodCallHandler([](const MethodCall& call, MethodResult& result) {
    if (call.method == "ok") result.Success(call.arguments);
    if (call.method == "fail") result.Error("CODE", "Sentence.");
    // The first answer wins: the reply is the success envelope for true, and the later error is
    // dropped.
    if (call.method == "twice") {
      result.Success(true);
      result.Error("LATE", "ignored");
    }
    // any other method is left unanswered: not implemented
  });
  EXPECT_EQ(Call(EncodeMethodCall({"ok", "x"})), EncodeSuccessEnvelope("x"));
  EXPECT_EQ(Call(EncodeMethodCall({"fail", {}})), EncodeErrorEnvelope("CODE", "Sentence."));
  EXPECT_EQ(Call(EncodeMethodCall({"twice", {}})), EncodeSuccessEnvelope(true));
  EXPECT_EQ(Call(EncodeMethodCall({"unknown", {}})), Bytes{}) << "an empty reply, not none";
}

TEST_F(MethodChannelTest, AnswersAnUndecodableCallAsNotHandled) {
  // no reply at all, unlike the empty reply of "not implemented"
  int calls = 0;
  channel.SetMethodCallHandler([&](const MethodCall&, MethodResult&) { ++calls; });
  EXPECT_EQ(Call(Bytes{3, 1, 0, 0, 0}), std::nullopt);
  // The handler must not run when the call cannot be decoded.
  EXPECT_EQ(calls, 0);
}

TEST_F(MethodChannelTest, InvokesAnApplicationMethodWithoutReply) {
  std::vector<Bytes> received;
  const auto& c = messenger.Embedder();
  c.set_handler(
      c.context, "ch",
      [](const uint8_t* data, size_t size, CarveloResponseHandle*, void* user) {
        static_cast<std::vector<Bytes>*>(user)->emplace_back(data, data + size);
      },
      &received);
  channel.InvokeMethod("workspaceForegroundChanged");
  // InvokeMethod only queues the message; draining delivers it to the handler above.
  loop.Drain();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], EncodeMethodCall({"workspaceForegroundChanged", {}}));
}

}  // namespace method_channel_test
}  // namespace carvelo::host
