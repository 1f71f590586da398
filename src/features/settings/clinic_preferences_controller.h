#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/preference_keys.h"
#include "core/support/string_map.h"

#include <QHash>
#include <QObject>
#include <QString>

namespace carvelo {

class AppScope;

inline const QString kPreferencesSavedText = QStringLiteral("Clinic and invoice preferences saved.");
inline const QString kClinicNameRequiredText = QStringLiteral("Clinic name is required.");

// The flow of the clinic and invoice preferences form: the values last read
// or saved, the user's edits, one save at a time through the ledger runner.
// While it holds no edits it follows every new snapshot, so a save never
// writes back values that changed elsewhere meanwhile. The operation key is
// drawn when the form opens, kept for retries and drawn anew after each
// saved change, so a second save never waits for the reloaded snapshot.
class ClinicPreferencesController : public QObject {
  Q_OBJECT

 public:
  ClinicPreferencesController(AppScope& scope, SnapshotPtr snapshot, QObject* parent = nullptr);
  ~ClinicPreferencesController() override;

  // The stored values over the form's defaults.
  static StringMap readPreferences(const DashboardSnapshot& snapshot, const QString& defaultClinic);

  const StringMap& saved() const { return saved_; }
  QString value(const QString& key) const { return fields_.value(key); }
  void setValue(const QString& key, const QString& text);

  bool hasChanges() const;
  bool isSaving() const { return saving_; }
  // The outcome of the last save; cleared by the next edit.
  const QString& message() const { return message_; }
  bool messageIsError() const { return messageIsError_; }
  // What is wrong with one field after a save was tried; empty once it holds.
  QString fieldError(const QString& key) const { return fieldErrors_.value(key); }
  const SnapshotPtr& snapshot() const { return snapshot_; }
  const QString& operationKey() const { return operationKey_; }

  void setSnapshot(SnapshotPtr snapshot);
  void save();
  void cancelChanges();

 signals:
  void changed();

 private:
  void load(const DashboardSnapshot& snapshot);
  // Checks the fields the user can fix before anything is sent.
  static QHash<QString, QString> fieldErrorsOf(const QHash<QString, QString>& fields);

  AppScope& scope_;
  SnapshotPtr snapshot_;
  QString defaultClinic_;
  StringMap saved_;
  QHash<QString, QString> fields_;
  bool saving_ = false;
  QString message_;
  bool messageIsError_ = false;
  QHash<QString, QString> fieldErrors_;
  QString operationKey_;
};

}  // namespace carvelo
