/*
 * Sends ledger commands to the scope's repository through the shared write runner and derives a
 * display state from that runner's flags. It also makes operation keys of bounded length and names
 * the ledger modes.
 */
#include "app/ledger_commands.h"

#include "app/app_scope.h"

#include <QUuid>

namespace carvelo {

LedgerCommands::LedgerCommands(AppScope& scope, QObject* parent) : WriteRunner(scope, kLedgerBusyText, parent) {}

QFuture<SnapshotPtr> LedgerCommands::submit(const LedgerCommand& command) {
  LedgerRepository* ledger = scope_.ledgerRepository();
  return runOne(ledger != nullptr, [ledger, &command] { return ledger->executeLedger(command); });
}

// The order decides: a running write hides the result of the one before, and a failure wins over
// an admitted write.
LedgerCommands::State LedgerCommands::state() const {
  if (busy()) return State::saving;
  if (failure()) return State::failed;
  return admitted() ? State::done : State::idle;
}

QString freshOperationKey(const QString& prefix) {
  const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
  // The UUID has 36 characters, so at most 200 - 36 - 1 = 163 characters of the prefix survive.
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
