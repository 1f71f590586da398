/*
 * Holds the clinic and invoice preferences while they are edited and saves them as one command.
 * load() fills saved_ and fields_ alike from a snapshot, setValue() changes fields_ alone, and the
 * difference between the two is what hasChanges() reports. save() sends the fields under the
 * current operation key and on success makes the sent values the new saved_. New snapshots are
 * loaded only while there are no edits and no save is running.
 */
#include "features/settings/clinic_preferences_controller.h"

#include "app/app_scope.h"
#include "app/ledger_commands.h"
#include "features/shared/failure_sentences.h"

#include <QFutureWatcher>

namespace carvelo {

namespace {
const QString kPreferencesKeyPrefix = QStringLiteral("preferences");
}  // namespace

ClinicPreferencesController::ClinicPreferencesController(AppScope& scope, SnapshotPtr snapshot, QObject* parent)
    : QObject(parent),
      scope_(scope),
      snapshot_(std::move(snapshot)),
      defaultClinic_(scope.environmentProvider().defaultBusinessName()),
      operationKey_(freshOperationKey(kPreferencesKeyPrefix)) {
  // The snapshot is dereferenced here, so the constructor needs one that is not null, whereas
  // setSnapshot() ignores null. defaultClinic_ has to be set by now, as load() falls back on it.
  load(*snapshot_);
  MedicineDraftGuard& guard = scope_.medicineDraftGuardProvider();
  guard.registerChanges(this, [this] { return hasChanges(); });
  guard.registerBlocking(this, [this] { return saving_; });
}

ClinicPreferencesController::~ClinicPreferencesController() { scope_.medicineDraftGuardProvider().unregister(this); }

StringMap ClinicPreferencesController::readPreferences(const DashboardSnapshot& snapshot,
                                                       const QString& defaultClinic) {
  const StringMap& stored = snapshot.ledger().settings();
  StringMap values;
  for (const QString& key : clinicPreferenceKeys()) {
    QString fallback;
    if (key == preference_keys::clinic) fallback = defaultClinic;
    if (key == preference_keys::dashboardPeriod) fallback = QStringLiteral("monthly");
    // The fallback applies only to a key that was never stored; a stored empty text is kept as it
    // is.
    values.insert(key, stored.value(key).value_or(fallback));
  }
  return values;
}

void ClinicPreferencesController::load(const DashboardSnapshot& snapshot) {
  saved_ = readPreferences(snapshot, defaultClinic_);
  for (const auto& [key, text] : saved_) fields_.insert(key, text);
}

QHash<QString, QString> ClinicPreferencesController::fieldErrorsOf(const QHash<QString, QString>& fields) {
  QHash<QString, QString> errors;
  if (fields.value(preference_keys::clinic).trimmed().isEmpty()) {
    errors.insert(preference_keys::clinic, kClinicNameRequiredText);
  }
  return errors;
}

void ClinicPreferencesController::setValue(const QString& key, const QString& text) {
  // load() puts in the known preference keys, so an unknown key is ignored here and cannot reach
  // the saved command.
  if (!fields_.contains(key) || fields_.value(key) == text) return;
  fields_.insert(key, text);
  message_.clear();
  messageIsError_ = false;
  // A shown error goes as soon as the field holds; none appears while typing.
  if (fieldErrors_.contains(key) && !fieldErrorsOf(fields_).contains(key)) fieldErrors_.remove(key);
  emit changed();
}

// Compares the texts exactly, so typing the saved text back in counts as no change again.
bool ClinicPreferencesController::hasChanges() const {
  for (const auto& [key, text] : saved_) {
    if (fields_.value(key) != text) return true;
  }
  return false;
}

void ClinicPreferencesController::setSnapshot(SnapshotPtr snapshot) {
  if (!snapshot || snapshot == snapshot_) return;
  snapshot_ = std::move(snapshot);
  // The newer snapshot is kept, but its values are not loaded over edits or under a running save,
  // whose completion sets saved_ itself.
  if (saving_ || hasChanges()) return;
  const StringMap before = saved_;
  load(*snapshot_);
  // Most parts of a snapshot have nothing to do with preferences, so the form is told only when
  // one of these values differs.
  if (!(saved_ == before)) emit changed();
}

void ClinicPreferencesController::save() {
  if (saving_) return;
  fieldErrors_ = fieldErrorsOf(fields_);
  if (!fieldErrors_.isEmpty()) {
    message_.clear();
    emit changed();
    return;
  }
  saving_ = true;
  emit changed();
  StringMap values;
  for (const QString& key : clinicPreferenceKeys()) values.insert(key, fields_.value(key));
  const SavePreferences command{operationKey_, values};

  // Parented to the form: a result that arrives after it closed is dropped.
  auto* watcher = new QFutureWatcher<SnapshotPtr>(this);
  // Connected before setFuture(), so that a future that finishes early is not missed. The lambda
  // keeps its own copy of the sent values: text typed during the save then still counts as a
  // change afterwards.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, values] {
    watcher->deleteLater();
    try {
      // The future is already finished, so this does not wait; it rethrows the exception of a
      // failed save.
      watcher->future().waitForFinished();
      saved_ = values;
      operationKey_ = freshOperationKey(kPreferencesKeyPrefix);
      message_ = kPreferencesSavedText;
      messageIsError_ = false;
    } catch (...) {
      // saved_ and operationKey_ stay as they were, so the edits still count as changes and a
      // retry goes out under the same key.
      message_ = ledgerError(std::current_exception());
      messageIsError_ = true;
    }
    saving_ = false;
    emit changed();
  });
  watcher->setFuture(scope_.ledgerCommands().submit(command));
}

void ClinicPreferencesController::cancelChanges() {
  // Goes back to the values last loaded or saved, without reading the snapshot again.
  for (const auto& [key, text] : saved_) fields_.insert(key, text);
  message_.clear();
  messageIsError_ = false;
  fieldErrors_.clear();
  emit changed();
}

}  // namespace carvelo
