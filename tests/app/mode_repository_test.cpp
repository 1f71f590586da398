/*
 * Checks which repository createRepository builds for each application mode and what it refuses.
 * The two local modes validate the shop and actor IDs and place a SQLite workspace under the
 * support folder, demo mode keeps its document under APPDATA, and sync mode is turned down.
 * ModeRepository gives each test its own temporary support folder, and messageOf turns a
 * StateError into text for comparison.
 */
#include "app/mode_repository.h"

#include "core/support/errors.h"
#include "data/business_session_repository.h"
#include "data/local/sqlite_business_repository.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace carvelo {
namespace mode_repository_test {

const QString kLocalIdsRequired = QStringLiteral(
    "Local mode requires CARVELO_SHOP_ID (safe ID) and CARVELO_ACTOR_ID. These identify a local "
    "OS-trusted workspace, not verified cloud credentials.");

// Other exception types pass through and fail the test. The placeholder returned when nothing is
// thrown matches none of the expected messages.
QString messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const StateError& error) {
    return error.message();
  }
  return QStringLiteral("<no StateError>");
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // The initialisers save the old state before the body overwrites it. had_ is needed because
  // qgetenv gives empty bytes both for an unset variable and for one set to nothing. The name is
  // kept as a pointer, so it must outlive the object; a literal does.
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

struct ModeRepository : ::testing::Test {
  // QTemporaryDir deletes the folder with the fixture, so no workspace leaks from one test into
  // the next.
  QTemporaryDir support;
  std::shared_ptr<DemoRepository> create(ApplicationMode mode, const QString& shop, const QString& actor) {
    return createRepository(ApplicationEnvironment(mode, shop, actor), support.path());
  }
};

struct IdCase {
  const char* name;
  QString shop;
  QString actor;
  bool accepted;
};

class LocalIds : public ModeRepository, public ::testing::WithParamInterface<IdCase> {};

TEST_P(LocalIds, SafeShopAndPresentActorOnly) {
  const IdCase& c = GetParam();
  // Both local modes must apply the same ID rules, so each case runs against both.
  for (ApplicationMode mode : {ApplicationMode::local, ApplicationMode::emptyTest}) {
    if (c.accepted) {
      EXPECT_NE(create(mode, c.shop, c.actor), nullptr);
    } else {
      EXPECT_EQ(messageOf([&] { create(mode, c.shop, c.actor); }), kLocalIdsRequired);
    }
  }
}

// The shop ID becomes a folder name, so "a/b" and ".." must not pass. Sixty-four characters are
// accepted and 65 refused. The trailing newline has its own case because a pattern ending in $ can
// match before it. For the actor, "  clerk " passes but " \t " does not, so blank text counts as
// absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalIds,
    ::testing::Values(IdCase{"plain", "Shop_1-x", "clerk", true},
                      IdCase{"sixtyFour", QString(64, QLatin1Char('a')), "clerk", true},
                      IdCase{"paddedActor", "shop", "  clerk ", true}, IdCase{"emptyShop", "", "clerk", false},
                      IdCase{"sixtyFive", QString(65, QLatin1Char('a')), "clerk", false},
                      IdCase{"slash", "a/b", "clerk", false}, IdCase{"dots", "..", "clerk", false},
                      IdCase{"point", "a.b", "clerk", false}, IdCase{"space", "a b", "clerk", false},
                      IdCase{"nonAscii", QString::fromUtf8("caf\xc3\xa9"), "clerk", false},
                      IdCase{"trailingNewline", "shop\n", "clerk", false}, IdCase{"emptyActor", "shop", "", false},
                      IdCase{"blankActor", "shop", " \t ", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModeRepository, LocalModesUseSeparateViewerWorkspaces) {
  // create returns the base type; the cast gives null for any other kind of repository, which the
  // assertion below catches.
  auto local = std::dynamic_pointer_cast<SqliteBusinessRepository>(create(ApplicationMode::local, "shop-1", "clerk"));
  auto empty =
      std::dynamic_pointer_cast<SqliteBusinessRepository>(create(ApplicationMode::emptyTest, "shop-1", "clerk"));
  ASSERT_TRUE(local && empty);
  EXPECT_EQ(local->path(), support.path() + "/workspaces/shop-1/operational.sqlite");
  // The same shop ID leads to a different root folder, so the empty test mode cannot touch the
  // data of local mode.
  EXPECT_EQ(empty->path(), support.path() + "/empty-workspace-tests/shop-1/operational.sqlite");
  EXPECT_EQ(local->workspace().shopId, "shop-1");
  EXPECT_EQ(local->workspace().actorId, "clerk");
  EXPECT_EQ(local->workspace().timeZone, "Asia/Kathmandu");
  // IDs from the environment grant no more than the viewer role, and the workspace does not count
  // as authorized.
  EXPECT_EQ(local->workspace().role, LocalRole::viewer);
  EXPECT_FALSE(local->hasAuthorizedWorkspace());
  // The folder exists at once; the database only after the first operation.
  EXPECT_TRUE(QFileInfo(support.path() + "/workspaces/shop-1").isDir());
  EXPECT_FALSE(QFileInfo::exists(local->path()));
}

TEST_F(ModeRepository, ASecondStartReusesTheWorkspace) {
  auto first = create(ApplicationMode::local, "shop-1", "clerk");
  // Loading creates the database. The first repository is still alive when the second opens the
  // same file, so the two must get along.
  ASSERT_NE(first->loadDashboard().result(), nullptr);
  auto second = std::dynamic_pointer_cast<SqliteBusinessRepository>(create(ApplicationMode::local, "shop-1", "clerk"));
  ASSERT_TRUE(second);
  EXPECT_TRUE(QFileInfo::exists(second->path()));
  EXPECT_NE(second->loadDashboard().result(), nullptr);
}

TEST_F(ModeRepository, AFileInTheWayOfTheWorkspaceFolderFails) {
  // Opening for writing creates a plain file where a folder is needed, so the workspace path
  // cannot be made.
  QFile blocker(support.path() + "/workspaces");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_THROW(create(ApplicationMode::local, "shop-1", "clerk"), StateError);
}

TEST_F(ModeRepository, SyncIsRefused) {
  // The IDs are empty here too, yet the sync message appears and not the one about local IDs.
  EXPECT_TRUE(
      messageOf([&] { create(ApplicationMode::sync, "", ""); }).startsWith("Production sync activation remains gated"));
}

TEST_F(ModeRepository, DemoKeepsItsDocumentUnderAppData) {
  // The variable must be set before create runs. It belongs to the whole process, so the old value
  // is put back when the test ends.
  ScopedEnv appData("APPDATA", support.path().toUtf8());
  auto repository = std::dynamic_pointer_cast<BusinessSessionRepository>(create(ApplicationMode::demo, "", ""));
  ASSERT_TRUE(repository);
  // The document is looked for only after a load has finished.
  ASSERT_NE(repository->loadDashboard().result(), nullptr);
  EXPECT_TRUE(QFileInfo::exists(support.path() + "/carvelo/demo-v1.json"));
}

TEST_F(ModeRepository, DemoRefusesARelativeAppData) {
  // A relative folder would depend on the working directory, so it is refused and not resolved.
  ScopedEnv appData("APPDATA", "relative/folder");
  EXPECT_EQ(messageOf([&] { create(ApplicationMode::demo, "", ""); }),
            "No absolute user data directory is available for DEMO data.");
}

}  // namespace mode_repository_test
}  // namespace carvelo
