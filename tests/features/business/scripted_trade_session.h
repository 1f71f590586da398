/*
 * Stands in for the business session in tests: a confirmation is logged first, then it fails,
 * waits or runs through the base repository. Both kinds of confirmation pass through one helper,
 * which tries the failure queue, then the hold switch, then the base call. The hosted variant adds
 * drafts and a list of saved transactions with failures of their own. It answers a successful
 * draft save, submission or redraft with a dashboard load, so those raise the load counter too.
 */
#pragma once

#include "core/async/futures.h"
#include "features/ledger/ledger_test_support.h"

#include <QList>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>

namespace carvelo::testing {

// An in-memory session that records every sale and purchase it is asked to
// confirm and fails the next ones with the queued failures, or holds one
// until the test releases it. It counts the dashboard loads.
class ScriptedTradeSession : public BusinessSessionRepository {
 public:
  explicit ScriptedTradeSession(SnapshotPtr start = builtInDemoSnapshot())
      : BusinessSessionRepository(std::make_shared<FixedSeed>(std::move(start))) {}

  QFuture<SnapshotPtr> loadDashboard() override {
    ++loads;
    return BusinessSessionRepository::loadDashboard();
  }

  QFuture<SnapshotPtr> confirmSale(const CreateSaleCommand& command) override {
    // Logged before the outcome is decided, so a test sees the command even when the confirmation
    // fails or is held.
    sales.append(command);
    return scripted([this, command] { return BusinessSessionRepository::confirmSale(command); });
  }

  QFuture<SnapshotPtr> confirmPurchase(const CreatePurchaseCommand& command) override {
    purchases.append(command);
    return scripted([this, command] { return BusinessSessionRepository::confirmPurchase(command); });
  }

  // Lets the held confirmation through.
  void release() {
    // The stored confirmation runs now, not when it was asked for, so one must be held at this
    // point. The callback owns its own copy of the promise, which lets the member be reset before
    // the result arrives.
    whenFinished(heldRun_(), [promise = held](QFuture<SnapshotPtr> done) {
      promise->addResult(done.result());
      promise->finish();
    });
    held.reset();
  }

  QList<CreateSaleCommand> sales;
  QList<CreatePurchaseCommand> purchases;
  QList<std::exception_ptr> failures;
  bool hold = false;
  std::shared_ptr<QPromise<SnapshotPtr>> held;
  int loads = 0;

 private:
  QFuture<SnapshotPtr> scripted(std::function<QFuture<SnapshotPtr>()> run) {
    // A queued failure wins over the hold and is used up by one confirmation: with one failure
    // queued and hold set, the first call fails and the second is held.
    if (!failures.isEmpty()) return failedFuture<SnapshotPtr>(failures.takeFirst());
    if (hold) {
      // The switch stays on after a release, and a second held confirmation replaces the first, so
      // release one before asking for the next.
      held = std::make_shared<QPromise<SnapshotPtr>>();
      held->start();
      heldRun_ = std::move(run);
      return held->future();
    }
    return run();
  }

  std::function<QFuture<SnapshotPtr>()> heldRun_;
};

// The same session as a hosted workspace: sales are saved as hosted drafts
// first, and the saved transactions are listed as the test sets them.
class HostedTradeSession : public ScriptedTradeSession, public HostedConfirmations {
 public:
  QFuture<SnapshotPtr> saveSaleDraft(const CreateSaleCommand& command) override {
    drafts.append(command);
    if (!draftFailures.isEmpty()) return failedFuture<SnapshotPtr>(draftFailures.takeFirst());
    return loadDashboard();
  }
  QFuture<QList<HostedConfirmation>> hostedConfirmations() override {
    ++reads;
    if (listFailure) return failedFuture<QList<HostedConfirmation>>(listFailure);
    return readyFuture(entries);
  }
  QFuture<SnapshotPtr> submitSaleDraft(const QString& draftId) override {
    submitted.append(draftId);
    if (actionFailure) return failedFuture<SnapshotPtr>(actionFailure);
    return loadDashboard();
  }
  QFuture<SnapshotPtr> redraftRejectedSale(const QString& id) override {
    redrafted.append(id);
    if (actionFailure) return failedFuture<SnapshotPtr>(actionFailure);
    return loadDashboard();
  }

  QFuture<CreateSaleCommand> saleDraft(const QString& draftId) override {
    opened.append(draftId);
    if (actionFailure) return failedFuture<CreateSaleCommand>(actionFailure);
    for (const CreateSaleCommand& draft : drafts) {
      // A draft is found by the idempotency key of its command, and the first match wins.
      if (draft.idempotencyKey == draftId) return readyFuture(draft);
    }
    return failedFuture<CreateSaleCommand>(std::make_exception_ptr(StateError(QStringLiteral("No such draft."))));
  }
  QFuture<void> discardSaleDraft(const QString& draftId) override {
    discarded.append(draftId);
    if (actionFailure) return failedFuture<void>(actionFailure);
    return QtFuture::makeReadyFuture();
  }

  QList<CreateSaleCommand> drafts;
  QStringList opened;
  QStringList discarded;
  QList<std::exception_ptr> draftFailures;
  QList<HostedConfirmation> entries;
  std::exception_ptr listFailure;
  // Unlike the queues, this stays in force until the test clears it, and it is shared by
  // submitting, redrafting, opening and discarding.
  std::exception_ptr actionFailure;
  QStringList submitted;
  QStringList redrafted;
  int reads = 0;
};

}  // namespace carvelo::testing
