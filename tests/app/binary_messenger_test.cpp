#include "app/binary_messenger.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace carvelo {
namespace binary_messenger_test {

// The host side of the C contract, in memory.
struct FakeHost {
  std::map<std::string, std::pair<CarveloMessageHandler, void*>> handlers;
  std::string sentChannel;
  QByteArray sentMessage;
  // What the host answers a send with; absent: no handler.
  std::optional<QByteArray> answer;
  std::vector<std::optional<QByteArray>> responses;

  CarveloMessenger messenger() {
    CarveloMessenger m{};
    m.context = this;
    m.send = [](void* context, const char* channel, const uint8_t* message, size_t size,
                CarveloReplyCallback reply, void* userData) {
      auto* host = static_cast<FakeHost*>(context);
      host->sentChannel = channel;
      host->sentMessage = QByteArray(reinterpret_cast<const char*>(message), qsizetype(size));
      if (!reply) return;
      if (host->answer) {
        reply(reinterpret_cast<const uint8_t*>(host->answer->constData()),
              size_t(host->answer->size()), userData);
      } else {
        reply(nullptr, 0, userData);
      }
    };
    m.set_handler = [](void* context, const char* channel, CarveloMessageHandler handler,
                       void* userData) {
      auto* host = static_cast<FakeHost*>(context);
      if (handler) {
        host->handlers[channel] = {handler, userData};
      } else {
        host->handlers.erase(channel);
      }
    };
    m.send_response = [](void* context, CarveloResponseHandle*, const uint8_t* data, size_t size) {
      auto* host = static_cast<FakeHost*>(context);
      host->responses.push_back(data ? std::optional<QByteArray>(QByteArray(
                                           reinterpret_cast<const char*>(data), qsizetype(size)))
                                     : std::nullopt);
    };
    return m;
  }

  void deliver(const std::string& channel, const QByteArray& message) {
    auto [handler, userData] = handlers.at(channel);
    // Opaque to the application; any non-null token will do.
    auto* token = reinterpret_cast<CarveloResponseHandle*>(&responses);
    handler(reinterpret_cast<const uint8_t*>(message.constData()), size_t(message.size()), token,
            userData);
  }
};

TEST(EmbeddingMessenger, SendsBytesAndTellsAnEmptyReplyFromNoHandler) {
  FakeHost host;
  EmbeddingMessenger messenger(host.messenger());
  std::vector<std::optional<QByteArray>> replies;
  auto record = [&](std::optional<QByteArray> reply) { replies.push_back(reply); };

  host.answer = QByteArray("\x00\x01", 2);
  messenger.send("carvelo/local_notifications", QByteArray("abc"), record);
  EXPECT_EQ(host.sentChannel, "carvelo/local_notifications");
  EXPECT_EQ(host.sentMessage, QByteArray("abc"));

  host.answer = QByteArray();
  messenger.send("c", QByteArray("x"), record);
  host.answer.reset();
  messenger.send("c", QByteArray("x"), record);

  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], QByteArray("\x00\x01", 2));
  ASSERT_TRUE(replies[1]);
  EXPECT_TRUE(replies[1]->isEmpty());
  EXPECT_FALSE(replies[2]);
}

TEST(EmbeddingMessenger, AnswersEveryIncomingMessageExactlyOnce) {
  FakeHost host;
  EmbeddingMessenger messenger(host.messenger());
  messenger.setHandler("c", [](const QByteArray& message, BinaryMessenger::Responder respond) {
    if (message == "echo") {
      respond(message);
    } else if (message == "empty") {
      respond(QByteArray());
    }
    // Anything else is dropped unanswered.
  });

  host.deliver("c", "echo");
  host.deliver("c", "empty");
  host.deliver("c", "drop");
  ASSERT_EQ(host.responses.size(), 3u);
  EXPECT_EQ(host.responses[0], QByteArray("echo"));
  ASSERT_TRUE(host.responses[1]);
  EXPECT_TRUE(host.responses[1]->isEmpty());
  EXPECT_FALSE(host.responses[2]);
}

TEST(EmbeddingMessenger, LetsGoOfItsHandlersWhenDestroyedOrDetached) {
  FakeHost host;
  {
    EmbeddingMessenger messenger(host.messenger());
    messenger.setHandler("a", [](const QByteArray&, BinaryMessenger::Responder) {});
    messenger.setHandler("b", [](const QByteArray&, BinaryMessenger::Responder) {});
    messenger.setHandler("b", nullptr);
    EXPECT_EQ(host.handlers.size(), 1u);
  }
  EXPECT_TRUE(host.handlers.empty());

  EmbeddingMessenger detached(host.messenger());
  detached.detach();
  bool answered = false;
  detached.send("a", "x", [&](std::optional<QByteArray> reply) { answered = !reply; });
  EXPECT_TRUE(answered);
  EXPECT_TRUE(host.sentChannel.empty());
}

}  // namespace binary_messenger_test
}  // namespace carvelo
