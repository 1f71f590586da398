/*
 * Holds the inputs of one party, checks the name and submits the save. The saving and closed flags
 * guard the setters and save(), so inputs stay fixed while a command is running. A successful save
 * ends in close() with the party to report; a failed one stores an error and leaves the editor
 * open for another try.
 */
#include "features/shared/party_editor_controller.h"

#include "app/app_scope.h"
#include "app/ledger_commands.h"
#include "core/async/futures.h"
#include "core/records/business_ledger.h"
#include "core/records/commands.h"
#include "features/shared/failure_sentences.h"

#include <QUuid>

namespace carvelo {

namespace {

QString randomUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The party as the save stored it. A hosted workspace stores the record the
// service confirmed, under the id the service knows it by, not the one
// proposed here; the shop holds one party of a kind by each name.
Party storedParty(const Party& saved, const SnapshotPtr& after) {
  // A match by id wins at once. The first party with the same kind and name is only remembered,
  // because a later entry may still match by id. Without a snapshot or a match, the submitted
  // party is returned.
  if (!after) return saved;
  const Party* named = nullptr;
  for (const Party& party : after->ledger().parties()) {
    if (party.kind != saved.kind) continue;
    if (party.id == saved.id) return party;
    if (!named && party.name == saved.name) named = &party;
  }
  return named ? *named : saved;
}

}  // namespace

// The initializers depend on the order in which the members are declared: the id is taken from
// original_, and the operation key from the id. They read the members because the parameters have
// been moved from.
PartyEditorController::PartyEditorController(AppScope& scope, PartyKind kind, SnapshotPtr snapshot,
                                             std::optional<Party> original, QObject* parent)
    : QObject(parent),
      scope_(scope),
      kind_(kind),
      snapshot_(std::move(snapshot)),
      original_(std::move(original)),
      // Random, not counted: two devices or two pending saves never collide.
      partyId_(original_ ? original_->id : toName(kind) + QLatin1Char('-') + randomUuid()),
      operationKey_(freshOperationKey(QStringLiteral("save-") + partyId_)),
      name_(original_ ? original_->name : QString()),
      phone_(original_ ? original_->phone : QString()),
      address_(original_ ? original_->address : QString()) {}

QString PartyEditorController::title() const {
  return (original_ ? QStringLiteral("Edit ") : QStringLiteral("Register ")) + toName(kind_);
}

// The text is cut before it is compared, so typing past a full field changes nothing and emits
// nothing.
void PartyEditorController::setInput(QString& input, const QString& text, int limit) {
  const QString value = text.left(limit);
  if (saving_ || closed_ || input == value) return;
  input = value;
  // The input may be the name itself, so this runs after the assignment. A blank name keeps its
  // error even when another field changes.
  if (!nameError_.isEmpty() && !name_.trimmed().isEmpty()) nameError_.clear();
  emit changed();
}

void PartyEditorController::setName(const QString& text) { setInput(name_, text, kPartyNameLimit); }
void PartyEditorController::setPhone(const QString& text) { setInput(phone_, text, kPartyPhoneLimit); }
void PartyEditorController::setAddress(const QString& text) { setInput(address_, text, kPartyAddressLimit); }

bool PartyEditorController::isDirty() const {
  // Compared untrimmed: one added trailing space makes the form dirty, although save() would strip
  // it.
  if (original_) return name_ != original_->name || phone_ != original_->phone || address_ != original_->address;
  return !name_.isEmpty() || !phone_.isEmpty() || !address_.isEmpty();
}

void PartyEditorController::save() {
  if (saving_ || closed_) return;
  if (name_.trimmed().isEmpty()) {
    nameError_ = kPartyNameRequiredText;
    emit changed();
    return;
  }
  // Only this copy is trimmed; the inputs stay as typed in case the save fails.
  const Party party{partyId_, name_.trimmed(), phone_.trimmed(), address_.trimmed(), kind_};
  // Set before submitting, so a second click returns at the top.
  saving_ = true;
  error_.clear();
  emit changed();

  // Bound to the editor: a result that arrives after it closed is dropped.
  whenFinishedOn(this, scope_.ledgerCommands().submit(SaveParty{operationKey_, party}),
                 [this, party](QFuture<SnapshotPtr> done) {
                   saving_ = false;
                   try {
                     // The future is already finished, so this does not block; it rethrows a
                     // stored failure inside the try.
                     done.waitForFinished();
                     // An edit already has its id and reports the submitted party; a new one is
                     // looked up in the returned snapshot.
                     close(original_ ? party : storedParty(party, done.result()));
                     return;
                   } catch (...) {
                     error_ = ledgerError(std::current_exception());
                   }
                   emit changed();
                 });
}

void PartyEditorController::cancel() { cancel_.cancel(isDirty()); }

void PartyEditorController::close(std::optional<Party> result) {
  // State and result are set before the signals, because listeners read result() while handling
  // finished.
  closed_ = true;
  result_ = std::move(result);
  emit changed();
  emit finished();
}

}  // namespace carvelo
