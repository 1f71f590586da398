#pragma once

#include "core/support/errors.h"
#include "core/support/json.h"
#include "data/hosted/http_client.h"
#include "data/local_sync_status.h"
#include "data/sync/ledger_bootstrap.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// What the sync monitoring panel reads of a workspace file's sync journal,
// and the two things it may write. Every operation runs on a thread of its
// own with a connection of its own, so the panel never waits on the
// repository's connection or the UI thread; only plain values go in and
// come out.
namespace carvelo {

// The most rows each list of the panel reads, whatever the journal's size.
inline constexpr int kMonitoredRows = 25;

inline const QString kReviewReasonRequired = QStringLiteral("A review reason of 1–500 characters is required.");
inline const QString kUnknownConflict = QStringLiteral("Unknown conflict.");

// The status in one read snapshot; UninitializedLocalWorkspace for a file
// without shop or device id (a missing file is created empty first).
QFuture<LocalSyncStatus> readLocalSyncStatus(const QString& databasePath);

// The conflict row as a JSON object, its columns first, then
// `local_operation_id` (of the wire delivery the conflict names, or null)
// and either `localEvidence` (that operation's journal payload) or a null
// `payload`; for a "LOCAL_REMOTE_LEDGER_OVERLAP" also
// `affectedLocalOperations`, the unaccepted local operations that name a
// record of the page that stopped for review. Fails for an unknown id and
// for stored JSON that cannot be read.
QFuture<Json> readConflictEvidence(const QString& databasePath, const QString& conflictId);

// Records a correction review request for the conflict and answers its id.
// ArgumentError kReviewReasonRequired for a reason that is blank or longer
// than 500 UTF-16 units once trimmed (nothing is opened), StateError
// kUnknownConflict for an id without a conflict row (nothing is written).
QFuture<QString> prepareConflictReview(const QString& databasePath, const QString& conflictId, const QString& reason);

// The HTTP client one bootstrap page makes for itself, on its own thread.
using HttpClientFactory = std::function<std::shared_ptr<HttpClient>()>;

// One page of a journal replay into the workspace, with `identityToken`
// used as it is for every request of the page. The transport's and the
// bootstrap's own checks apply. `makeClient` is for tests; by default the
// platform client.
QFuture<BootstrapProgress> bootstrapLedgerPage(const QString& deviceId, const QUrl& serviceBase,
                                               const QString& identityToken, const QString& databasePath,
                                               const QString& shopId, HttpClientFactory makeClient = {});

}  // namespace carvelo
