#pragma once

#include "app/application_environment.h"
#include "data/outbox_summary.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

class AppScope;

// The label for the sync mode: the waiting count (`waitingOperations`),
// absent while unknown, and whether the device is offline.
QString describeSync(const std::optional<OutboxSummary>& summary, bool offline);

// The label of any mode: the mode's data label outside sync.
QString syncStatusLabel(const ApplicationEnvironment& environment, const std::optional<OutboxSummary>& summary,
                        bool offline);

// The outbox counts of the scope's workspace; none when it has no outbox.
using OutboxReader = std::function<std::optional<QFuture<OutboxSummary>>(const AppScope&)>;
// Asks the scope: only the workspace database has an outbox.
std::optional<QFuture<OutboxSummary>> readWorkspaceOutbox(const AppScope& scope);

// The header's sync status text. In sync it recounts the outbox whenever the
// dashboard source changes; only the latest count is shown, and a failed
// count reads as unknown. Offline is the scope's signed-in session's, followed
// as it changes; `offline` answers only without a session.
class SyncStatusLabelSource : public QObject {
  Q_OBJECT

 public:
  SyncStatusLabelSource(AppScope& scope, std::function<bool()> offline = {}, OutboxReader reader = &readWorkspaceOutbox,
                        QObject* parent = nullptr);

  QString text() const;

 signals:
  void textChanged(const QString& text);

 private:
  void recount();
  void publish(std::uint64_t generation, std::optional<OutboxSummary> summary);

  AppScope& scope_;
  std::function<bool()> offline_;
  OutboxReader reader_;
  std::optional<OutboxSummary> summary_;
  std::uint64_t generation_ = 0;
  QString shown_;
};

}  // namespace carvelo
