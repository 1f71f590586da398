/*
 * Chooses and builds the repository for the application's mode. Demo mode wraps an in-memory
 * repository in a session repository with a store; the local and emptyTest modes check the ids,
 * prepare a folder per shop and point a SQLite repository at it; sync mode is refused. Failed
 * checks are reported as StateError. The one-argument overload finds the support directory itself
 * and passes on to the other.
 */
#include "app/mode_repository.h"

#include "core/support/errors.h"
#include "data/business_session_repository.h"
#include "data/demo_repository.h"
#include "data/json_file_demo_store.h"
#include "data/local/local_workspace.h"
#include "data/local/sqlite_business_repository.h"
#include "data/shop_id.h"

#include <QDir>
#include <QStandardPaths>

namespace carvelo {

namespace {

const QString kLocalIdsRequired = QStringLiteral(
    "Local mode requires CARVELO_SHOP_ID (safe ID) and CARVELO_ACTOR_ID. These identify a local "
    "OS-trusted workspace, not verified cloud credentials.");

const QString kSyncGated = QStringLiteral(
    "Production sync activation remains gated by secure offline authorization, approved financial "
    "correction policy and platform validation. Use local mode for isolated development. Pending "
    "records are retained; the flag cannot bypass release gates.");

std::shared_ptr<DemoRepository> demoRepository() {
  std::shared_ptr<DemoStore> store = createDefaultDemoStore();
  return std::make_shared<BusinessSessionRepository>(std::make_shared<FakeDemoRepository>(), std::move(store));
}

// The actor id only has to be non-blank, while the shop id must also pass isSafeShopId because it
// becomes a folder name in workspaceRepository.
void requireLocalIds(const ApplicationEnvironment& environment) {
  if (!isSafeShopId(environment.shopId()) || environment.actorId().trimmed().isEmpty()) {
    throw StateError(kLocalIdsRequired);
  }
}

std::shared_ptr<DemoRepository> workspaceRepository(const ApplicationEnvironment& environment,
                                                    const QString& supportDirectory) {
  requireLocalIds(environment);
  // A relative path would depend on the process's working directory, so the same shop could end up
  // with different databases from one start to the next.
  if (supportDirectory.isEmpty() || QDir::isRelativePath(supportDirectory)) {
    throw StateError(QStringLiteral("No application support directory is available."));
  }
  // Separate areas keep test data away from real workspaces of the same shop id. In local mode,
  // support directory /data and shop id shop1 give /data/workspaces/shop1/operational.sqlite.
  const QString area = environment.mode() == ApplicationMode::emptyTest ? QStringLiteral("empty-workspace-tests")
                                                                        : QStringLiteral("workspaces");
  const QString directory = supportDirectory + QLatin1Char('/') + area + QLatin1Char('/') + environment.shopId();
  // mkpath also succeeds when the folder already exists, so later starts pass here too.
  if (!QDir().mkpath(directory)) {
    throw StateError(QStringLiteral("The workspace directory could not be created."));
  }
  LocalWorkspace workspace{
      .shopId = environment.shopId(),
      .actorId = environment.actorId(),
      .role = LocalRole::viewer,
  };
  return std::make_shared<SqliteBusinessRepository>(directory + QStringLiteral("/operational.sqlite"),
                                                    std::move(workspace));
}

}  // namespace

QString applicationSupportDirectory() {
  const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (directory.isEmpty() || QDir::isRelativePath(directory)) {
    throw StateError(QStringLiteral("No application support directory is available."));
  }
  return directory;
}

std::shared_ptr<DemoRepository> createRepository(const ApplicationEnvironment& environment,
                                                 const QString& supportDirectory) {
  switch (environment.mode()) {
    case ApplicationMode::demo:
      return demoRepository();
    case ApplicationMode::sync:
      throw StateError(kSyncGated);
    case ApplicationMode::local:
    case ApplicationMode::emptyTest:
      return workspaceRepository(environment, supportDirectory);
  }
  // Reached only if the mode holds a value outside the listed cases; it is refused rather than
  // given a default repository.
  throw StateError(kSyncGated);
}

std::shared_ptr<DemoRepository> createRepository(const ApplicationEnvironment& environment) {
  // The support directory matters only to the workspace modes.
  if (environment.mode() == ApplicationMode::demo || environment.mode() == ApplicationMode::sync) {
    // The empty directory is never read, because these two modes return or throw before
    // workspaceRepository.
    return createRepository(environment, QString());
  }
  // Checked before the directory lookup so that missing ids are the error reported first;
  // workspaceRepository repeats the check for callers of the two-argument overload.
  requireLocalIds(environment);
  return createRepository(environment, applicationSupportDirectory());
}

}  // namespace carvelo
