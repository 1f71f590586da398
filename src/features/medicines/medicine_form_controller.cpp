/*
 * Keeps one form draft and takes it from typing to a saved record. Edits pass through changedStep,
 * which compares the draft with its baseline, drops that field's message and emits changed;
 * textsChanged is added when the controller itself rewrites texts. save checks the draft, prepares
 * an operation and runs it asynchronously, ending in finishSaved or failSave. The flags saving_,
 * asking_ and confirmation_ keep these paths from overlapping, and the draft guard reads dirty_
 * and saving_ when the user wants to leave.
 */
#include "features/medicines/medicine_form_controller.h"

#include "app/app_scope.h"
#include "app/medicine_command_runner.h"
#include "app/medicine_paths.h"
#include "core/async/futures.h"
#include "core/formatting/money_input.h"
#include "core/records/calendar.h"
#include "core/records/server_confirmation_exception.h"
#include "core/support/errors.h"
#include "core/support/medicine_text.h"
#include "core/support/validation_exceptions.h"
#include "features/shared/failure_sentences.h"

#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace carvelo {

namespace {

using namespace medicine_field;

QString moneyText(std::int64_t minor) { return businessMoneyInput(minor); }

}  // namespace

// mode_ and referenceDay_ are computed from members, as the arguments have been moved from by
// then. medicine_ and snapshot_ must therefore be declared before them in the class.
MedicineFormController::MedicineFormController(AppScope& scope, SnapshotPtr snapshot, std::optional<Medicine> medicine,
                                               bool addBatch, QObject* parent)
    : QObject(parent),
      scope_(scope),
      snapshot_(std::move(snapshot)),
      medicine_(std::move(medicine)),
      mode_(addBatch && medicine_ ? MedicineFormMode::addingBatch
            : medicine_           ? MedicineFormMode::editing
                                  : MedicineFormMode::registering),
      // Taken once: a later snapshot never moves the form's day.
      referenceDay_(inventoryDay(snapshot_->referenceDate())) {
  resetDraft();
  MedicineDraftGuard& guard = scope_.medicineDraftGuardProvider();
  // The lambdas read the flags when called, so the guard sees the present state and needs no
  // updates.
  guard.registerChanges(this, [this] { return dirty_; });
  guard.registerBlocking(this, [this] { return saving_; });
}

// The guard's lambdas point to this object, so they must be withdrawn before it goes.
MedicineFormController::~MedicineFormController() { scope_.medicineDraftGuardProvider().unregister(this); }

// Null or the same snapshot changes nothing. A new one leaves texts and baseline alone but does
// change the supplier choices, and with them the ids the checks accept.
void MedicineFormController::showSnapshot(const SnapshotPtr& snapshot) {
  if (!snapshot || snapshot == snapshot_) return;
  snapshot_ = snapshot;
  emit changed();
}

QString MedicineFormController::title() const {
  switch (mode_) {
    case MedicineFormMode::addingBatch:
      return QStringLiteral("Add batch");
    case MedicineFormMode::editing:
      return QStringLiteral("Edit medicine");
    case MedicineFormMode::registering:
      break;
  }
  return QStringLiteral("Register medicine");
}

QString MedicineFormController::subtitle() const {
  switch (mode_) {
    case MedicineFormMode::addingBatch:
      return medicine_->name + QStringLiteral(" \u2022 New opening stock only; existing batches are unchanged.");
    case MedicineFormMode::editing:
      return QStringLiteral("Update catalog information. Historical prices and batch quantities are unchanged.");
    case MedicineFormMode::registering:
      break;
  }
  return QStringLiteral("Create a medicine and its first batch. * Required fields.");
}

QString MedicineFormController::referenceDayText() const {
  // Only the batch checks use the day, and editing has no batch.
  if (mode_ == MedicineFormMode::editing) return {};
  return QStringLiteral("Reference day: ") + recordDate(referenceDay_);
}

void MedicineFormController::setText(const QString& key, const QString& text) {
  // Setting an equal text must do nothing: an input that echoes a converted amount would otherwise
  // remove the entered price below.
  if (quiet_ || !canEdit() || !texts_.contains(key) || texts_.value(key) == text) return;
  texts_.insert(key, text);
  // Typing replaces a converted amount: the typed text is the price now.
  entered_.remove(key);
  changedStep(key);
}

void MedicineFormController::touch(const QString& key) { changedStep(key); }

MoneyInput MedicineFormController::moneyInput(const QString& key) const {
  MoneyInput input{texts_.value(key), currency(key), std::nullopt};
  // The contains test keeps "no entered price" apart from the default price that value() would
  // return for a missing key.
  if (entered_.contains(key)) input.entered = entered_.value(key);
  return input;
}

void MedicineFormController::switchCurrency(const QString& key, MedicineCurrency currency) {
  if (!canEdit() || !medicineMoneyKeys().contains(key)) return;
  // Conversion starts from the price as entered, not from the shown text, so rounding does not
  // build up. NPR 1.00 is INR 0.625, which whole minor units cannot hold, yet switching back
  // starts from the kept NPR 1.00.
  const std::optional<MedicinePrice> price = moneyInputPrice(moneyInput(key));
  std::optional<std::int64_t> amount;
  if (price) {
    amount = convertedAmount(*price, currency);
    // A kept price under an unknown rate cannot be shown in another currency.
    if (!amount) return;
  }
  // Text that is no amount stays as it is and only its currency changes.
  currencies_.insert(key, currency);
  if (price) {
    // Price and text are both stored before textsChanged, so an input that passes the new text
    // back to setText finds it equal and the entered price survives.
    entered_.insert(key, *price);
    texts_.insert(key, moneyText(*amount));
    emit textsChanged();
  }
  changedStep(key);
}

void MedicineFormController::reverseConversion(const QString& key) {
  switchCurrency(key, currency(key) == MedicineCurrency::npr ? MedicineCurrency::inr : MedicineCurrency::npr);
}

QString MedicineFormController::conversionLine(const QString& key) const {
  return carvelo::conversionLine(moneyInput(key));
}

// Snapshot suppliers come first, under the newer name if they were registered here; registered
// ones the snapshot lacks follow. With A and B in the snapshot and B and C registered, the result
// is A, B with its registered name, C.
QList<SupplierChoice> MedicineFormController::supplierChoices() const {
  QList<SupplierChoice> choices;
  for (const DemoSupplier& supplier : snapshot_->suppliers()) {
    QString name = supplier.name;
    for (const SupplierChoice& added : registered_) {
      if (added.id == supplier.id) name = added.name;
    }
    choices.append({supplier.id, name});
  }
  for (const SupplierChoice& added : registered_) {
    const bool listed = std::any_of(choices.begin(), choices.end(),
                                    [&added](const SupplierChoice& choice) { return choice.id == added.id; });
    if (!listed) choices.append(added);
  }
  return choices;
}

void MedicineFormController::selectSupplier(const QString& key, const std::optional<QString>& supplierId) {
  if (!canEdit()) return;
  if (key == medicine_field::batchSupplier) {
    batchSupplier_ = supplierId;
  } else {
    medicineSupplier_ = supplierId;
    // The medicine's supplier carries over to the batch and replaces an earlier batch choice, so a
    // different batch supplier must be chosen afterwards. Editing has no batch to fill.
    if (mode_ != MedicineFormMode::editing) batchSupplier_ = supplierId;
  }
  changedStep(key);
}

void MedicineFormController::addSupplier(const QString& key) {
  if (!canEdit() || !addSupplier_) return;
  // The whole ledger when it is loaded, so the editor sees every party.
  const AsyncValue<SnapshotPtr>& dashboard = scope_.dashboardProvider().current();
  const SnapshotPtr over = dashboard.value && *dashboard.value ? *dashboard.value : snapshot_;
  whenFinishedOn(this, addSupplier_(over), [this, key](QFuture<std::optional<Party>> done) {
    // A failed or cancelled future has no result, so the count is tested before result() is
    // called. A finished one without a party also leaves the draft alone.
    if (done.resultCount() == 0 || !done.result()) return;
    const Party party = *done.result();
    bool known = false;
    for (SupplierChoice& added : registered_) {
      if (added.id == party.id) {
        added.name = party.name;
        known = true;
      }
    }
    if (!known) registered_.append({party.id, party.name});
    // The party is registered first, so listeners already find the selected id among the choices.
    // If editing is barred by now, the selection is skipped and the signal below still announces
    // the new choice.
    selectSupplier(key, party.id);
    emit changed();
  });
}

MedicineFormInput MedicineFormController::input() const {
  MedicineFormInput input;
  input.mode = mode_;
  for (const QString& key : medicineTextKeys()) {
    if (medicineMoneyKeys().contains(key)) {
      input.money.insert(key, moneyInput(key));
    } else {
      input.texts.insert(key, texts_.value(key));
    }
  }
  input.medicineSupplier = medicineSupplier_;
  input.batchSupplier = batchSupplier_;
  // Taken from the same list the user chooses from, so a supplier registered a moment ago passes
  // the check.
  for (const SupplierChoice& choice : supplierChoices()) input.knownSuppliers.insert(choice.id);
  input.referenceDay = referenceDay_;
  return input;
}

// Flattens the draft in a fixed order, so two states compare as lists. Currencies belong to it
// because switching one with a blank amount changes no text.
QStringList MedicineFormController::values() const {
  QStringList values;
  for (const QString& key : medicineTextKeys()) values.append(texts_.value(key));
  values.append(medicineSupplier_.value_or(QString()));
  values.append(batchSupplier_.value_or(QString()));
  for (const QString& key : medicineMoneyKeys()) values.append(toName(currency(key)));
  return values;
}

void MedicineFormController::changedStep(const QString& key) {
  if (quiet_) return;
  // Compared afresh each time, so typing something and then undoing it makes the draft clean
  // again.
  dirty_ = values() != baseline_;
  errors_.remove(key);
  emit changed();
}

// Emits nothing; callers signal the change themselves.
void MedicineFormController::markClean() {
  baseline_ = values();
  dirty_ = false;
}

// Emits nothing either, so callers follow it with their own signals. Dropping prepared_ gives the
// next save a new operation id.
void MedicineFormController::resetDraft() {
  quiet_ = true;
  confirmation_.reset();
  rejection_.reset();
  prepared_.reset();
  currencies_.clear();
  entered_.clear();
  // After a saved edit this is the stored record, so a reset returns to the last save and not to
  // the record the form opened with.
  const std::optional<Medicine>& base = saved_ ? saved_ : medicine_;
  // Gives each text key an entry, which setText needs because it ignores keys it does not find.
  for (const QString& key : medicineTextKeys()) texts_.insert(key, QString());
  if (!base) {
    texts_.insert(lowStockThreshold, QStringLiteral("0"));
  } else {
    texts_.insert(name, base->name);
    texts_.insert(generic, base->generic);
    texts_.insert(manufacturer, base->manufacturer);
    texts_.insert(category, base->category);
    texts_.insert(notes, base->notes);
    // A missing MRP becomes a blank, which the check accepts while editing, so it can be saved
    // unchanged.
    texts_.insert(mrp, base->mrpMinor ? moneyText(*base->mrpMinor) : QString());
    texts_.insert(sellingRate, moneyText(base->currentSellingPriceMinor));
    texts_.insert(lowStockThreshold, QString::number(base->lowStockThreshold));
    // A price entered in INR comes back in INR, as it was typed.
    for (const auto& [key, price] : {std::pair{mrp, base->mrpPrice}, std::pair{sellingRate, base->sellingPrice}}) {
      if (!price) continue;
      // Keeping the stored price means an untouched field is sent back with its own amount,
      // currency and rate version instead of being parsed again at version 1.
      entered_.insert(key, *price);
      currencies_.insert(key, price->currency);
      texts_.insert(key, moneyText(price->originalMinor));
    }
  }
  medicineSupplier_ = base ? base->supplierId : std::nullopt;
  batchSupplier_ = medicineSupplier_;
  errors_ = StringMap();
  quiet_ = false;
  markClean();
}

std::optional<QString> MedicineFormController::firstInvalidField() const {
  for (const QString& key : medicineFieldOrder()) {
    if (medicineFieldShown(key, mode_) && errors_.contains(key)) return key;
  }
  return std::nullopt;
}

QStringList MedicineFormController::summaryLines() const {
  QStringList lines;
  for (const auto& [key, message] : errors_) {
    // A message whose key is no field has no input to stand beside, so it is listed in the
    // summary.
    if (!isMedicineFieldKey(key)) lines.append(message);
  }
  return lines;
}

QString MedicineFormController::noticeText() const {
  if (!confirmation_) return {};
  // Any state other than rejected is shown as pending.
  if (*confirmation_ != ConfirmationState::rejected) return kMedicinePendingText;
  return rejectedByServerText(
      rejection_,
      QStringLiteral("The submission was kept on this device. Review it before starting a corrected draft."),
      kMedicineRejectedText);
}

QString MedicineFormController::saveLabel() const {
  if (saving_) return QStringLiteral("Saving\u2026");
  switch (mode_) {
    case MedicineFormMode::addingBatch:
      return QStringLiteral("Save batch");
    case MedicineFormMode::editing:
      return QStringLiteral("Save changes");
    case MedicineFormMode::registering:
      break;
  }
  return QStringLiteral("Save medicine");
}

QString MedicineFormController::clearLabel() const {
  // save is refused while a confirmation is held, and clear is the way to drop it.
  if (confirmation_) return QStringLiteral("Start a new draft");
  return mode_ == MedicineFormMode::editing ? QStringLiteral("Reset") : QStringLiteral("Clear");
}

void MedicineFormController::placeErrors() {
  saving_ = false;
  const bool inDetails = std::any_of(medicineDetailKeys().begin(), medicineDetailKeys().end(),
                                     [this](const QString& key) { return errors_.contains(key); });
  // Opened before the signals below, so a message inside the details is visible when the first
  // invalid field is announced.
  if (inDetails) {
    detailsExpanded_ = true;
    emit detailsExpansionForced();
  }
  emit changed();
  // Once the messages are on screen, the first one is brought into view.
  QTimer::singleShot(0, this, [this] {
    // Looked up when the timer fires, since the errors may have changed by then. With this object
    // as its context, the timer does not fire once the controller is gone.
    if (const std::optional<QString> key = firstInvalidField()) emit errorsPlaced(*key);
  });
}

// Needs a check that passed for the current mode: the drafts are dereferenced without a test, and
// a failed check has none.
void MedicineFormController::prepare(const MedicineFormCheck& check) {
  MedicineCommand command;
  switch (mode_) {
    case MedicineFormMode::addingBatch:
      command = AddBatchCommand{medicine_->id, *check.batch};
      break;
    case MedicineFormMode::editing:
      command = EditMedicineCommand{medicine_->id, *check.medicine};
      break;
    case MedicineFormMode::registering:
      command = RegisterMedicineCommand{*check.medicine, *check.batch};
      break;
  }
  // The same draft retried is the same operation; a changed one is new.
  if (prepared_ && prepared_->command == command) return;
  prepared_ = MedicineOperation{command, QUuid::createUuid().toString(QUuid::WithoutBraces)};
}

void MedicineFormController::save() {
  // A held confirmation also blocks saving, so a submission already stored is not sent a second
  // time from the same draft.
  if (saving_ || confirmation_ || asking_) return;
  errors_ = StringMap();
  const MedicineFormCheck check = checkMedicineForm(input());
  if (!check.passed()) {
    errors_ = check.errors;
    placeErrors();
    return;
  }
  saving_ = true;
  emit changed();
  prepare(check);
  // Copied because the check is gone when the result arrives. It is empty when adding a batch,
  // where finishSaved takes the id from medicine_ instead.
  const QString draftName = check.medicine ? check.medicine->name : QString();
  whenFinishedOn(this, scope_.medicineCommands().run(*prepared_), [this, draftName](QFuture<SnapshotPtr> done) {
    // finishSaved sits inside the try too, so a result without the saved medicine is reported like
    // any other failed save.
    try {
      finishSaved(finishedResult(done), draftName);
    } catch (...) {
      failSave(std::current_exception());
    }
  });
}

void MedicineFormController::finishSaved(const SnapshotPtr& after, const QString& draftName) {
  QString medicineId;
  if (mode_ == MedicineFormMode::registering) {
    // The repository refuses a second medicine with the same name key, so
    // exactly the new one matches.
    const QString key = medicineSearchKey(draftName);
    for (const Medicine& medicine : after->medicines()) {
      if (medicineSearchKey(medicine.name) == key) {
        medicineId = medicine.id;
        break;
      }
    }
  } else {
    medicineId = medicine_->id;
  }
  const Medicine* stored = nullptr;
  for (const Medicine& medicine : after->medicines()) {
    if (!medicineId.isEmpty() && medicine.id == medicineId) {
      stored = &medicine;
      break;
    }
  }
  // Thrown before anything is reset: the draft and prepared_ remain, and an unchanged retry keeps
  // its operation id.
  if (!stored) throw StateError(QStringLiteral("The saved medicine is not in the workspace."));
  // Must come before resetDraft, which fills the fields from saved_. The other modes leave it
  // unset, so a registration returns to a blank form.
  if (mode_ == MedicineFormMode::editing) saved_ = *stored;
  saving_ = false;
  resetDraft();
  emit textsChanged();
  emit changed();
  // Called last, when the draft is already clean and no longer saving, so leaving from the
  // callback meets no unsaved changes.
  if (onSaved_) onSaved_(medicineId);
}

void MedicineFormController::failSave(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ServerConfirmationException& stored) {
    saving_ = false;
    confirmation_ = stored.state();
    rejection_ = stored.cause();
    // The submission has been kept, so leaving loses nothing and the draft no longer counts as
    // changed, though its texts stay on screen.
    markClean();
    emit changed();
  } catch (const MedicineValidationException& refused) {
    errors_ = refused.errors();
    placeErrors();
  } catch (...) {
    saving_ = false;
    // The draft stays dirty and prepared_ is kept, so saving again unchanged repeats the same
    // operation.
    errors_ = StringMap{{form, kMedicineSaveFailedText}};
    emit changed();
  }
}

QFuture<bool> MedicineFormController::askToLeave() { return scope_.medicineDraftGuardProvider().confirmExit(parent()); }

void MedicineFormController::clear() {
  if (saving_ || asking_) return;
  asking_ = true;
  emit changed();
  // A clean draft skips the question but takes the same path through a ready future. asking_ is
  // set until the answer comes, which holds off a save or a second question.
  whenFinishedOn(this, dirty_ ? askToLeave() : readyFuture(true), [this](QFuture<bool> answer) {
    asking_ = false;
    if (answeredYes(answer)) {
      resetDraft();
      emit textsChanged();
    }
    emit changed();
  });
}

void MedicineFormController::cancel() {
  if (saving_ || asking_) return;
  asking_ = true;
  emit changed();
  whenFinishedOn(this, askToLeave(), [this](QFuture<bool> answer) {
    asking_ = false;
    // Staying only lifts asking_; the draft and its dirty state are untouched.
    if (!answeredYes(answer)) {
      emit changed();
      return;
    }
    // Clean first, so the route's own guard lets the page go.
    markClean();
    emit changed();
    // Outside registering, medicine_ is set, because the constructor picks the other modes only
    // when it has one.
    go(mode_ == MedicineFormMode::registering ? QStringLiteral("/medicines") : medicinePath(medicine_->id));
  });
}

void MedicineFormController::go(const QString& location) { scope_.routerProvider().go(location); }

}  // namespace carvelo
