/*
 * Carries an audited stock adjustment from typed draft to confirmed write. The setters change the
 * draft and emit changed(), while preview() and reviewText() work out the resulting quantity from
 * the draft and the current snapshot. save() checks the draft and asks for a review; a yes leads
 * to run(), which freezes the draft into prepared_ and sends it under the operation key.
 * succeeded() empties the draft, and fail() decides whether prepared_ and the key survive for a
 * retry. As long as prepared_ is set, the draft setters ignore input.
 */
#include "features/records/stock_adjustment_controller.h"

#include "app/app_scope.h"
#include "app/ledger_commands.h"
#include "app/refreshing_write.h"
#include "core/async/futures.h"
#include "core/support/wide_int.h"
#include "features/shared/failure_sentences.h"
#include "features/shared/trade_failure.h"

#include <QPointer>
#include <QRegularExpression>

namespace carvelo {

namespace {

QString newKey() { return freshOperationKey(QStringLiteral("stock")); }

// QString::number already writes the minus, so only the plus is added: 5 gives "+5", 0 gives "0"
// and -2 gives "-2".
QString signedText(std::int64_t value) {
  return value >= 1 ? QStringLiteral("+") + QString::number(value) : QString::number(value);
}

}  // namespace

// The whole trimmed text has to match, so " -2 " gives -2 while an empty text, "2.5" and "5 boxes"
// give none. 9223372036854775808 passes the pattern but is one above the 64-bit limit; toLongLong
// reports that through ok, and the result is none as well. Zero is a valid number here; save() is
// what refuses it.
std::optional<std::int64_t> parseSignedWhole(const QString& text) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
  const QString trimmed = text.trimmed();
  if (!pattern.match(trimmed).hasMatch()) return std::nullopt;
  bool ok = false;
  const qlonglong value = trimmed.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

StockAdjustmentController::StockAdjustmentController(AppScope& scope, std::optional<QString> batchId, QObject* parent)
    : QObject(parent), scope_(scope), batchId_(std::move(batchId)), key_(newKey()) {
  // Both callbacks capture this, so the destructor has to unregister them before the object is
  // gone. That call also goes through scope_, which must therefore outlive the controller.
  MedicineDraftGuard& guard = scope_.medicineDraftGuardProvider();
  guard.registerChanges(this, [this] { return hasChanges(); });
  guard.registerBlocking(this, [this] { return blocksLeaving(); });
}

StockAdjustmentController::~StockAdjustmentController() { scope_.medicineDraftGuardProvider().unregister(this); }

void StockAdjustmentController::showSnapshot(const SnapshotPtr& snapshot) {
  // A null or unchanged snapshot keeps the present choices. batchId_ is not touched by a new one:
  // a chosen batch that is absent from it stays chosen by id, and chosenIndex() gives -1.
  if (!snapshot || snapshot == snapshot_) return;
  snapshot_ = snapshot;
  choices_.clear();
  choices_.reserve(snapshot_->batches().size());
  for (const MedicineBatch& batch : snapshot_->batches()) {
    choices_.append({batch.id, batch.medicineName + QStringLiteral(" \u00b7 ") + batch.batchNumber +
                                   QStringLiteral(" \u00b7 ") + QString::number(batch.quantity) +
                                   QStringLiteral(" physical")});
  }
  // The list goes out first, so that the index read on changed() refers to the new entries.
  emit batchesChanged();
  emit changed();
}

// The pointer leads into snapshot_, so it must not be kept past the next showSnapshot().
const MedicineBatch* StockAdjustmentController::batch(const QString& id) const {
  if (!snapshot_) return nullptr;
  const std::optional<qsizetype> at = snapshot_->index().batchIds().first(id);
  return at ? &snapshot_->batches().at(*at) : nullptr;
}

int StockAdjustmentController::chosenIndex() const {
  // The choices follow the snapshot's batches one for one.
  if (!batchId_ || !snapshot_) return -1;
  const std::optional<qsizetype> at = snapshot_->index().batchIds().first(*batchId_);
  return at ? static_cast<int>(*at) : -1;
}

void StockAdjustmentController::chooseBatch(const QString& batchId) {
  // Once a command is prepared, the draft has to stay equal to what a retry resends under the same
  // key, so input is dropped while busy.
  if (busy() || batchId_ == batchId) return;
  batchId_ = batchId;
  emit changed();
}

void StockAdjustmentController::setQuantityText(const QString& text) {
  if (busy() || text == quantity_) return;
  quantity_ = text;
  emit changed();
}

void StockAdjustmentController::setReasonText(const QString& text) {
  if (busy() || text == reason_) return;
  reason_ = text;
  emit changed();
}

void StockAdjustmentController::setApproved(bool approved) {
  if (busy() || approved == approved_) return;
  approved_ = approved;
  emit changed();
}

// Gives none without a known batch, and no result line while the quantity is not a whole number.
// With 3 in stock, "-5" gives "Adjustment: -5" and "Result: -2 physical", with negative set.
std::optional<AdjustmentPreview> StockAdjustmentController::preview() const {
  const MedicineBatch* chosen = batchId_ ? batch(*batchId_) : nullptr;
  if (!chosen) return std::nullopt;
  AdjustmentPreview preview;
  preview.previous = QStringLiteral("Previous: %1 physical").arg(chosen->quantity);
  const std::optional<std::int64_t> change = parseSignedWhole(quantity_);
  if (!change) {
    preview.adjustment = QStringLiteral("Adjustment: Enter a whole number");
    return preview;
  }
  preview.adjustment = QStringLiteral("Adjustment: ") + signedText(*change);
  // Typed numbers reach the 64-bit limit; the sum is shown exactly.
  const Int128 result = static_cast<Int128>(chosen->quantity) + *change;
  preview.result = QStringLiteral("Result: ") + int128ToString(result) + QStringLiteral(" physical");
  preview.negative = result < 0;
  return preview;
}

// The prepared command takes precedence over the draft, so the review before a retry shows what
// will be resent. The previous quantity is read from the current snapshot and can differ from the
// one shown at the first attempt. For an unknown batch the id replaces the batch number and the
// previous quantity counts as 0.
QString StockAdjustmentController::reviewText() const {
  const QString id = prepared_ ? prepared_->batchId : batchId_.value_or(QString());
  const MedicineBatch* chosen = batch(id);
  const std::int64_t previous = chosen ? chosen->quantity : 0;
  const std::int64_t change = prepared_ ? prepared_->quantityChange : parseSignedWhole(quantity_).value_or(0);
  const QString reason = prepared_ ? prepared_->reason : reason_.trimmed();
  return QStringLiteral("Batch: ") + (chosen ? chosen->batchNumber : id) +
         QStringLiteral("\nPrevious physical quantity: ") + QString::number(previous) +
         QStringLiteral("\nAdjustment: ") + QString::number(change) +
         QStringLiteral("\nResulting physical quantity: ") + int128ToString(static_cast<Int128>(previous) + change) +
         QStringLiteral("\nReason: ") + reason +
         QStringLiteral(
             "\n\nThis posts an audited stock correction, not a sale, purchase or cash transaction. Demo "
             "approval is not production authorization.");
}

QString StockAdjustmentController::saveLabel() const {
  return prepared_ ? QStringLiteral("Retry adjustment") : QStringLiteral("Review adjustment");
}

void StockAdjustmentController::save() {
  if (!scope_.tradeRepository()) {
    message_ = kAdjustmentUnsupported;
    emit changed();
    return;
  }
  // One review or write at a time, and nothing is sent without a review callback.
  if (saving_ || reviewing_ || !confirmReview_) return;
  // A prepared correction went through these checks at its first attempt, so a retry goes straight
  // to the review.
  if (!prepared_) {
    const std::optional<std::int64_t> change = parseSignedWhole(quantity_);
    if (!change || *change == 0 || !batchId_ || reason_.trimmed().isEmpty() || !approved_) {
      message_ = kAdjustmentIncomplete;
      emit changed();
      return;
    }
  }
  reviewing_ = true;
  // The controller may be destroyed while the dialog is open; the answer is then ignored.
  QPointer<StockAdjustmentController> self(this);
  whenFinishedOnThisThread(confirmReview_(reviewText()), [self](QFuture<bool> answer) {
    if (!self) return;
    self->reviewing_ = false;
    if (answeredYes(answer)) self->run();
  });
}

void StockAdjustmentController::run() {
  BusinessRepository* repository = scope_.tradeRepository();
  if (!repository) {
    message_ = kAdjustmentUnsupported;
    emit changed();
    return;
  }
  saving_ = true;
  // This attempt has to earn the mark again: if it fails in another way than serverPending,
  // blocksLeaving() stays true.
  awaitingServer_ = false;
  message_.clear();
  // Only a first attempt builds the command from the draft; a retry reuses the earlier one, key
  // included.
  if (!prepared_) {
    prepared_ = AdjustStockCommand{.idempotencyKey = key_,
                                   .batchId = *batchId_,
                                   .quantityChange = *parseSignedWhole(quantity_),
                                   .reason = reason_.trimmed(),
                                   .demoApproved = approved_};
  }
  emit changed();

  // Owned by the scope: the refresh reaches every watcher even when the form has closed.
  refreshingWrite(
      scope_, &scope_, [repository, command = *prepared_] { return repository->adjustStock(command); },
      [self = QPointer<StockAdjustmentController>(this)](const WriteOutcome& outcome) {
        // The write can outlive the controller, and then there is no form state left to update.
        if (!self) return;
        if (outcome.failure) {
          self->fail(outcome.failure);
        } else {
          self->succeeded();
        }
      });
}

void StockAdjustmentController::succeeded() {
  clearDraft();
  message_ = kAdjustmentSaved;
  saving_ = false;
  emit changed();
}

// A failure that matches none of the branches below keeps both prepared_ and key_: the fields stay
// locked, the button offers the retry and leaving is blocked.
void StockAdjustmentController::fail(const std::exception_ptr& error) {
  const TradeFailure kind = tradeFailureOf(error);
  saving_ = false;
  message_ = failureBetween(QStringLiteral("Adjustment was not confirmed: "), error,
                            QStringLiteral("Draft retained for retry."));
  if (kind == TradeFailure::serverPending) {
    // Stored on this device under its key: the retry resends it unchanged,
    // and the page may be left meanwhile.
    awaitingServer_ = true;
  } else if (kind == TradeFailure::validation) {
    // Nothing was stored: a corrected draft may use the same key.
    prepared_.reset();
  } else if (kind == TradeFailure::serverRejected) {
    // The workspace keeps the rejected correction under its key.
    prepared_.reset();
    key_ = newKey();
    scope_.dashboardProvider().invalidate();
  }
  emit changed();
}

// batchId_ is kept, so the next correction starts on the same batch.
void StockAdjustmentController::clearDraft() {
  prepared_.reset();
  awaitingServer_ = false;
  key_ = newKey();
  quantity_.clear();
  reason_.clear();
  approved_ = false;
}

}  // namespace carvelo
