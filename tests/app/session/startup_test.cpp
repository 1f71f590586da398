/*
 * Runs prepareStartup with replaceable steps and checks whether each start ends with a usable
 * environment or as failed. Recorder supplies the step that reads the environment and a repository
 * step that counts its calls, so a test can tell a failure before the repository was asked for
 * from one inside that step. The leftover test begins with the default steps instead, redirects
 * the data home of the process, and swaps out the reading and repository steps while cleanup stays
 * real.
 */
#include "app/session/startup.h"

#include "app/mode_repository.h"
#include "core/support/errors.h"
#include "data/demo_repository.h"
#include "data/local/backup_recovery.h"
#include "data/local/protected_backup.h"
#include "data/scratch_folder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace carvelo {
namespace startup_test {

struct Recorder {
  int created = 0;
  // The repository step captures this, so the Recorder must outlive the steps it hands out.
  StartupSteps steps(std::function<ApplicationEnvironment()> read, bool fail = false) {
    return {
        .readEnvironment = std::move(read),
        .createRepository = [this, fail](const ApplicationEnvironment&) -> std::shared_ptr<DemoRepository> {
          // Counted before the throw, so a refused creation still shows as one call.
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
    const StartupOutcome outcome =
        prepareStartup(recorder.steps([mode] { return ApplicationEnvironment::fromValues(mode, "s", "a"); }));
    EXPECT_FALSE(outcome.failed()) << mode;
    ASSERT_TRUE(outcome.environment);
    EXPECT_EQ(toName(outcome.environment->mode()), mode);
    EXPECT_EQ(outcome.environment->shopId(), "s");
    EXPECT_EQ(recorder.created, 1);
  }
}

TEST(Startup, EveryFailureEndsOnTheFailureScreen) {
  Recorder unknownMode;
  EXPECT_TRUE(
      prepareStartup(unknownMode.steps([] { return ApplicationEnvironment::fromValues("Demo", "", ""); })).failed());
  // Mode names are matched with their case: "Demo" is refused where "demo" passes above, and the
  // repository step is not reached.
  EXPECT_EQ(unknownMode.created, 0);

  Recorder refused;
  // An exception from the repository step has to come back as a failed outcome instead of leaving
  // prepareStartup.
  EXPECT_TRUE(prepareStartup(refused.steps([] { return ApplicationEnvironment(); }, true)).failed());

  Recorder sync;
  // The mode is set through the constructor, so no name is parsed here; the zero count below shows
  // that start-up fails before it asks for a repository.
  EXPECT_TRUE(
      prepareStartup(sync.steps([] { return ApplicationEnvironment(ApplicationMode::sync, "", ""); })).failed());
  EXPECT_EQ(sync.created, 0);
}

// Plaintext copies that a killed export or preview left in the application
// support directory are gone before start-up reads anything.
TEST(Startup, RemovesPlaintextLeftoversBeforeAnythingElse) {
  QTemporaryDir home;
  const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  // qgetenv gives an empty array both for an unset and for an empty variable, so this flag is
  // needed to restore the right one of the two.
  const bool dataHomeWasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
  const QString organization = QCoreApplication::organizationName();
  const QString application = QCoreApplication::applicationName();
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
  QCoreApplication::setOrganizationName(QStringLiteral("com.carvelo"));
  QCoreApplication::setApplicationName(QStringLiteral("CARVELO"));

  const QString support = applicationSupportDirectory();
  // Ends the test before any folder is made or removed if the redirected data home was not picked
  // up.
  ASSERT_TRUE(support.startsWith(home.path()));
  const QString area = support + QLatin1Char('/') + kRecoveryAreaName;
  const QStringList leftovers = {support + QStringLiteral("/carvelo-protected-Ab12Cd"),
                                 area + QStringLiteral("/staging-Ef34Gh")};
  // The recovery area holds both sorts of folder: a staging one has to go, while a finished
  // recovery one beside it must stay.
  const QStringList kept = {support + QStringLiteral("/workspaces/shop-a"), area + QStringLiteral("/recovery-Ij56Kl")};
  for (const QString& folder : leftovers + kept) {
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/workspace.sqlite"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // A scratch folder whose owning object is still alive must survive the cleanup, unlike the
  // leftovers above, which no object holds.
  const std::unique_ptr<ScratchFolder> running = ScratchFolder::create(support, kProtectedScratchPrefix);
  ASSERT_NE(running, nullptr);

  bool goneFirst = false;
  StartupSteps steps = defaultStartupSteps();
  steps.readEnvironment = [&] {
    // Looks at the moment the environment is read, which proves the order; a check after
    // prepareStartup would also pass if the cleanup ran last.
    goneFirst = !QFileInfo::exists(leftovers[0]) && !QFileInfo::exists(leftovers[1]);
    return ApplicationEnvironment::fromValues("demo", "", "");
  };
  steps.createRepository = [](const ApplicationEnvironment&) { return std::make_shared<FakeDemoRepository>(); };
  EXPECT_FALSE(prepareStartup(steps).failed());
  EXPECT_TRUE(goneFirst);
  for (const QString& folder : kept) EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/workspace.sqlite")));
  EXPECT_TRUE(QFileInfo(running->path()).isDir());

  // These settings belong to the whole process, so later tests would otherwise see the changed
  // names and a deleted data home.
  QCoreApplication::setOrganizationName(organization);
  QCoreApplication::setApplicationName(application);
  if (dataHomeWasSet) {
    qputenv("XDG_DATA_HOME", dataHome);
  } else {
    qunsetenv("XDG_DATA_HOME");
  }
}

TEST(Startup, AFailedCleanupNeverStopsTheStart) {
  Recorder recorder;
  StartupSteps steps = recorder.steps([] { return ApplicationEnvironment::fromValues("demo", "", ""); });
  // The exception has to be swallowed inside prepareStartup, and the steps after it still run, as
  // the single repository call shows.
  steps.removeLeftovers = [] { throw StateError("No application support directory is available."); };
  EXPECT_FALSE(prepareStartup(steps).failed());
  EXPECT_EQ(recorder.created, 1);
}

}  // namespace startup_test
}  // namespace carvelo
