/*
 * Drives a HostMessenger from both ends: the host side through setHandler and send, the
 * application side through the C function table that Embedder returns. Messages and replies wait
 * in a TaskQueue, so a test sends, drains the queue and only then looks at the result. AppSide
 * records what reaches the application and leaves the answering to the test.
 */
#include "portable/host_messenger.h"

#include "host/portable/task_queue.h"

#include <gtest/gtest.h>

#include <optional>

namespace carvelo::host {
namespace host_messenger_test {

using Bytes = std::vector<uint8_t>;

// The application's view of the messenger, through the C contract only.
struct AppSide {
  std::vector<Bytes> received;
  std::vector<CarveloResponseHandle*> handles;
  std::vector<std::optional<Bytes>> replies;  // nullopt: (NULL, 0)

  // A C callback cannot carry an object, so the AppSide comes back through the user pointer given
  // at registration. The bytes are copied, and the handle is kept so that a test can answer later
  // through send_response.
  static void Handler(const uint8_t* message, size_t size, CarveloResponseHandle* response, void* self) {
    auto* app = static_cast<AppSide*>(self);
    app->received.emplace_back(message, message + size);
    app->handles.push_back(response);
  }
  // The pointer decides, not the size: NULL is no reply, while a real pointer with size 0 is an
  // empty one.
  static void Reply(const uint8_t* reply, size_t size, void* self) {
    auto* app = static_cast<AppSide*>(self);
    if (reply == nullptr) {
      app->replies.push_back(std::nullopt);
    } else {
      app->replies.push_back(Bytes(reply, reply + size));
    }
  }
};

class HostMessengerTest : public ::testing::Test {
 protected:
  // Members are built in this order: the messenger needs the loop's poster, and c refers to the
  // messenger's table.
  testing::TaskQueue loop;
  HostMessenger messenger{loop.Poster()};
  const CarveloMessenger& c = messenger.Embedder();
  AppSide app;
};

TEST_F(HostMessengerTest, RoutesAnApplicationMessageToTheHostHandlerAndBack) {
  Bytes seen;
  messenger.setHandler("ch", [&](const Bytes& message, const auto& respond) {
    seen = message;
    respond(Bytes{9, 8});
    respond(Bytes{9});  // a second answer is ignored
  });
  const uint8_t message[] = {1, 2, 3};
  c.send(c.context, "ch", message, 3, &AppSide::Reply, &app);
  EXPECT_TRUE(seen.empty()) << "delivery waits for the main loop";
  loop.Drain();
  EXPECT_EQ(seen, (Bytes{1, 2, 3}));
  // Exactly one reply shows that the second respond call did not reach the application.
  ASSERT_EQ(app.replies.size(), 1u);
  EXPECT_EQ(app.replies[0], (Bytes{9, 8}));
}

TEST_F(HostMessengerTest, AnswersNullWhenNoHostHandlerIsInstalled) {
  const uint8_t message[] = {1};
  c.send(c.context, "nobody", message, 1, &AppSide::Reply, &app);
  // A null channel name is answered like an unknown one, so the sender is not left waiting.
  c.send(c.context, nullptr, message, 1, &AppSide::Reply, &app);
  messenger.setHandler("gone", [](auto, const auto&) {});
  // Setting an empty handler removes the earlier one, and the channel then answers null.
  messenger.setHandler("gone", {});
  c.send(c.context, "gone", message, 1, &AppSide::Reply, &app);
  loop.Drain();
  ASSERT_EQ(app.replies.size(), 3u);
  for (const auto& reply : app.replies) EXPECT_FALSE(reply.has_value());
}

TEST_F(HostMessengerTest, RoutesAHostMessageToTheApplicationHandler) {
  c.set_handler(c.context, "ch", &AppSide::Handler, &app);
  std::vector<std::optional<Bytes>> hostReplies;
  messenger.send("ch", Bytes{5}, [&](std::optional<Bytes> reply) { hostReplies.push_back(std::move(reply)); });
  loop.Drain();
  ASSERT_EQ(app.received, (std::vector<Bytes>{{5}}));
  const uint8_t answer[] = {7};
  c.send_response(c.context, app.handles[0], answer, 1);
  c.send_response(c.context, app.handles[0], answer, 1);  // answered already: ignored
  loop.Drain();
  ASSERT_EQ(hostReplies.size(), 1u);
  EXPECT_EQ(hostReplies[0], (Bytes{7}));
}

TEST_F(HostMessengerTest, ANotHandledAnswerAndAMissingApplicationHandlerReplyNull) {
  int nullReplies = 0;
  const auto countNull = [&](const std::optional<Bytes>& reply) {
    if (!reply) ++nullReplies;
  };
  messenger.send("none", Bytes{1}, countNull);
  c.set_handler(c.context, "ch", &AppSide::Handler, &app);
  messenger.send("ch", Bytes{1}, countNull);
  loop.Drain();
  c.send_response(c.context, app.handles.at(0), nullptr, 0);
  loop.Drain();
  // One null comes from the channel without a handler, the other from the explicit (NULL, 0)
  // answer.
  EXPECT_EQ(nullReplies, 2);

  // A null function unregisters the application's handler. The next send gets a null reply, and
  // received stays at one message.
  c.set_handler(c.context, "ch", nullptr, nullptr);
  messenger.send("ch", Bytes{1}, countNull);
  loop.Drain();
  EXPECT_EQ(nullReplies, 3);
  EXPECT_EQ(app.received.size(), 1u);
}

TEST_F(HostMessengerTest, KeepsAnEmptyReplyApartFromNoReply) {
  messenger.setHandler("ch", [](const Bytes&, const auto& respond) { respond(Bytes{}); });
  const uint8_t message[] = {1};
  c.send(c.context, "ch", message, 1, &AppSide::Reply, &app);
  loop.Drain();
  ASSERT_EQ(app.replies.size(), 1u);
  EXPECT_EQ(app.replies[0], Bytes{}) << "present but empty";

  c.set_handler(c.context, "app", &AppSide::Handler, &app);
  std::vector<bool> present;
  messenger.send("app", Bytes{1}, [&](const std::optional<Bytes>& reply) { present.push_back(reply.has_value()); });
  loop.Drain();
  // Gives send_response a real address to pass with size 0; nullptr would mean no reply at all.
  static const uint8_t nothing = 0;
  c.send_response(c.context, app.handles.at(0), &nothing, 0);
  loop.Drain();
  EXPECT_EQ(present, std::vector<bool>{true});
}

TEST_F(HostMessengerTest, NothingIsDeliveredAfterTheMessengerIsGone) {
  // Declared outside the block so that the queue, with its pending work, outlives the messenger.
  testing::TaskQueue laterLoop;
  int replies = 0;
  {
    HostMessenger shortLived(laterLoop.Poster());
    const auto& api = shortLived.Embedder();
    const uint8_t message[] = {1};
    api.send(
        api.context, "none", message, 1, [](const uint8_t*, size_t, void* count) { ++*static_cast<int*>(count); },
        &replies);
  }
  // Work queued before the messenger's destruction runs now. It must neither touch the destroyed
  // object nor call the reply function, so the count stays 0.
  laterLoop.Drain();
  EXPECT_EQ(replies, 0);
}

}  // namespace host_messenger_test
}  // namespace carvelo::host
