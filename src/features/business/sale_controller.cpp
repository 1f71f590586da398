/*
 * Runs one sale draft from typed texts to a confirmed sale and signals the screen when to redraw.
 * The setters store raw texts, the totals parse them again on each read, and confirm() freezes the
 * draft into a command that a retry sends again unchanged. runConfirm() sends it without blocking,
 * and the answer comes back through finishConfirmed() or fail(), which decide whether the draft is
 * replaced, unlocked or held for a retry. A running save or a prepared command locks the form.
 * Callbacks of dialogs and writes hold the controller by QPointer, since the screen can close
 * while they wait.
 */
#include "features/business/sale_controller.h"

#include "app/app_scope.h"
#include "app/async_value.h"
#include "app/location.h"
#include "app/refreshing_write.h"
#include "app/state_source.h"
#include "core/async/futures.h"
#include "core/formatting/counts.h"
#include "core/formatting/money.h"
#include "core/formatting/money_input.h"
#include "core/records/calendar.h"
#include "data/repositories.h"
#include "features/shared/failure_sentences.h"
#include "features/shared/snapshot_memo.h"
#include "features/shared/trade_failure.h"

#include <QPointer>

namespace carvelo {

namespace {

// Works from the command and not from the form, because the form may already hold another draft
// when the result is shown. Two items of 2000 with a discount of 500 give 2 * 2000 - 500 = 3500
// minor units.
std::int64_t netOf(const CreateSaleCommand& command) {
  std::int64_t gross = 0;
  for (const SaleItem& item : command.items) gross += item.quantity * item.unitPriceMinor;
  return gross - command.discountMinor;
}

QString sellableUnitsText(std::int64_t units) {
  return countText(units, QStringLiteral("sellable unit"), QStringLiteral("sellable units"));
}

}  // namespace

SaleController::SaleController(AppScope& scope, QObject* parent)
    : QObject(parent), scope_(scope), hostedDrafts_(scope.hostedConfirmations()) {
  // Both callbacks capture this, so the destructor has to unregister them. A prepared command
  // counts as blocking as well as a running save, because busy() covers both.
  MedicineDraftGuard& guard = scope_.medicineDraftGuardProvider();
  guard.registerChanges(this, [this] { return hasDraft(); });
  guard.registerBlocking(this, [this] { return busy(); });
  connect(&scope_.dashboardProvider(), &StateSource::changed, this, &SaleController::followQueuedSale);
}

SaleController::~SaleController() { scope_.medicineDraftGuardProvider().unregister(this); }

void SaleController::showSnapshot(const SnapshotPtr& snapshot) {
  // Compares the pointers, not the contents: the same snapshot handed over again costs nothing and
  // sends no signal.
  if (!snapshot || snapshot == snapshot_) return;
  snapshot_ = snapshot;
  // Built once for the snapshot: the sale screen opened again over it takes it.
  static SnapshotMemo<SaleCatalogue> kept;
  catalogue_ = kept.of(snapshot_, true, [&] { return SaleCatalogue(snapshot); });
  reserveIfNeeded();
  // The choices go first. The screen's models hold a plain pointer to the catalogue, and its
  // handlers of the other two signals look up rows through those models, so they need the new
  // catalogue by then.
  emit choicesChanged();
  emit cartChanged();
  emit changed();
}

// Looks up the queued sale in the stored confirmations after a dashboard load and drops the notice
// once its entry is confirmed or rejected. An entry in another state leaves the notice up until a
// later load.
void SaleController::followQueuedSale() {
  if (!queuedKey_ || !hostedDrafts_) return;
  // Once per completed load: one follows every sync that brought an answer,
  // even an answer that left the snapshot as it was.
  const AsyncValue<SnapshotPtr>& dashboard = scope_.dashboardProvider().current();
  if (!dashboard.hasData() || queuedSeenLoad_ == dashboard.generation) return;
  // Noted before the read starts, so further change signals of the same load do not start a second
  // read.
  queuedSeenLoad_ = dashboard.generation;
  const QString key = *queuedKey_;
  whenFinishedOn(this, hostedDrafts_->hostedConfirmations(), [this, key](QFuture<QList<HostedConfirmation>> read) {
    // While the list was being read, a new confirmation may have cleared or replaced the key; this
    // answer would then be about another sale.
    if (queuedKey_ != key) return;
    QList<HostedConfirmation> entries;
    try {
      entries = finishedResult(read);
    } catch (...) {
      // The next snapshot reads the list again.
      return;
    }
    for (const HostedConfirmation& entry : entries) {
      if (!isSentUnderKey(entry, key)) continue;
      if (entry.state == ConfirmationState::confirmed || entry.state == ConfirmationState::rejected) {
        queued_.clear();
        queuedKey_.reset();
        update();
      }
      return;
    }
  });
}

void SaleController::update() {
  reserveIfNeeded();
  emit changed();
}

// Takes a reference and key only when the draft has none, so calling it on each update is
// harmless. While a summary is shown no draft is being entered, and nothing is reserved until the
// summary is cleared.
void SaleController::reserveIfNeeded() {
  if (snapshot_ && summary_.isEmpty() && !ids_) ids_ = scope_.businessDraftIds().reserve(*snapshot_, "sale");
}

void SaleController::setCustomerText(const QString& text) {
  // The text is free only for a walk-in sale; with a chosen customer it stays that customer's
  // name.
  if (busy() || customerId_ || text == customerText_) return;
  customerText_ = text;
  update();
}

void SaleController::chooseCustomer(const std::optional<QString>& customerId) {
  if (busy()) return;
  const Party* party = customerId ? catalogue_->customer(*customerId) : nullptr;
  // An id the catalogue does not know changes nothing: the earlier choice and its text stay.
  if (customerId && !party) return;
  customerId_ = customerId;
  customerText_ = party ? party->name : kWalkInCustomer;
  emit choicesChanged();
  update();
}

void SaleController::setSearchText(const QString& text) {
  if (busy() || text == search_) return;
  search_ = text;
  // A chosen medicine that the new search no longer finds would be selected without being listed,
  // so the choice goes, and with it the rate that was filled in for it. The quantity stays.
  if (medicineId_) {
    const SaleMedicineChoice* chosen = catalogue_->medicine(*medicineId_);
    if (!chosen || !SaleCatalogue::matches(*chosen, search_)) {
      medicineId_.reset();
      rate_.clear();
    }
  }
  emit choicesChanged();
  update();
}

void SaleController::chooseMedicine(const QString& medicineId) {
  if (busy()) return;
  const SaleMedicineChoice* chosen = catalogue_->medicine(medicineId);
  if (!chosen) return;
  medicineId_ = medicineId;
  // Replaces whatever rate was typed before, so a rate meant for one medicine is not carried over
  // to the next.
  rate_ = businessMoneyInput(chosen->sellingPriceMinor);
  // A new entry: what a refused one said no longer stands.
  if (error_ == kSaleEntryError || error_ == kSaleStockError || error_ == kSaleDuplicateError) error_.clear();
  update();
}

void SaleController::setQuantityText(const QString& text) {
  if (busy() || text == quantity_) return;
  quantity_ = text;
  update();
}

void SaleController::setRateText(const QString& text) {
  if (busy() || text == rate_) return;
  rate_ = text;
  update();
}

void SaleController::setPaidText(const QString& text) {
  if (busy() || text == paid_) return;
  paid_ = text;
  update();
}

void SaleController::setDiscountText(const QString& text) {
  if (busy() || text == discount_) return;
  discount_ = text;
  update();
}

QString SaleController::availabilityText() const {
  if (!medicineId_) return {};
  return QStringLiteral("Available: %1 \u00b7 expired stock excluded.")
      .arg(sellableUnitsText(catalogue_->sellable(*medicineId_)));
}

QString SaleController::medicineName(const QString& medicineId) const {
  const SaleMedicineChoice* choice = catalogue_->medicine(medicineId);
  return choice ? choice->name : medicineId;
}

// Checks in a fixed order, and the first failure picks the message: incomplete entry, then stock,
// then duplicate. With 4 sellable units a quantity of 5 gives the stock error even if the medicine
// is already in the cart. The entry fields keep their contents after an item is added.
void SaleController::add() {
  const std::optional<std::int64_t> quantity = parseBusinessQuantity(quantity_);
  const std::optional<std::int64_t> rate = parseBusinessMoney(rate_);
  error_.clear();
  if (!medicineId_ || !quantity || !rate) {
    error_ = kSaleEntryError;
  } else if (*quantity > catalogue_->sellable(*medicineId_)) {
    error_ = kSaleStockError;
  } else if (std::any_of(cart_.begin(), cart_.end(),
                         [this](const SaleItem& item) { return item.medicineId == *medicineId_; })) {
    error_ = kSaleDuplicateError;
  } else {
    cart_.append({*medicineId_, *quantity, *rate});
    emit cartChanged();
  }
  update();
}

// Hands the line to the editor callback and writes the answer back later. The medicine of a line
// cannot change here, so an edit cannot bring the same medicine into the cart twice.
void SaleController::editLine(int index) {
  if (saving_ || prepared_ || index < 0 || index >= cart_.size() || !editLine_) return;
  const SaleItem line = cart_.at(index);
  const std::int64_t sellable = catalogue_->sellable(line.medicineId);
  CartLineRequest request{
      .quantity = line.quantity,
      .detail = QStringLiteral("%1 currently available; expired stock is excluded.").arg(sellableUnitsText(sellable)),
      .title = medicineName(line.medicineId),
      .unitPriceMinor = line.unitPriceMinor,
      .maxQuantity = sellable,
  };
  QPointer<SaleController> self(this);
  whenFinishedOnThisThread(editLine_(request), [self, index, line](QFuture<std::optional<CartAmounts>> done) {
    // A future that ended without a result, or with an empty one, leaves the line as it was. The
    // count is checked first, because result() needs a result to return.
    if (!self || done.resultCount() == 0 || !done.result()) return;
    if (index >= self->cart_.size() || self->cart_.at(index) != line || self->busy()) return;
    self->cart_[index] = {line.medicineId, done.result()->quantity, done.result()->unitPriceMinor};
    self->error_.clear();
    emit self->cartChanged();
    self->update();
  });
}

void SaleController::removeLine(int index) {
  if (busy() || index < 0 || index >= cart_.size()) return;
  cart_.removeAt(index);
  // The checkout step needs a non-empty cart, as setMobileStep() also demands, so removing the
  // last line leads back to the items.
  if (cart_.isEmpty()) step_ = 0;
  emit cartChanged();
  update();
}

void SaleController::registerCustomer() {
  if (busy() || !snapshot_ || !registerCustomer_) return;
  QPointer<SaleController> self(this);
  whenFinishedOnThisThread(registerCustomer_(snapshot_), [self](QFuture<std::optional<Party>> done) {
    if (!self || done.resultCount() == 0 || !done.result() || self->busy()) return;
    // Taken from the returned party without a catalogue lookup, since the catalogue may still rest
    // on a snapshot from before the registration.
    self->customerId_ = done.result()->id;
    self->customerText_ = done.result()->name;
    emit self->choicesChanged();
    self->update();
  });
}

std::int64_t SaleController::subtotal() const {
  std::int64_t sum = 0;
  for (const SaleItem& item : cart_) sum += item.quantity * item.unitPriceMinor;
  return sum;
}

// The percentage is typed with up to two decimals and parsed like money, which yields basis points
// directly: "12.50" becomes 1250, that is 12.5%. Text that does not parse, or lies above the
// limit, gives nothing.
std::optional<std::int64_t> SaleController::basisPoints() const {
  return parseBusinessMoney(discount_, kMaxDiscountBasisPoints);
}

// With a subtotal of 4000 minor units and 1250 basis points the discount is 500.
std::optional<std::int64_t> SaleController::discount() const {
  const std::optional<std::int64_t> points = basisPoints();
  if (!points) return std::nullopt;
  return percentageDiscountMinor(subtotal(), *points);
}

// An unreadable discount counts as zero here so that a total can still be shown while typing;
// confirm() refuses such a draft on its own check of discount().
std::int64_t SaleController::total() const { return subtotal() - discount().value_or(0); }

std::optional<std::int64_t> SaleController::paid() const { return parseBusinessMoney(paid_, kMaxPaidMinor); }

QString SaleController::outstandingText() const {
  const std::optional<std::int64_t> amount = paid();
  return QStringLiteral("Outstanding: ") +
         (amount ? formatMoney(total() - *amount) : QStringLiteral("Invalid payment"));
}

// The order of the tests matters. For a total of 3500, a payment of 4000 gives "Check amounts",
// 3500 "Paid", 1000 "Partial" and 0 "Credit". A total of 0 with nothing paid is "Paid", because
// equality is tested before zero.
QString SaleController::paymentStatus() const {
  const std::optional<std::int64_t> amount = paid();
  const std::int64_t sum = total();
  if (!amount || sum < 0 || sum < *amount) return QStringLiteral("Check amounts");
  if (*amount == sum) return QStringLiteral("Paid");
  if (*amount != 0) return QStringLiteral("Partial");
  return QStringLiteral("Credit");
}

QString SaleController::invoiceText() const {
  if (hosted()) return QStringLiteral("Invoice number: issued by the server on confirmation");
  return QStringLiteral("Invoice: ") + (ids_ ? ids_->reference : QString());
}

QString SaleController::postingDateText() const {
  return QStringLiteral("Posting date: ") + (snapshot_ ? recordDate(snapshot_->referenceDate()) : QString());
}

// Compares with the values resetDraft() sets, so a default changed in one place must change in the
// other. Texts are compared, not amounts: a payment of "0" differs from "0.00" and counts as a
// draft. The reserved ids and the mobile step do not count.
bool SaleController::hasDraft() const {
  return !cart_.isEmpty() || prepared_ || customerId_ || customerText_ != kWalkInCustomer || !search_.isEmpty() ||
         medicineId_ || quantity_ != QStringLiteral("1") || !rate_.isEmpty() || paid_ != QStringLiteral("0.00") ||
         discount_ != QStringLiteral("0.00");
}

QString SaleController::confirmLabel() const {
  if (saving_) return QStringLiteral("Confirming\u2026");
  if (prepared_ && preparedForDraft_) return QStringLiteral("Retry Save Draft");
  if (prepared_) return QStringLiteral("Retry confirmation");
  return QStringLiteral("Confirm sale");
}

QString SaleController::title() const {
  return summary_.isEmpty() ? QStringLiteral("New Sale") : QStringLiteral("Sale confirmed");
}

void SaleController::setMobileStep(int step) {
  if (step == step_ || (step == 1 && cart_.isEmpty())) return;
  step_ = step;
  update();
}

// Requires a snapshot, reserved ids and readable amounts, since it dereferences them unchecked;
// confirm() tests these before calling it. Shop and customer details are copied into the command,
// so a retry sends them as they were when it was prepared.
CreateSaleCommand SaleController::buildCommand() const {
  const StringMap& settings = snapshot_->ledger().settings();
  StringMap details;
  details.insert(QStringLiteral("clinic"),
                 settings.valueOr(QStringLiteral("clinic"), scope_.environmentProvider().defaultBusinessName()));
  for (const char* key : {"address", "pan", "insurance", "invoiceFooter", "invoiceLogo"}) {
    if (const std::optional<QString> value = settings.value(QString::fromLatin1(key))) {
      details.insert(QString::fromLatin1(key), *value);
    }
  }
  // A walk-in sale gets empty address and phone entries, so both keys are present in either case.
  const Party* party = customerId_ ? catalogue_->customer(*customerId_) : nullptr;
  details.insert(QStringLiteral("customerAddress"), party ? party->address : QString());
  details.insert(QStringLiteral("customerPhone"), party ? party->phone : QString());

  CreateSaleCommand command;
  command.idempotencyKey = ids_->key;
  command.invoice = ids_->reference;
  command.customer = customerText_.trimmed();
  command.customerId = customerId_;
  command.items = cart_;
  command.paidMinor = *paid();
  command.discountMinor = *discount();
  command.discountBasisPoints = *basisPoints();
  command.invoiceDetails = details;
  return command;
}

// The first call checks the draft and freezes it in prepared_. A later call after a failure skips
// the checks and sends the same command with the same idempotency key.
void SaleController::confirm(bool saveDraft) {
  if (saving_) return;
  if (!prepared_) {
    const std::optional<std::int64_t> amount = paid();
    const std::optional<std::int64_t> off = discount();
    if (!off || *off > subtotal() || cart_.isEmpty() || customerText_.trimmed().isEmpty() || !amount ||
        *amount > total() || !snapshot_ || !ids_) {
      error_ = kSaleDraftError;
      update();
      return;
    }
  } else {
    // A retry repeats what was started; a save never turns into a sale.
    saveDraft = saveDraft || preparedForDraft_;
  }
  saving_ = true;
  error_.clear();
  queued_.clear();
  queuedKey_.reset();
  summary_.clear();
  update();

  // Fetched before the command is prepared: if this throws on a first attempt, prepared_ is still
  // empty and the form can be edited again.
  BusinessRepository* repository = nullptr;
  try {
    repository = &scope_.businessRepository();
  } catch (...) {
    fail(std::current_exception());
    return;
  }
  if (!prepared_) {
    prepared_ = buildCommand();
    preparedForDraft_ = saveDraft;
  }
  runConfirm(*repository, *prepared_, saveDraft);
}

// Sends the command along one of three paths: confirm directly when there are no hosted drafts,
// only save the draft, or save it and then confirm. The lambdas copy the command, because the
// parameter refers to prepared_, which is reset before they are done with it.
void SaleController::runConfirm(BusinessRepository& repository, const CreateSaleCommand& command, bool saveDraft) {
  // Bound to the scope: the refresh reaches every watcher even when the screen has closed.
  QPointer<SaleController> self(this);
  AppScope* scope = &scope_;
  auto confirmSale = [self, scope, &repository, command] {
    refreshingWrite(
        *scope, scope, [&repository, command] { return repository.confirmSale(command); },
        [self, command](const WriteOutcome& outcome) {
          if (!self) return;
          if (outcome.failure) {
            self->fail(outcome.failure);
          } else {
            self->finishConfirmed(command, outcome.snapshot);
          }
        });
  };
  if (!hostedDrafts_) {
    confirmSale();
    return;
  }
  HostedConfirmations* hosted = hostedDrafts_;
  if (saveDraft) {
    refreshingWrite(
        *scope, scope, [hosted, command] { return hosted->saveSaleDraft(command); },
        [self](const WriteOutcome& outcome) {
          if (!self) return;
          if (outcome.failure) {
            self->fail(outcome.failure);
            return;
          }
          self->saving_ = false;
          self->startNewDraft();
          if (self->showMessage_) self->showMessage_(kDraftSavedText);
          self->update();
        },
        WriteRefresh::dashboardAfterSuccess);
    return;
  }
  // The draft is kept on this device first; only a saved draft is confirmed.
  whenFinishedOnThisThread(hosted->saveSaleDraft(command), [self, confirmSale](QFuture<SnapshotPtr> saved) {
    // If the controller is gone by now, the confirmation is not started; the draft stays where it
    // was saved.
    if (!self) return;
    try {
      // Rethrows an exception stored in the future, so a failed save ends in fail() and not in a
      // confirmation.
      saved.waitForFinished();
    } catch (...) {
      self->fail(std::current_exception());
      return;
    }
    confirmSale();
  });
}

// Builds the summary from the sent command, then empties the form. When the snapshot is null or
// lacks the invoice, the command's own reference is shown and there is no sale id to open.
void SaleController::finishConfirmed(const CreateSaleCommand& command, const SnapshotPtr& after) {
  const Sale* found = nullptr;
  if (after) {
    // Invoices are unique, and the new sale is near the end.
    const auto& sales = after->sales();
    for (qsizetype i = sales.size() - 1; i >= 0 && !found; --i) {
      if (sales.at(i).invoice == command.invoice) found = &sales.at(i);
    }
  }
  const std::int64_t net = netOf(command);
  // Set before startNewDraft() and update(), because a non-empty summary keeps reserveIfNeeded()
  // from taking ids while the result is on show.
  summary_ = (found ? found->displayInvoice() : command.invoice) + QStringLiteral(" confirmed \u2022 ") +
             command.customer + QLatin1Char('\n') + QStringLiteral("Revenue ") + formatMoney(net) +
             QStringLiteral(" \u2022 Cash received ") + formatMoney(command.paidMinor) +
             QStringLiteral(" \u2022 Outstanding ") + formatMoney(net - command.paidMinor) + QLatin1Char('\n') +
             QStringLiteral("Stock allocated FEFO. Open the confirmed invoice for preview, PDF export or printing.");
  confirmedSaleId_ = found ? std::optional<QString>(found->id) : std::nullopt;
  saving_ = false;
  startNewDraft();
  update();
}

// Sorts a failure by what may happen to the draft. Validation unlocks it for editing under the
// same ids. A pending or rejected answer from the server ends it and starts a new one. Other
// failures keep prepared_, so the form stays locked and confirm() repeats the command.
void SaleController::fail(const std::exception_ptr& error) {
  const TradeFailure kind = tradeFailureOf(error);
  if (kind == TradeFailure::serverPending) {
    queued_ = kQueuedConfirmationNotice;
    // The key must be read here, since startNewDraft() below resets prepared_. Clearing the seen
    // load lets the next completed load be checked for the answer.
    queuedKey_ = prepared_ ? std::optional<QString>(prepared_->idempotencyKey) : std::nullopt;
    queuedSeenLoad_.reset();
    error_.clear();
  } else {
    queued_.clear();
    queuedKey_.reset();
    error_ = businessError(error);
  }
  endedRefusal_ = kind == TradeFailure::serverRejected ? error_ : QString();
  saving_ = false;
  if (kind == TradeFailure::validation) {
    prepared_.reset();
    preparedForDraft_ = false;
  } else if (kind == TradeFailure::serverPending || kind == TradeFailure::serverRejected) {
    // The workspace keeps the transaction: this draft is done.
    startNewDraft();
    scope_.dashboardProvider().invalidate();
  }
  update();
}

// Emits nothing and leaves messages, summary and saving_ alone; callers send the signals and
// decide which messages go.
void SaleController::resetDraft() {
  cart_.clear();
  ids_.reset();
  prepared_.reset();
  preparedForDraft_ = false;
  medicineId_.reset();
  customerId_.reset();
  search_.clear();
  customerText_ = kWalkInCustomer;
  paid_ = QStringLiteral("0.00");
  discount_ = QStringLiteral("0.00");
  quantity_ = QStringLiteral("1");
  rate_.clear();
  step_ = 0;
}

void SaleController::startNewDraft() {
  resetDraft();
  // The form shows the new draft whole: no row, choice or total of the one that ended.
  emit choicesChanged();
  emit cartChanged();
}

void SaleController::clear() {
  // Only a running save prevents this. A prepared command does not, so a draft whose confirmation
  // failed can still be given up.
  if (saving_ || !confirmDiscard_) return;
  QPointer<SaleController> self(this);
  whenFinishedOnThisThread(confirmDiscard_(), [self](QFuture<bool> answer) {
    // Asked again because a save may have started while the question was open.
    if (!self || !answeredYes(answer) || self->saving_) return;
    self->error_.clear();
    self->summary_.clear();
    self->startNewDraft();
    self->update();
  });
}

void SaleController::openDraft(const CreateSaleCommand& draft) {
  if (saving_) return;
  if (!hasDraft() || !confirmDiscard_) {
    showDraft(draft);
    return;
  }
  QPointer<SaleController> self(this);
  whenFinishedOnThisThread(confirmDiscard_(), [self, draft](QFuture<bool> answer) {
    if (self && answeredYes(answer) && !self->saving_) self->showDraft(draft);
  });
}

void SaleController::showDraft(const CreateSaleCommand& draft) {
  resetDraft();
  // Set before showStartedDraft() updates, or reserveIfNeeded() would find no ids and take a new
  // pair.
  ids_ = DraftIds{draft.invoice, draft.idempotencyKey};
  customerId_ = draft.customerId;
  customerText_ = draft.customer;
  cart_ = draft.items;
  paid_ = businessMoneyInput(draft.paidMinor);
  // The reverse of basisPoints(): 1250 is written back as "12.50". A draft without a percentage
  // shows zero.
  discount_ = businessMoneyInput(draft.discountBasisPoints.value_or(0));
  showStartedDraft();
}

void SaleController::newSale() {
  if (saving_) return;
  resetDraft();
  showStartedDraft();
}

void SaleController::noteSaleConfirmed() {
  // Clears the message only if it is still that refusal; an error shown since then for the current
  // draft differs and stays.
  if (error_.isEmpty() || error_ != endedRefusal_) return;
  error_.clear();
  endedRefusal_.clear();
  update();
}

// Clearing the summary before update() is what lets the new draft reserve its ids. The queued
// notice is left standing, since it concerns a sale that already left the form.
void SaleController::showStartedDraft() {
  // Nothing confirmed or refused before stands over a draft just started.
  summary_.clear();
  confirmedSaleId_.reset();
  error_.clear();
  emit choicesChanged();
  emit cartChanged();
  update();
}

QString SaleController::invoicePath(const QString& saleId) {
  return QStringLiteral("/invoices?") +
         buildQuery({{QStringLiteral("saleId"), saleId}, {QStringLiteral("returnTo"), QStringLiteral("/sales")}});
}

void SaleController::go(const QString& location) { scope_.routerProvider().go(location); }

}  // namespace carvelo
