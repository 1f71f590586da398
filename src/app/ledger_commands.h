#pragma once

#include "app/write_runner.h"
#include "core/records/commands.h"
#include "core/records/dashboard_snapshot.h"

#include <QFuture>
#include <QObject>
#include <QString>

namespace carvelo {

class AppScope;

inline const QString kLedgerBusyText = QStringLiteral("Another transaction is still saving. Please wait.");

// The one runner of every ledger write.
class LedgerCommands : public WriteRunner {
  Q_OBJECT

 public:
  enum class State { idle, saving, failed, done };

  explicit LedgerCommands(AppScope& scope, QObject* parent = nullptr);

  // Completes with the snapshot the repository returned; after success the
  // inventory and the dashboard reload. Refusals: StateError with
  // kLedgerBusyText or kReadOnlyRepositoryText.
  QFuture<SnapshotPtr> submit(const LedgerCommand& command);

  State state() const;
};

// The longest operation key the ledger takes.
inline constexpr qsizetype kMaxOperationKeyLength = 200;

// "<prefix>-<random UUID>": a key no other write shares, whatever is still
// waiting for the server. A prefix too long for the ledger is cut; the UUID
// alone keeps the key apart.
QString freshOperationKey(const QString& prefix);

// The four modes of the ledger operations screen.
enum class LedgerWorkspace { returns, expenses, reminders, payments };
QString toName(LedgerWorkspace workspace);

}  // namespace carvelo
