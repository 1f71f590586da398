#pragma once

#include "core/records/commands.h"
#include "core/records/dashboard_snapshot.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <exception>

namespace carvelo {

class AppScope;

inline const QString kLedgerBusyText = QStringLiteral("Another transaction is still saving. Please wait.");
inline const QString kLedgerReadOnlyText = QStringLiteral("This repository is read-only.");

// The one runner of every ledger write. A second write while one saves is
// refused, not queued, so two screens can never race on the same snapshot.
class LedgerCommands : public QObject {
  Q_OBJECT

 public:
  enum class State { idle, saving, failed, done };

  explicit LedgerCommands(AppScope& scope, QObject* parent = nullptr);

  // Completes with the snapshot the repository returned; after success the
  // inventory and the dashboard reload. Refusals: StateError with
  // kLedgerBusyText or kLedgerReadOnlyText.
  QFuture<SnapshotPtr> submit(const LedgerCommand& command);

  bool busy() const { return busy_; }
  State state() const { return state_; }
  std::exception_ptr failure() const { return failure_; }

 private:
  AppScope& scope_;
  bool busy_ = false;
  State state_ = State::idle;
  std::exception_ptr failure_;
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
