/*
 * Exercises the background sync entry, the desktop bridges and the foreground scheduler without a
 * mobile host. The first test installs the dispatcher on a fake channel and then calls the handler
 * stored there, as a platform would; the second skips the channel and drives AndroidSyncHandler
 * directly. Both reduce a reply to one status/reason string, so a table row can state the whole
 * expected outcome.
 */
#include "data/sync/background_sync_bridges.h"
#include "data/sync/android_sync_dispatcher.h"
#include "data/sync/foreground_sync_scheduler.h"

#include "sync_cycle_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace carvelo;
using namespace carvelo::testing;

namespace background_sync_bridges_test {

using RuntimePtr = std::shared_ptr<AndroidBackgroundSyncRuntime>;

// Gives the success row a non-null runtime whose run has already succeeded, so that row can reach
// done/completed.
class FakeRuntime : public AndroidBackgroundSyncRuntime {
 public:
  QFuture<void> runOnce() override { return succeededFuture(); }
};

// The platform side a mobile host would give the background entry.
class FakeChannel : public BackgroundMethodChannel {
 public:
  void setMethodCallHandler(Handler installed) override { handler = std::move(installed); }
  void invokeMethod(const QString& method) override { invoked.append(method); }
  Handler handler;
  QStringList invoked;
};

// A reply without a value means the method is not implemented, which stays distinct from a run
// that was blocked or has to be retried.
std::string replyOf(QFuture<MethodReply> reply) {
  const MethodReply value = awaitHere(std::move(reply));
  return value ? (value->status + "/" + value->reason).toStdString() : "not implemented";
}

TEST(BackgroundSyncBridgesTest, TheBackgroundChannelAcceptsOneRunAndNothingElse) {
  ensureEventLoop();
  FakeChannel channel;
  // Handle 7 is registered and yields no runtime; nothing else resolves.
  androidSyncDispatcher(channel, [](qint64 handle) -> std::optional<BackgroundRuntimeFactory> {
    if (handle != 7) return std::nullopt;
    return BackgroundRuntimeFactory([] { return readyFuture(RuntimePtr()); });
  });
  EXPECT_EQ(channel.invoked, QStringList{"ready"});
  const struct {
    const char* method;
    QVariant argument;
    std::string reply;
  } calls[] = {
      {"status", QVariant(), "not implemented"},
      {"run", QVariant(QStringLiteral("7")), "blocked/callback_unavailable"},
      {"run", QVariant(7), "blocked/duplicate_invocation"},
      {"cancel", QVariant(7), "not implemented"},
  };
  // The rows share one handler, so their order matters. "status" leaves the single run unused, but
  // "run" with the text "7" uses it up although it is refused, so the following run with the
  // number 7 is a duplicate.
  for (const auto& call : calls) {
    SCOPED_TRACE(call.method);
    EXPECT_EQ(replyOf(channel.handler(QString::fromLatin1(call.method), call.argument)), call.reply);
  }
}

TEST(BackgroundSyncBridgesTest, ARunAnswersWhatTheResolvedFunctionYields) {
  ensureEventLoop();
  const struct {
    const char* name;
    BackgroundRuntimeFactory factory;
    std::string reply;
  } cases[] = {
      {"no runtime", [] { return readyFuture(RuntimePtr()); }, "blocked/runtime_unavailable"},
      {"fails", [] { return failedFuture<RuntimePtr>(std::make_exception_ptr(std::runtime_error("x"))); },
       "retry/runtime_error"},
      {"throws", []() -> QFuture<RuntimePtr> { throw std::runtime_error("x"); }, "retry/runtime_error"},
      {"a runtime", [] { return readyFuture(RuntimePtr(std::make_shared<FakeRuntime>())); }, "done/completed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new handler per row makes each run its first, so no reply depends on the rows above it.
    AndroidSyncHandler handler([&c](qint64) { return std::optional<BackgroundRuntimeFactory>(c.factory); });
    EXPECT_EQ(replyOf(handler.handle(QStringLiteral("run"), QVariant(qint64(1)))), c.reply);
  }
}

TEST(BackgroundSyncBridgesTest, TheDesktopBridgesNeverScheduleOrPermit) {
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(AndroidSyncScheduler::cancelPersistedBackground().isFinished());
  // The hash equals the one given to PrivateNativeRelease below, so the refusal does not come from
  // a hash mismatch.
  const Json matching = {{"hostedDeployment",
                          {{"wheelSha256", "abc"},
                           {"correctionPolicy", "disabled-v1"},
                           {"stockPolicy", "online-finalization-offline-drafts-v1"},
                           {"releaseApproval", "signed"}}}};
  QFuture<bool> permitted =
      PrivateNativeRelease(QStringLiteral("abc"))
          .permits(matching, 0, QStringLiteral("d"), QUrl(QStringLiteral("https://api.carvelo.test")),
                   QStringLiteral("shop-a"), QStringLiteral("u"));
  // Asserted first because result() on an unfinished future would block instead of failing the
  // test.
  ASSERT_TRUE(permitted.isFinished());
  EXPECT_FALSE(permitted.result());

  ForegroundSyncScheduler scheduler;
  EXPECT_EQ(scheduler.interval(), std::chrono::seconds(120));
  EXPECT_TRUE(scheduler.foreground());
  scheduler.didChangeAppLifecycleState(Qt::ApplicationSuspended);
  EXPECT_FALSE(scheduler.foreground());
  scheduler.didChangeAppLifecycleState(Qt::ApplicationActive);
  EXPECT_TRUE(scheduler.foreground());
  // The scheduler was not started here, and stopping it must still give a finished future.
  EXPECT_TRUE(scheduler.stop().isFinished());
  EXPECT_FALSE(scheduler.started());
}

}  // namespace background_sync_bridges_test
