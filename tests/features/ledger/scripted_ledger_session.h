#pragma once

#include "features/ledger/ledger_test_support.h"

#include <QList>
#include <QPromise>

#include <exception>

namespace carvelo::testing {

// An in-memory session that records every ledger command and fails the
// next ones with the queued failures before it lets commands through again.
class ScriptedLedgerSession : public BusinessSessionRepository {
 public:
  explicit ScriptedLedgerSession(SnapshotPtr start)
      : BusinessSessionRepository(std::make_shared<FixedSeed>(std::move(start))) {}

  QFuture<SnapshotPtr> executeLedger(const LedgerCommand& command) override {
    commands.append(command);
    if (failures.isEmpty()) return BusinessSessionRepository::executeLedger(command);
    QPromise<SnapshotPtr> refused;
    refused.start();
    refused.setException(failures.takeFirst());
    refused.finish();
    return refused.future();
  }

  QList<LedgerCommand> commands;
  QList<std::exception_ptr> failures;
};

}  // namespace carvelo::testing
