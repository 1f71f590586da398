/*
 * Turns an outbox count and an offline flag into one short header text, and signals only when that
 * text differs from the last one shown. Outside sync mode the text is the environment's data label
 * and nothing is subscribed. In sync mode a dashboard change starts a recount, whose asynchronous
 * result ends in `publish`. A generation number ties a result to the recount that asked for it, so
 * a slow older read cannot replace a newer one.
 */
#include "ui/shell/sync_status_label.h"

#include "app/app_scope.h"
#include "app/workspace_access_session.h"

#include <QFutureWatcher>
#include <QPointer>

namespace carvelo {

// With 3 operations waiting this gives "3 waiting" online and "Offline · 3 waiting" offline. An
// unknown count online reads "Sync", kept apart from "All sent", which needs a known count of zero
// or less.
QString describeSync(const std::optional<OutboxSummary>& summary, bool offline) {
  std::optional<std::int64_t> waiting;
  if (summary) waiting = waitingOperations(*summary);
  if (offline) {
    if (!waiting || *waiting <= 0) return QStringLiteral("Offline");
    return QStringLiteral("Offline \u00b7 ") + QString::number(*waiting) + QStringLiteral(" waiting");
  }
  if (!waiting) return QStringLiteral("Sync");
  if (*waiting <= 0) return QStringLiteral("All sent");
  return QString::number(*waiting) + QStringLiteral(" waiting");
}

QString syncStatusLabel(const ApplicationEnvironment& environment, const std::optional<OutboxSummary>& summary,
                        bool offline) {
  if (environment.mode() != ApplicationMode::sync) return environment.dataLabel();
  return describeSync(summary, offline);
}

std::optional<QFuture<OutboxSummary>> readWorkspaceOutbox(const AppScope& scope) { return scope.readOutbox(); }

SyncStatusLabelSource::SyncStatusLabelSource(AppScope& scope, std::function<bool()> offline, OutboxReader reader,
                                             QObject* parent)
    : QObject(parent), scope_(scope), offline_(std::move(offline)), reader_(std::move(reader)) {
  // Set before any subscription, so later updates are compared with the starting text and that
  // text itself is not signalled.
  shown_ = text();
  if (scope_.environmentProvider().mode() != ApplicationMode::sync) return;
  // The signed-in session says whether the device is offline, and when that changes.
  if (const std::shared_ptr<WorkspaceAccessSession>& session = scope_.authenticatedWorkspaceSessionProvider()) {
    // Passing the current generation and the held summary changes only the offline part, without a
    // new count.
    connect(session.get(), &WorkspaceAccessSession::changed, this, [this] { publish(generation_, summary_); });
  }
  DashboardSource& dashboard = scope_.dashboardProvider();
  connect(&dashboard, &StateSource::changed, this, [this] { recount(); });
  // Watching the dashboard keeps it loaded; every change of it recounts.
  dashboard.value();
  recount();
}

QString SyncStatusLabelSource::text() const {
  const std::shared_ptr<WorkspaceAccessSession>& session = scope_.authenticatedWorkspaceSessionProvider();
  const bool offline = session ? session->offline() : offline_ && offline_();
  return syncStatusLabel(scope_.environmentProvider(), summary_, offline);
}

void SyncStatusLabelSource::recount() {
  // Raising the number first makes reads still running outdated: their results fail the check in
  // `publish`.
  const std::uint64_t generation = ++generation_;
  // Until the new count arrives the label reads as unknown.
  summary_.reset();
  std::optional<QFuture<OutboxSummary>> pending;
  try {
    pending = reader_(scope_);
  } catch (...) {
    pending.reset();
  }
  if (!pending) {
    publish(generation, std::nullopt);
    return;
  }
  publish(generation, std::nullopt);
  auto* watcher = new QFutureWatcher<OutboxSummary>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    std::optional<OutboxSummary> counted;
    try {
      QFuture<OutboxSummary> future = watcher->future();
      future.waitForFinished();  // raises a failed read
      // A future can finish without a result, for instance when cancelled; `result()` may only be
      // called when there is one.
      if (future.resultCount() > 0) counted = future.result();
    } catch (...) {
      counted.reset();
    }
    publish(generation, std::move(counted));
  });
  // Set after connecting, so that `finished` is not missed when the future is already done.
  watcher->setFuture(*pending);
}

void SyncStatusLabelSource::publish(std::uint64_t generation, std::optional<OutboxSummary> summary) {
  if (generation != generation_) return;
  summary_ = std::move(summary);
  const QString next = text();
  if (next == shown_) return;
  shown_ = next;
  emit textChanged(shown_);
}

}  // namespace carvelo
