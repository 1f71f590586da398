#include "app/foreground_notification_queue.h"

#include "core/support/errors.h"

#include <QPromise>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace carvelo {
namespace foreground_notification_queue_test {

// A task that logs its start and waits until the test finishes it.
struct HeldTask {
  std::shared_ptr<QPromise<int>> promise = std::make_shared<QPromise<int>>();

  std::function<QFuture<int>()> task(QStringList& log, const QString& name) {
    return [this, &log, name] {
      log << name;
      promise->start();
      return promise->future();
    };
  }
  void finish(int value) {
    promise->addResult(value);
    promise->finish();
  }
  void fail() {
    promise->setException(std::make_exception_ptr(StateError("failed")));
    promise->finish();
  }
};

TEST(NotificationTaskQueue, RunsTasksOneAtATimeInOrder) {
  NotificationTaskQueue queue;
  QStringList log;
  HeldTask first;
  HeldTask second;
  QFuture<int> a = queue.run<int>(first.task(log, "first"));
  QFuture<int> b = queue.run<int>(second.task(log, "second"));
  EXPECT_EQ(log, QStringList({"first"}));
  first.finish(1);
  EXPECT_EQ(log, QStringList({"first", "second"}));
  EXPECT_EQ(a.result(), 1);
  EXPECT_FALSE(b.isFinished());
  second.finish(2);
  EXPECT_EQ(b.result(), 2);
  EXPECT_FALSE(queue.busy());
}

TEST(NotificationTaskQueue, AFailureReachesOnlyItsCaller) {
  NotificationTaskQueue queue;
  QStringList log;
  HeldTask failing;
  QFuture<int> a = queue.run<int>(failing.task(log, "failing"));
  QFuture<int> b = queue.run<int>([&log] {
    log << "next";
    QPromise<int> done;
    done.start();
    done.addResult(7);
    done.finish();
    return done.future();
  });
  failing.fail();
  EXPECT_THROW(a.waitForFinished(), StateError);
  EXPECT_EQ(b.result(), 7);
  EXPECT_EQ(log, QStringList({"failing", "next"}));
}

TEST(NotificationTaskQueue, ATaskThatThrowsAtStartDoesNotStopTheQueue) {
  NotificationTaskQueue queue;
  QFuture<void> a = queue.run<void>([]() -> QFuture<void> { throw StateError("at once"); });
  bool ran = false;
  QFuture<void> b = queue.run<void>([&ran] {
    ran = true;
    QPromise<void> done;
    done.start();
    done.finish();
    return done.future();
  });
  EXPECT_THROW(a.waitForFinished(), StateError);
  b.waitForFinished();
  EXPECT_TRUE(ran);
}

TEST(NotificationTaskQueue, ManyInstantTasksDoNotRecurse) {
  NotificationTaskQueue queue;
  QStringList log;
  HeldTask first;
  queue.run<int>(first.task(log, "first"));
  int count = 0;
  std::vector<QFuture<void>> futures;
  for (int i = 0; i < 20000; ++i) {
    futures.push_back(queue.run<void>([&count] {
      ++count;
      QPromise<void> done;
      done.start();
      done.finish();
      return done.future();
    }));
  }
  EXPECT_EQ(count, 0);
  // Each successor starts from a loop, not from its predecessor's frame.
  first.finish(0);
  EXPECT_EQ(count, 20000);
  EXPECT_FALSE(queue.busy());
}

}  // namespace foreground_notification_queue_test
}  // namespace carvelo
