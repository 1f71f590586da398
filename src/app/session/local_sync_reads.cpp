// Defined beside the session: the screens read the sync journal only
// through these, declared in app/local_sync_reads.h.
#include "app/local_sync_reads.h"

#include "app/app_scope.h"
#include "data/demo_repository.h"
#include "data/sync/sync_monitoring.h"

namespace carvelo {

std::optional<LocalSyncReads> localSyncReadsOf(AppScope& scope) {
  const WorkspaceCapabilities& capabilities = scope.workspaceCapabilities();
  // Checked before the repository is requested, so other kinds of workspace never ask the scope
  // for one.
  if (capabilities.kind != WorkspaceCapabilities::Kind::database) return std::nullopt;
  const QString path = capabilities.databasePath;
  const std::shared_ptr<DemoRepository> repository = scope.demoRepositoryProvider();
  // The closures hold copies of the path and the repository pointer, not the scope. Three of them
  // work from the path alone; provision goes through the repository and drops the loaded snapshot,
  // so its caller learns only of completion or failure.
  return LocalSyncReads{
      .databasePath = path,
      .status = [path] { return readLocalSyncStatus(path); },
      .evidence = [path](const QString& conflictId) { return readConflictEvidence(path, conflictId); },
      .prepareReview = [path](const QString& conflictId,
                              const QString& reason) { return prepareConflictReview(path, conflictId, reason); },
      .provision = [repository] { return repository->loadDashboard().then([](const SnapshotPtr&) {}); },
  };
}

}  // namespace carvelo
