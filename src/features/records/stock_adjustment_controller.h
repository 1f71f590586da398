#pragma once

#include "core/records/commands.h"
#include "core/records/dashboard_snapshot.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace carvelo {

class AppScope;

inline const QString kAdjustmentUnsupported = QStringLiteral("This repository does not support adjustments.");
inline const QString kAdjustmentIncomplete =
    QStringLiteral("Choose a batch, nonzero signed whole quantity, audit reason and explicit demo approval.");
inline const QString kAdjustmentSaved =
    QStringLiteral("Adjustment saved. Physical stock and confirmed audit history updated; cash is unchanged.");
inline const QString kAdjustmentReviewTitle = QStringLiteral("Confirm stock adjustment?");
inline constexpr int kAdjustmentReasonLimit = 500;

// One entry of the batch drop-down.
struct AdjustmentBatchChoice {
  QString id;
  QString label;  // "Paracetamol · B-12 · 40 physical"
};

// The lines under the quantity field while a known batch is chosen.
struct AdjustmentPreview {
  QString previous;               // "Previous: 3 physical"
  QString adjustment;             // "Adjustment: +5", or "Adjustment: Enter a whole number"
  std::optional<QString> result;  // "Result: 8 physical", only for a whole number
  bool negative = false;          // the result lies below zero
};

// A signed whole number that fits in 64 bits, blanks around it allowed.
std::optional<std::int64_t> parseSignedWhole(const QString& text);

// The flow of the audited stock adjustment form: pick a batch, enter the
// counted difference, a reason and the approval, review, then save. The
// operation key is drawn when the form opens and kept for every retry of
// the same correction; it is drawn anew after a saved or rejected one, so a
// later identical correction is never taken for a replay. A correction kept
// on this device for the server stays prepared for the very same retry.
class StockAdjustmentController : public QObject {
  Q_OBJECT

 public:
  // Shows the review dialog; true only for "Confirm adjustment".
  using ConfirmReview = std::function<QFuture<bool>(const QString& text)>;

  StockAdjustmentController(AppScope& scope, std::optional<QString> batchId, QObject* parent = nullptr);
  ~StockAdjustmentController() override;

  void setConfirmReview(ConfirmReview confirm) { confirmReview_ = std::move(confirm); }

  void showSnapshot(const SnapshotPtr& snapshot);
  const QList<AdjustmentBatchChoice>& batches() const { return choices_; }
  // The chosen batch's place in `batches()`; -1 when it is not in the snapshot.
  int chosenIndex() const;
  void chooseBatch(const QString& batchId);

  const QString& quantityText() const { return quantity_; }
  void setQuantityText(const QString& text);
  const QString& reasonText() const { return reason_; }
  void setReasonText(const QString& text);
  bool approved() const { return approved_; }
  void setApproved(bool approved);

  std::optional<AdjustmentPreview> preview() const;
  QString reviewText() const;

  bool saving() const { return saving_; }
  // The review dialog is open.
  bool reviewing() const { return reviewing_; }
  bool busy() const { return saving_ || prepared_.has_value(); }
  // What keeps the page from being left: a save, or a retry of a correction
  // that is not known to be stored. One waiting for the server is stored.
  bool blocksLeaving() const { return saving_ || (prepared_.has_value() && !awaitingServer_); }
  bool hasChanges() const { return !quantity_.isEmpty() || !reason_.isEmpty() || approved_; }
  QString saveLabel() const;
  const QString& message() const { return message_; }
  const QString& operationKey() const { return key_; }
  const std::optional<AdjustStockCommand>& preparedCommand() const { return prepared_; }

  // "Review adjustment" / "Retry adjustment".
  void save();

 signals:
  void changed();
  // The batch list changed (a new snapshot).
  void batchesChanged();

 private:
  const MedicineBatch* batch(const QString& id) const;
  void run();
  void succeeded();
  void fail(const std::exception_ptr& error);
  void clearDraft();

  AppScope& scope_;
  SnapshotPtr snapshot_;
  QList<AdjustmentBatchChoice> choices_;
  std::optional<QString> batchId_;
  QString quantity_;
  QString reason_;
  bool approved_ = false;
  bool saving_ = false;
  bool reviewing_ = false;
  QString message_;
  bool awaitingServer_ = false;
  QString key_;
  std::optional<AdjustStockCommand> prepared_;
  ConfirmReview confirmReview_;
};

}  // namespace carvelo
