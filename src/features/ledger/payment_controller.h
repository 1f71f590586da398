#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/ledger_records.h"
#include "core/records/records.h"
#include "features/shared/form_dialog_flow.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

class AppScope;

inline const QString kInvalidPaymentText = QStringLiteral("Enter a valid amount with up to two decimal places.");
inline const QString kZeroPaymentText = QStringLiteral("Payment must be greater than zero.");
inline const QString kExcessPaymentText = QStringLiteral("Payment cannot exceed the outstanding balance.");
inline const QString kDiscardPaymentTitle = QStringLiteral("Discard payment draft?");
inline const QString kDiscardPaymentText = QStringLiteral("No money has been recorded.");

// The flow of the dialog that records one payment from or to a party, or
// against one purchase owed to no supplier. The operation key is drawn when
// the dialog opens and kept for every attempt in it, so a retry or a check
// of a payment the server has not yet confirmed never records it twice.
class PaymentController : public FormDialogFlow {
  Q_OBJECT

 public:
  PaymentController(AppScope& scope, SnapshotPtr snapshot, Party party, QObject* parent = nullptr);
  PaymentController(AppScope& scope, SnapshotPtr snapshot, Purchase purchase, QObject* parent = nullptr);

  QString title() const;
  // The party's name or the purchase's invoice.
  QString heading() const;
  QString explanation() const;
  // What is owed, in minor units: as of the opening snapshot, or as read
  // again after the ledger refused an overpayment.
  std::int64_t balance() const { return balance_; }
  QString outstandingText() const;
  const QString& operationKey() const { return operationKey_; }

  const QString& amount() const { return amount_; }
  // Ignored while saving or locked.
  void setAmount(const QString& text);
  // The amount in minor units; nothing when it cannot be read.
  std::optional<std::int64_t> amountMinor() const;
  // "Remaining after payment: …" for an amount that fits; empty otherwise.
  QString remainingText() const;
  // Shown at the amount after a save was tried.
  const QString& amountError() const { return amountError_; }

  // Saved on this device but not confirmed by the server: the amount is frozen.
  bool isLocked() const { return locked_; }
  bool amountEditable() const { return !saving_ && !locked_ && !closed_; }
  QString cancelLabel() const;
  QString confirmLabel() const;
  // After a recorded payment: what is still outstanding, for the caller to
  // show; nothing when the dialog closed without one.
  const std::optional<QString>& recordedText() const { return recordedText_; }

  // "Confirm payment", and "Check payment" once locked.
  void save();
  // Asks before a typed amount is dropped.
  void cancel();

 private:
  PaymentController(AppScope& scope, SnapshotPtr snapshot, std::optional<Party> party, std::optional<Purchase> purchase,
                    QObject* parent);
  std::int64_t balanceIn(const SnapshotPtr& snapshot) const;
  QString validationOf(const QString& text) const;
  void rereadBalance();
  void close(std::optional<QString> recordedText);
  void closeUnsaved() override { close(std::nullopt); }

  AppScope& scope_;
  const std::optional<Party> party_;
  const std::optional<Purchase> purchase_;
  const QString operationKey_;
  std::int64_t balance_ = 0;
  QString amount_;
  bool locked_ = false;
  QString amountError_;
  std::optional<QString> recordedText_;
};

}  // namespace carvelo
