/*
 * Carries one purchase draft from typed entry to a confirmed receipt. Setters fill the entry
 * fields, addLine checks them and makes a cart line, and confirm freezes cart, payment and draft
 * ids into one command. When that command fails, it is either held for an identical retry or
 * dropped so the draft can be corrected. A running save or a held command locks entry and cart,
 * which isBusy reports. Dialog answers arrive later, so their handlers test the state again before
 * touching the draft.
 */
#include "features/business/purchase_controller.h"

#include "app/app_scope.h"
#include "app/business_draft_ids.h"
#include "app/location.h"
#include "app/refreshing_write.h"
#include "core/async/futures.h"
#include "core/formatting/counts.h"
#include "core/formatting/money.h"
#include "core/formatting/money_input.h"
#include "core/records/calendar.h"
#include "core/support/errors.h"
#include "core/support/wide_int.h"
#include "features/shared/failure_sentences.h"
#include "features/shared/snapshot_memo.h"
#include "features/shared/trade_failure.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>

namespace carvelo {

namespace {

// "YYYY-MM-DD" naming a real day (blanks around it allowed), as midnight UTC.
std::optional<DateTime> calendarDayOf(const QString& text) {
  // The anchored pattern must match the whole trimmed text and needs the leading zeros:
  // "2025-01-05" passes, "2025-1-5" and "2025-01-05x" do not.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})")));
  const QRegularExpressionMatch match = pattern.match(text.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
  // The pattern checks digits only, so "2025-02-30" gets this far and is turned down here.
  if (!date.isValid()) return std::nullopt;
  return DateTime::utc(date.year(), date.month(), date.day());
}

// Quantity times rate over the lines, held at the 64-bit limit rather than
// wrapping (no real cart comes near it).
std::int64_t totalOf(const QList<PurchaseItem>& items) {
  // Each quantity is widened before the multiplication, so a product beyond 64 bits is not cut
  // off; only the final sum is limited. Two lines of 3 at 1250 and 2 at 400 give 4550 minor units.
  Int128 sum = 0;
  for (const PurchaseItem& item : items) sum += Int128(item.quantity) * item.unitPriceMinor;
  return saturateToInt64(sum);
}

// A dialog that failed, or finished without a result, reads the same as one answered with nothing.
// Callers then have a single case in which they leave the draft alone.
template <typename T>
std::optional<T> answerOf(const QFuture<std::optional<T>>& future) {
  try {
    return future.resultCount() > 0 ? future.result() : std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

// Supplier names are gathered in cart order and compared by name, so two ids with the same name
// appear once. Lines without a supplier, or with one the catalogue does not know, are skipped.
// Lines from A, B, A and C give "Purchase from A, B and C".
QString purchaseName(const CreatePurchaseCommand& command, const PurchaseCatalogue* catalogue) {
  if (!isProvisionalReference(command.invoice)) return command.invoice;
  QStringList suppliers;
  for (const PurchaseItem& line : command.items) {
    const std::optional<QString> name =
        line.supplierId && catalogue ? catalogue->supplierName(*line.supplierId) : std::nullopt;
    if (name && !suppliers.contains(*name)) suppliers.append(*name);
  }
  // takeLast needs a list with at least one entry, so the case without names has to return first.
  if (suppliers.isEmpty()) return QStringLiteral("Purchase with no supplier");
  const QString last = suppliers.takeLast();
  return QStringLiteral("Purchase from ") +
         (suppliers.isEmpty() ? last : suppliers.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last);
}

PurchaseController::PurchaseController(AppScope& scope, QObject* parent)
    : QObject(parent), scope_(scope), guard_(&scope.medicineDraftGuardProvider()) {
  // The guard gets two separate answers: whether there is anything to lose, and whether leaving
  // must be held back altogether. A half-typed entry is a draft but does not block.
  guard_->registerChanges(this, [this] { return hasDraft(); });
  guard_->registerBlocking(this, [this] { return blocksLeaving(); });
}

// The registered callbacks capture this object, so they must be gone before it is. The QPointer
// reads null if the guard was destroyed first.
PurchaseController::~PurchaseController() {
  if (guard_) guard_->unregister(this);
}

// Snapshots are compared by pointer, so showing the same one again emits nothing. Choices and cart
// lines are left alone even when the new snapshot no longer lists their records.
void PurchaseController::showSnapshot(const SnapshotPtr& snapshot) {
  if (!snapshot || snapshot == snapshot_) return;
  snapshot_ = snapshot;
  // Built once for the snapshot: the purchase screen opened again over it takes it.
  static SnapshotMemo<PurchaseCatalogue> kept;
  // The builder reads snapshot_, which is why that member is replaced before this call.
  catalogue_ = kept.of(snapshot_, true, [this] { return PurchaseCatalogue(*snapshot_); });
  // The rows show names from the new snapshot.
  cartUpdate();
}

// The ids are reserved before the signal, so listeners that read referenceText already find them.
void PurchaseController::update() {
  reserveDraftIds();
  emit changed();
}

void PurchaseController::cartUpdate() {
  emit cartChanged();
  update();
}

// One reservation serves the whole draft: later calls return at once until something resets ids_.
// While a confirmation is shown no ids are taken, since the next draft has not begun.
void PurchaseController::reserveDraftIds() {
  if (ids_ || !snapshot_ || showsConfirmation()) return;
  ids_ = scope_.businessDraftIds().reserve(*snapshot_, QStringLiteral("purchase"));
}

// An unlisted choice is hidden, not cleared. A supplier registered a moment ago therefore shows up
// by itself once a snapshot with it arrives, and addLine uses the stored id meanwhile.
std::optional<QString> PurchaseController::shownSupplierId() const {
  if (!supplierId_ || !catalogue_ || !catalogue_->hasSupplier(*supplierId_)) return std::nullopt;
  return supplierId_;
}

std::optional<QString> PurchaseController::shownMedicineId() const {
  if (!medicineId_ || !catalogue_ || !catalogue_->hasMedicine(*medicineId_)) return std::nullopt;
  return medicineId_;
}

// The result is a reference, so the empty list has to be static to outlive the call.
const QList<MedicineBatch>& PurchaseController::batchChoices() const {
  static const QList<MedicineBatch> none;
  return catalogue_ ? catalogue_->batchesOf(medicineId_) : none;
}

void PurchaseController::chooseSupplier(const std::optional<QString>& id) {
  if (!newBatchEnabled() || supplierId_ == id) return;
  supplierId_ = id;
  update();
}

// An existing batch brings its own supplier, so registering is closed while one is chosen. The
// handler tests this again, because a batch may have been chosen or a confirmation started while
// the dialog was open.
void PurchaseController::registerSupplier() {
  if (!newBatchEnabled() || !registerSupplier_ || !snapshot_) return;
  whenFinishedOn(this, registerSupplier_(snapshot_), [this](const QFuture<std::optional<Party>>& done) {
    const std::optional<Party> party = answerOf(done);
    // The reloaded snapshot lists the new supplier later; it is chosen now.
    if (!party || !newBatchEnabled()) return;
    supplierId_ = party->id;
    update();
  });
}

// A batch belongs to its medicine, so a new choice of medicine drops the batch and its fields. The
// supplier and the quantity stay.
void PurchaseController::chooseMedicine(const std::optional<QString>& id) {
  if (!entryEnabled()) return;
  medicineId_ = id;
  startNewBatch();
  update();
}

// Only the lock is tested here, not newBatchEnabled, since the user must be able to go from one
// existing batch to another or back to a new one. No id, or an id not found under the chosen
// medicine, means a new batch.
void PurchaseController::chooseBatch(const std::optional<QString>& id) {
  if (!entryEnabled()) return;
  const MedicineBatch* batch = id && catalogue_ ? catalogue_->batch(medicineId_, *id) : nullptr;
  if (!batch) {
    startNewBatch();
    update();
    return;
  }
  batchId_ = batch->id;
  supplierId_ = batch->supplierId;
  batchNumber_ = batch->batchNumber;
  manufactured_ = recordDate(batch->manufacturedAt);
  expiry_ = recordDate(batch->expiresAt);
  rate_.showStoredCost(batch->purchasePrice, batch->purchaseRateMinor);
  update();
}

// Emits nothing, so callers follow it with update. The supplier is not touched: after leaving an
// existing batch, that batch's supplier remains chosen.
void PurchaseController::startNewBatch() {
  batchId_.reset();
  batchNumber_.clear();
  manufactured_.clear();
  expiry_.clear();
  rate_.clear();
}

// An unchanged text returns before the signal, so a view that writes the shown text back on
// changed does not start a loop.
void PurchaseController::setText(QString& field, const QString& text, bool editable) {
  if (!editable || field == text) return;
  field = text;
  update();
}

void PurchaseController::setBatchNumber(const QString& text) { setText(batchNumber_, text, newBatchEnabled()); }

void PurchaseController::setManufacturedText(const QString& text) { setText(manufactured_, text, newBatchEnabled()); }

void PurchaseController::setExpiryText(const QString& text) { setText(expiry_, text, newBatchEnabled()); }

void PurchaseController::setQuantityText(const QString& text) { setText(quantity_, text, entryEnabled()); }

void PurchaseController::setRateText(const QString& text) {
  if (!newBatchEnabled() || rate_.text() == text) return;
  rate_.type(text);
  update();
}

void PurchaseController::setRateCurrency(MedicineCurrency currency) {
  if (!newBatchEnabled() || rate_.currency() == currency) return;
  rate_.switchTo(currency);
  update();
}

void PurchaseController::reverseConversion() {
  setRateCurrency(rate_.currency() == MedicineCurrency::npr ? MedicineCurrency::inr : MedicineCurrency::npr);
}

// Everything is parsed before the cart is touched, so a refused entry leaves it as it was. The
// line holds the rate in NPR for the totals and keeps the price as entered beside it: INR 100
// becomes a unit price of NPR 160 with the INR price in originalPrice.
void PurchaseController::addLine() {
  if (!entryEnabled()) return;
  error_.clear();
  const std::optional<std::int64_t> quantity = parseBusinessQuantity(quantity_);
  const std::optional<MedicinePrice> entered = rate_.enteredRate();
  // -1: no rate that reads in NPR.
  const std::int64_t unitPrice = entered ? convertedMinor(*entered, MedicineCurrency::npr).value_or(-1) : -1;
  const std::optional<DateTime> manufactured = calendarDayOf(manufactured_);
  const std::optional<DateTime> expires = calendarDayOf(expiry_);
  const QString number = batchNumber_.trimmed();
  if (!medicineId_ || number.isEmpty() || !quantity || unitPrice < 0 || unitPrice > kDefaultMaxMoneyMinor ||
      !manufactured || !expires) {
    error_ = kPurchaseLineError;
    update();
    return;
  }
  // A batch may appear once per medicine, whatever its letter case: "ab-1" clashes with "AB-1" of
  // the same medicine, but not with that of another. The line itself keeps the number as typed,
  // without outer blanks.
  const QString key = number.toLower();
  for (const PurchaseItem& line : cart_) {
    if (line.medicineId == *medicineId_ && line.batchNumber.toLower() == key) {
      error_ = kPurchaseBatchInCartError;
      update();
      return;
    }
  }
  cart_.append(PurchaseItem{.medicineId = *medicineId_,
                            .batchId = batchId_,
                            .batchNumber = number,
                            .manufacturedAt = *manufactured,
                            .expiresAt = *expires,
                            .supplierId = supplierId_,
                            .quantity = *quantity,
                            .unitPriceMinor = unitPrice,
                            .originalPrice = entered});
  cartUpdate();
}

// Names are looked up on each call because cart lines hold only ids, so a new snapshot changes the
// rows without changing the cart. The amount goes through totalOf to get the same 64-bit limit as
// the total.
QList<PurchaseCartRow> PurchaseController::cartRows() const {
  QList<PurchaseCartRow> rows;
  for (const PurchaseItem& line : cart_) {
    const QString medicine = catalogue_ ? catalogue_->medicineName(line.medicineId) : line.medicineId;
    const std::optional<QString> supplier =
        line.supplierId && catalogue_ ? catalogue_->supplierName(*line.supplierId) : std::nullopt;
    rows.append({.item = medicine + QStringLiteral(" / ") + line.batchNumber,
                 .supplier = supplier.value_or(QStringLiteral("No supplier")),
                 .quantity = QString::number(line.quantity),
                 .rate = formatMoney(line.unitPriceMinor),
                 .amount = formatMoney(totalOf({line})),
                 .batchNumber = line.batchNumber});
  }
  return rows;
}

// The rate is offered for editing only on a line for a new batch; for an existing batch just the
// quantity can change.
void PurchaseController::editLine(qsizetype index) {
  if (isBusy() || index < 0 || index >= cart_.size() || !editLine_) return;
  const PurchaseItem& line = cart_.at(index);
  const QString medicine = catalogue_ ? catalogue_->medicineName(line.medicineId) : line.medicineId;
  const CartLineRequest request{.quantity = line.quantity,
                                .detail = kPurchaseLineDetail,
                                .title = medicine + QStringLiteral(" · ") + line.batchNumber,
                                .unitPriceMinor = line.unitPriceMinor,
                                .rateEditable = !line.batchId.has_value()};
  // The cart can shrink or be locked while the dialog is open, so both the lock and the index are
  // tested again before the line is reached.
  whenFinishedOn(this, editLine_(request), [this, index](const QFuture<std::optional<CartAmounts>>& done) {
    const std::optional<CartAmounts> amounts = answerOf(done);
    if (!amounts || isBusy() || index >= cart_.size()) return;
    PurchaseItem& line = cart_[index];
    line.quantity = amounts->quantity;
    // A new rate is typed in NPR; an unchanged one keeps the price as entered.
    if (amounts->unitPriceMinor != line.unitPriceMinor) {
      // Both prices change together; otherwise the line would carry a new NPR rate beside the old
      // entered price.
      line.unitPriceMinor = amounts->unitPriceMinor;
      line.originalPrice =
          MedicinePrice{.originalMinor = amounts->unitPriceMinor, .currency = MedicineCurrency::npr, .rateVersion = 1};
    }
    error_.clear();
    cartUpdate();
  });
}

void PurchaseController::removeLine(qsizetype index) {
  if (isBusy() || index < 0 || index >= cart_.size()) return;
  cart_.removeAt(index);
  cartUpdate();
}

std::int64_t PurchaseController::totalMinor() const { return totalOf(cart_); }

void PurchaseController::setPaidText(const QString& text) { setText(paid_, text, entryEnabled()); }

std::optional<std::int64_t> PurchaseController::paidMinor() const { return parseBusinessMoney(paid_, kMaxPaidMinor); }

QString PurchaseController::referenceText() const {
  const QString reference = ids_ ? ids_->reference : QString();
  if (isProvisionalReference(reference)) {
    return QStringLiteral("Purchase reference: assigned on confirmation");
  }
  return QStringLiteral("Invoice: ") + reference;
}

QString PurchaseController::postingDateText() const {
  return QStringLiteral("Posting date: ") + (snapshot_ ? recordDate(snapshot_->referenceDate()) : QString());
}

QString PurchaseController::receiptLinesText() const {
  return QStringLiteral("Receipt lines: ") + QString::number(cart_.size());
}

QString PurchaseController::totalText() const { return QStringLiteral("Total: ") + formatMoney(totalMinor()); }

// Follows the payment as it is typed, so the figure can go below zero when more is entered than
// the total; confirm refuses such a payment. A total of 1000 with 400 paid leaves 600.
QString PurchaseController::outstandingText() const {
  const std::optional<std::int64_t> paid = paidMinor();
  return QStringLiteral("Supplier outstanding: ") +
         (paid ? formatMoney(saturateToInt64(Int128(totalMinor()) - *paid)) : QStringLiteral("Check payment amount"));
}

bool PurchaseController::hasDraft() const {
  // Kept on this device while it waits for the service: leaving loses nothing.
  if (awaitingServer_) return false;
  // The quantity and payment defaults count as untouched. They must stay equal to the values in
  // resetDraft and in the member initialisers, or an empty screen would report a draft.
  return !cart_.isEmpty() || prepared_ || supplierId_ || medicineId_ || batchId_ || !batchNumber_.isEmpty() ||
         !manufactured_.isEmpty() || !expiry_.isEmpty() || !rate_.text().isEmpty() ||
         quantity_ != QStringLiteral("1") || paid_ != QStringLiteral("0.00");
}

QString PurchaseController::confirmLabel() const {
  if (saving_) return QStringLiteral("Confirming…");
  return prepared_ ? QStringLiteral("Retry confirmation") : QStringLiteral("Confirm Purchase");
}

void PurchaseController::confirm() {
  if (!canConfirm() || !snapshot_) return;
  // A held command already carries a checked payment, so a retry skips this test and goes out
  // unchanged.
  if (!prepared_) {
    const std::optional<std::int64_t> paid = paidMinor();
    if (!paid || *paid > totalMinor()) {
      error_ = kPurchasePaymentError;
      update();
      return;
    }
  }
  // Set before anything is sent: from here the setters and cart edits are ignored, so cart and
  // payment cannot change between the check above and the building of the command below.
  saving_ = true;
  awaitingServer_ = false;
  error_.clear();
  queued_.clear();
  summary_.clear();
  update();

  // Bound to the scope: the refresh step runs even after the screen closed.
  auto sent = std::make_shared<CreatePurchaseCommand>();
  refreshingWrite(
      scope_, &scope_,
      [this, sent] {
        // A repository that cannot confirm refuses before any command exists,
        // so the draft stays editable.
        BusinessRepository& repository = scope_.businessRepository();
        if (!prepared_) {
          reserveDraftIds();
          prepared_ = CreatePurchaseCommand{
              .idempotencyKey = ids_->key, .invoice = ids_->reference, .items = cart_, .paidMinor = *paidMinor()};
        }
        *sent = *prepared_;
        return repository.confirmPurchase(*sent);
      },
      [self = QPointer<PurchaseController>(this), sent](const WriteOutcome& outcome) {
        // The write outlives the screen, so its outcome may find no controller left to tell.
        if (!self) return;
        if (outcome.failure) {
          self->failed(outcome.failure);
        } else {
          self->confirmed(*sent);
        }
      });
}

// Works from the command that was sent, not from the cart, and must read everything before
// resetDraft empties the draft.
void PurchaseController::confirmed(const CreatePurchaseCommand& command) {
  const std::int64_t total = totalOf(command.items);
  confirmedReference_ = command.invoice;
  summary_ = QStringLiteral("%1 confirmed • %2 • %3\n")
                 .arg(purchaseName(command, catalogue_.get()),
                      countText(command.items.size(), QStringLiteral("receipt line"), QStringLiteral("receipt lines")),
                      formatMoney(total)) +
             QStringLiteral("Inventory and supplier payable updated atomically. Cash paid %1; outstanding %2.")
                 .arg(formatMoney(command.paidMinor), formatMoney(total - command.paidMinor));
  saving_ = false;
  // The summary is already set at this point, so the update that follows reserves no ids for a
  // draft nobody has started.
  resetDraft();
  cartUpdate();
}

// What matters in each case is whether prepared_ survives. While it does, the draft stays locked
// and confirm resends the same command; once it is dropped, the entries can be edited again and
// the next confirm builds a new one.
void PurchaseController::failed(const std::exception_ptr& failure) {
  saving_ = false;
  bool reload = false;
  switch (tradeFailureOf(failure)) {
    case TradeFailure::serverPending:
      // Stored on this device under its key: the draft stays locked for the
      // same command or a discard, and leaving stays free.
      queued_ = kQueuedConfirmationNotice;
      awaitingServer_ = true;
      break;
    case TradeFailure::serverRejected:
      // The server holds that key as refused: the next attempt needs new ids.
      error_ = businessError(failure);
      prepared_.reset();
      ids_.reset();
      reload = true;
      break;
    case TradeFailure::validation:
      // Corrected entries are checked again under the same reference and key.
      error_ = businessError(failure);
      prepared_.reset();
      break;
    case TradeFailure::other:
      // Not known to have happened: only the identical command may follow.
      error_ = businessError(failure);
      break;
  }
  if (reload) scope_.dashboardProvider().invalidate();
  // After a rejection this also reserves the new ids, because ids_ was emptied above.
  update();
}

// Restores the entry, payment, cart and step, but leaves the messages and the signal to the
// caller, as each caller keeps different messages.
void PurchaseController::resetDraft() {
  cart_.clear();
  ids_.reset();
  prepared_.reset();
  awaitingServer_ = false;
  supplierId_.reset();
  medicineId_.reset();
  startNewBatch();
  quantity_ = QStringLiteral("1");
  paid_ = QStringLiteral("0.00");
  step_ = 0;
}

// Stays open while a command is held for a retry, since discarding is the way out of that lock.
// asking_ keeps a second question from opening over the first.
void PurchaseController::clear() {
  if (saving_ || asking_ || !confirmDiscard_) return;
  asking_ = true;
  whenFinishedOn(this, confirmDiscard_(), [this](const QFuture<bool>& answer) {
    // Released before the answer is looked at, so a "no" does not prevent asking again later.
    asking_ = false;
    if (!answeredYes(answer) || saving_) return;
    resetDraft();
    error_.clear();
    summary_.clear();
    cartUpdate();
  });
}

// Clears without asking. The summary must be empty before cartUpdate, or no ids would be reserved
// for the new draft.
void PurchaseController::newPurchase() {
  if (saving_) return;
  resetDraft();
  summary_.clear();
  confirmedReference_.clear();
  error_.clear();
  cartUpdate();
}

void PurchaseController::setStep(int step) {
  if (step == step_ || step < 0 || step > 1 || (step == 1 && !canReview())) return;
  step_ = step;
  update();
}

// Uses the reference saved by confirmed, because the draft's own ids are gone by the time the
// confirmation is shown.
QString PurchaseController::confirmedPurchaseLocation() const {
  return QStringLiteral("/reports?") + buildQuery({{QStringLiteral("view"), QStringLiteral("purchases")},
                                                   {QStringLiteral("reference"), confirmedReference_}});
}

}  // namespace carvelo
