/*
 * Checks the two ends of prepareStartup, a usable environment or a failed outcome, with both of
 * its steps supplied by Recorder. Its count of repository calls shows how far a start got before
 * it ended.
 */
#include "app/startup.h"

#include "core/models/errors.h"
#include "data/demo_repository.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace {

struct Recorder {
  int created = 0;
  StartupSteps steps(std::function<ApplicationEnvironment()> read, bool fail = false) {
    return {
        .readEnvironment = std::move(read),
        .createRepository = [this, fail](const ApplicationEnvironment&) -> std::shared_ptr<DemoRepository> {
          ++created;
          if (fail) throw StateError("boom");
          return std::make_shared<FakeDemoRepository>();
        },
    };
  }
};

TEST(Startup, DemoAndLocalModesGetTheirRepository) {
  for (const char* mode : {"demo", "local", "emptyTest"}) {
    Recorder recorder;
    const StartupOutcome outcome = prepareStartup(
        recorder.steps([mode] { return ApplicationEnvironment::fromValues(mode, "s", "a"); }));
    EXPECT_FALSE(outcome.failed()) << mode;
    ASSERT_TRUE(outcome.environment);
    EXPECT_EQ(toName(outcome.environment->mode()), mode);
    EXPECT_EQ(outcome.environment->shopId(), "s");
    EXPECT_EQ(recorder.created, 1);
  }
}

TEST(Startup, EveryFailureEndsOnTheFailureScreen) {
  Recorder unknownMode;
  EXPECT_TRUE(prepareStartup(unknownMode.steps([] {
                return ApplicationEnvironment::fromValues("Demo", "", "");
              })).failed());
  // "Demo" differs from the accepted "demo" in case alone, and that is enough to fail before a
  // repository is asked for.
  EXPECT_EQ(unknownMode.created, 0);

  Recorder refused;
  EXPECT_TRUE(prepareStartup(refused.steps([] { return ApplicationEnvironment(); }, true)).failed());

  Recorder sync;
  EXPECT_TRUE(prepareStartup(sync.steps([] {
                return ApplicationEnvironment(ApplicationMode::sync, "", "");
              })).failed());
  // Unlike an unknown name, sync is a real mode, yet start-up must refuse it without calling the
  // repository step.
  EXPECT_EQ(sync.created, 0);
}

}  // namespace
}  // namespace carvelo
