/*
 * Runs one payment from the typed amount to the recorded result. save() validates the text,
 * submits a command under the dialog's fixed key and then either closes with the new outstanding
 * amount or shows the failure. Two failures get special treatment: a missing server confirmation
 * locks the amount, and a refused overpayment reads the balance again. The saving, locked and
 * closed flags decide what the form accepts, and changed() tells it to read them anew.
 */
#include "features/ledger/payment_controller.h"

#include "app/app_scope.h"
#include "app/ledger_commands.h"
#include "core/async/futures.h"
#include "core/engine/shop_held_refusals.h"
#include "core/formatting/money.h"
#include "core/queries/ledger_view.h"
#include "core/records/commands.h"
#include "core/records/server_confirmation_exception.h"
#include "core/support/medicine_text.h"
#include "core/support/validation_exceptions.h"
#include "features/shared/failure_sentences.h"

#include <QFuture>
#include <QUuid>

namespace carvelo {

namespace {

// Recognises the refusal by its message, so the ledger must raise it with exactly
// engine::overpaymentMessage(). The error must not be null, since std::rethrow_exception requires
// a real one.
bool isOverpaymentRefusal(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BusinessValidationException& refusal) {
    for (const auto& [field, message] : refusal.errors()) {
      if (message == engine::overpaymentMessage()) return true;
    }
  } catch (...) {
  }
  return false;
}

bool awaitsServer(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ServerConfirmationException&) {
    return true;
  } catch (...) {
  }
  return false;
}

}  // namespace

// Both public constructors pass on exactly one of party and purchase. The other methods rely on
// it: with no purchase_ they dereference party_ without a check.
PaymentController::PaymentController(AppScope& scope, SnapshotPtr snapshot, Party party, QObject* parent)
    : PaymentController(scope, std::move(snapshot), std::move(party), std::nullopt, parent) {}

PaymentController::PaymentController(AppScope& scope, SnapshotPtr snapshot, Purchase purchase, QObject* parent)
    : PaymentController(scope, std::move(snapshot), std::nullopt, std::move(purchase), parent) {}

PaymentController::PaymentController(AppScope& scope, SnapshotPtr snapshot, std::optional<Party> party,
                                     std::optional<Purchase> purchase, QObject* parent)
    : FormDialogFlow(parent),
      scope_(scope),
      party_(std::move(party)),
      purchase_(std::move(purchase)),
      operationKey_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  // Only the balance is taken from the opening snapshot; the snapshot itself is not kept.
  balance_ = balanceIn(snapshot);
}

std::int64_t PaymentController::balanceIn(const SnapshotPtr& snapshot) const {
  const LedgerView view(snapshot);
  if (purchase_) return view.supplierPurchaseBalance(purchase_->id, std::nullopt);
  return view.balance(*party_);
}

QString PaymentController::title() const {
  if (purchase_) return QStringLiteral("Record purchase payment");
  return QStringLiteral("Record ") + toName(party_->kind) + QStringLiteral(" payment");
}

QString PaymentController::heading() const { return purchase_ ? purchase_->invoice : party_->name; }

QString PaymentController::explanation() const {
  return purchase_ ? QStringLiteral("This payment applies to the purchase shown above.")
                   : QStringLiteral("Payments apply to the oldest outstanding invoices first.");
}

QString PaymentController::outstandingText() const { return QStringLiteral("Outstanding: ") + formatMoney(balance_); }

void PaymentController::setAmount(const QString& text) {
  if (!amountEditable() || amount_ == text) return;
  amount_ = text;
  // A shown message follows the amount; none appears while typing.
  if (!amountError_.isEmpty()) amountError_ = validationOf(amount_);
  emit changed();
}

// Only unreadable text gives nothing: a readable zero comes back as 0, so callers must check the
// range themselves.
std::optional<std::int64_t> PaymentController::amountMinor() const {
  try {
    return parseMoneyMinor(amount_, QStringLiteral("amount"), kMaxLedgerBalanceMinor);
  } catch (const MedicineValidationException&) {
    return std::nullopt;
  }
}

QString PaymentController::validationOf(const QString& text) const {
  std::optional<std::int64_t> minor;
  try {
    minor = parseMoneyMinor(text, QStringLiteral("amount"), kMaxLedgerBalanceMinor);
  } catch (const MedicineValidationException&) {
    return kInvalidPaymentText;
  }
  // With 5000 minor units owed, 0 gives the zero message and 5001 the excess message, while 1 to
  // 5000 pass. An empty result means valid.
  if (*minor < 1) return kZeroPaymentText;
  if (*minor > balance_) return kExcessPaymentText;
  return {};
}

QString PaymentController::remainingText() const {
  const std::optional<std::int64_t> minor = amountMinor();
  // With 5000 owed and 1200 typed, 3800 remains; paying all 5000 still shows a line, with zero
  // remaining.
  if (!minor || *minor <= 0 || *minor > balance_) return {};
  return QStringLiteral("Remaining after payment: ") + formatMoney(balance_ - *minor);
}

QString PaymentController::cancelLabel() const { return locked_ ? QStringLiteral("Close") : QStringLiteral("Cancel"); }

QString PaymentController::confirmLabel() const {
  if (saving_) return QStringLiteral("Saving…");
  return locked_ ? QStringLiteral("Check payment") : QStringLiteral("Confirm payment");
}

void PaymentController::save() {
  // Enter in the field can call this as well as the button, so a second call during a save must
  // not submit again.
  if (saving_ || closed_) return;
  amountError_ = validationOf(amount_);
  if (!amountError_.isEmpty()) {
    emit changed();
    return;
  }
  // Set before the signal, so that the form is disabled by the time the command is submitted.
  saving_ = true;
  error_.clear();
  emit changed();

  RecordPayment command;
  command.key = operationKey_;
  // Has a value here, because validationOf() has just parsed the same text and the amount cannot
  // be edited while saving.
  command.amountMinor = *amountMinor();
  if (purchase_) {
    // Names the purchase and leaves the party id unset, as there is no party to charge.
    command.invoiceId = purchase_->id;
    command.kind = PartyKind::supplier;
  } else {
    command.partyId = party_->id;
    command.kind = party_->kind;
  }

  // Bound to the dialog: a result that arrives after it closed is dropped.
  whenFinishedOn(this, scope_.ledgerCommands().submit(command), [this](QFuture<SnapshotPtr> done) {
    std::exception_ptr failure;
    try {
      // result() rethrows a failed command's exception, which leads to the catch below. On success
      // the returned snapshot supplies the balance, so the message already counts this payment.
      const SnapshotPtr recorded = done.result();
      saving_ = false;
      close(QStringLiteral("Payment recorded. %1: %2 outstanding.").arg(heading(), formatMoney(balanceIn(recorded))));
      return;
    } catch (...) {
      failure = std::current_exception();
    }
    // Never cleared again: later saves send the same amount under the same key.
    if (awaitsServer(failure)) locked_ = true;
    error_ = ledgerError(failure);
    // The balance fell since the dialog opened: show what is owed now.
    if (isOverpaymentRefusal(failure)) {
      // Returns with saving_ still true, so the form stays disabled until the new balance is in or
      // its read has failed.
      rereadBalance();
      return;
    }
    saving_ = false;
    emit changed();
  });
}

void PaymentController::rereadBalance() {
  DashboardSource& dashboard = scope_.dashboardProvider();
  dashboard.invalidate();
  whenFinishedOn(this, dashboard.future(), [this](QFuture<SnapshotPtr> latest) {
    // Without a fresh snapshot the refusal itself still tells the user.
    if (latest.resultCount() > 0) {
      balance_ = balanceIn(latest.result());
      // The typed amount is judged again: if the balance fell from 5000 to 3000, a typed 4000 now
      // gets the excess message.
      amountError_ = validationOf(amount_);
    }
    saving_ = false;
    emit changed();
  });
}

// A locked amount is recorded on this device already: nothing is lost.
void PaymentController::cancel() { cancel_.cancel(!locked_ && !amount_.isEmpty()); }

void PaymentController::close(std::optional<QString> recordedText) {
  // The flag and the text are set before the signals, because listeners to finished() read
  // recordedText().
  closed_ = true;
  recordedText_ = std::move(recordedText);
  emit changed();
  emit finished();
}

}  // namespace carvelo
