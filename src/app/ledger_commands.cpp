#include "app/ledger_commands.h"

#include "app/app_scope.h"
#include "app/refreshing_write.h"
#include "core/async/futures.h"
#include "core/support/errors.h"

#include <QUuid>

namespace carvelo {

LedgerCommands::LedgerCommands(AppScope& scope, QObject* parent) : QObject(parent), scope_(scope) {}

QFuture<SnapshotPtr> LedgerCommands::submit(const LedgerCommand& command) {
  if (busy_) return failedFuture<SnapshotPtr>(std::make_exception_ptr(StateError(kLedgerBusyText)));
  LedgerRepository* ledger = scope_.ledgerRepository();
  if (!ledger) return failedFuture<SnapshotPtr>(std::make_exception_ptr(StateError(kLedgerReadOnlyText)));

  busy_ = true;
  state_ = State::saving;
  failure_ = nullptr;
  return refreshingWrite(
      scope_, this, [ledger, &command] { return ledger->executeLedger(command); },
      [this](const WriteOutcome& outcome) {
        failure_ = outcome.failure;
        state_ = outcome.failure ? State::failed : State::done;
        busy_ = false;
      });
}

QString freshOperationKey(const QString& prefix) {
  const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
  return prefix.left(kMaxOperationKeyLength - uuid.size() - 1) + QLatin1Char('-') + uuid;
}

QString toName(LedgerWorkspace workspace) {
  switch (workspace) {
    case LedgerWorkspace::returns:
      return QStringLiteral("returns");
    case LedgerWorkspace::expenses:
      return QStringLiteral("expenses");
    case LedgerWorkspace::reminders:
      return QStringLiteral("reminders");
    case LedgerWorkspace::payments:
      return QStringLiteral("payments");
  }
  return {};
}

}  // namespace carvelo
