#include "app/embedding_messenger.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carvelo {
namespace embedding_messenger_test {

ChannelBytes bytesOf(std::string_view text) { return ChannelBytes(text.begin(), text.end()); }

// The host side of the C contract, in memory.
struct FakeHost {
  std::map<std::string, std::pair<CarveloMessageHandler, void*>> handlers;
  std::string sentChannel;
  ChannelBytes sentMessage;
  // What the host answers a send with; absent: no handler.
  std::optional<ChannelBytes> answer;
  std::vector<std::optional<ChannelBytes>> responses;

  CarveloMessenger messenger() {
    CarveloMessenger m{};
    m.context = this;
    m.send = [](void* context, const char* channel, const uint8_t* message, size_t size, CarveloReplyCallback reply,
                void* userData) {
      auto* host = static_cast<FakeHost*>(context);
      host->sentChannel = channel;
      host->sentMessage = ChannelBytes(message, message + size);
      if (!reply) return;
      if (host->answer) {
        static const uint8_t kEmpty = 0;
        reply(host->answer->empty() ? &kEmpty : host->answer->data(), host->answer->size(), userData);
      } else {
        reply(nullptr, 0, userData);
      }
    };
    m.set_handler = [](void* context, const char* channel, CarveloMessageHandler handler, void* userData) {
      auto* host = static_cast<FakeHost*>(context);
      if (handler) {
        host->handlers[channel] = {handler, userData};
      } else {
        host->handlers.erase(channel);
      }
    };
    m.send_response = [](void* context, CarveloResponseHandle*, const uint8_t* data, size_t size) {
      auto* host = static_cast<FakeHost*>(context);
      host->responses.push_back(data ? std::optional<ChannelBytes>(ChannelBytes(data, data + size)) : std::nullopt);
    };
    return m;
  }

  void deliver(const std::string& channel, const ChannelBytes& message) {
    auto [handler, userData] = handlers.at(channel);
    // Opaque to the application; any non-null token will do.
    auto* token = reinterpret_cast<CarveloResponseHandle*>(&responses);
    handler(message.data(), message.size(), token, userData);
  }
};

TEST(EmbeddingMessenger, SendsBytesAndTellsAnEmptyReplyFromNoHandler) {
  FakeHost host;
  EmbeddingMessenger messenger(host.messenger());
  std::vector<std::optional<ChannelBytes>> replies;
  auto record = [&](std::optional<ChannelBytes> reply) { replies.push_back(reply); };

  host.answer = ChannelBytes{0, 1};
  messenger.send("carvelo/local_notifications", bytesOf("abc"), record);
  EXPECT_EQ(host.sentChannel, "carvelo/local_notifications");
  EXPECT_EQ(host.sentMessage, bytesOf("abc"));

  host.answer = ChannelBytes();
  messenger.send("c", bytesOf("x"), record);
  host.answer.reset();
  messenger.send("c", bytesOf("x"), record);

  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], (ChannelBytes{0, 1}));
  ASSERT_TRUE(replies[1]);
  EXPECT_TRUE(replies[1]->empty());
  EXPECT_FALSE(replies[2]);
}

TEST(EmbeddingMessenger, AnswersEveryIncomingMessageExactlyOnce) {
  FakeHost host;
  EmbeddingMessenger messenger(host.messenger());
  messenger.setHandler("c", [](const ChannelBytes& message, BinaryMessenger::Responder respond) {
    if (message == bytesOf("echo")) {
      respond(message);
    } else if (message == bytesOf("empty")) {
      respond(ChannelBytes());
    }
    // Anything else is dropped unanswered.
  });

  host.deliver("c", bytesOf("echo"));
  host.deliver("c", bytesOf("empty"));
  host.deliver("c", bytesOf("drop"));
  ASSERT_EQ(host.responses.size(), 3u);
  EXPECT_EQ(host.responses[0], bytesOf("echo"));
  ASSERT_TRUE(host.responses[1]);
  EXPECT_TRUE(host.responses[1]->empty());
  EXPECT_FALSE(host.responses[2]);
}

TEST(EmbeddingMessenger, LetsGoOfItsHandlersWhenDestroyedOrDetached) {
  FakeHost host;
  {
    EmbeddingMessenger messenger(host.messenger());
    messenger.setHandler("a", [](const ChannelBytes&, BinaryMessenger::Responder) {});
    messenger.setHandler("b", [](const ChannelBytes&, BinaryMessenger::Responder) {});
    messenger.setHandler("b", nullptr);
    EXPECT_EQ(host.handlers.size(), 1u);
  }
  EXPECT_TRUE(host.handlers.empty());

  EmbeddingMessenger detached(host.messenger());
  detached.detach();
  bool answered = false;
  detached.send("a", bytesOf("x"), [&](std::optional<ChannelBytes> reply) { answered = !reply; });
  EXPECT_TRUE(answered);
  EXPECT_TRUE(host.sentChannel.empty());
}

}  // namespace embedding_messenger_test
}  // namespace carvelo
