#pragma once

#include "core/records/dashboard_snapshot.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

namespace carvelo {

class AppScope;
class ClinicPreferencesController;
class InvoiceLogoPicker;
class LogoFileDialog;

// The card that edits the clinic and invoice preferences; its flow lives in
// ClinicPreferencesController.
class FieldMessage;

inline const QString kPreferencesReadOnlyText =
    QStringLiteral("This workspace is open read-only; its preferences cannot be changed here.");

class ClinicPreferencesForm : public QWidget {
  Q_OBJECT

 public:
  ClinicPreferencesForm(AppScope& scope, SnapshotPtr snapshot, std::shared_ptr<LogoFileDialog> logoDialog,
                        QWidget* parent = nullptr);

  // The embedding screen passes every new snapshot.
  void setSnapshot(SnapshotPtr snapshot);

  ClinicPreferencesController& controller() const { return *controller_; }
  // The text field of one of the five text preferences.
  QWidget* field(const QString& key) const { return fields_.value(key); }
  // The message under that field.
  FieldMessage* fieldMessage(const QString& key) const { return fieldMessages_.value(key); }
  QComboBox* periodChooser() const { return period_; }
  InvoiceLogoPicker* logoPicker() const { return logo_; }
  QLabel* messageLabel() const { return message_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void refresh();

  ClinicPreferencesController* controller_;
  QHash<QString, QWidget*> fields_;
  QHash<QString, FieldMessage*> fieldMessages_;
  QComboBox* period_;
  InvoiceLogoPicker* logo_;
  QLabel* message_;
  QPushButton* save_;
  QPushButton* cancel_;
  bool readOnly_ = false;
};

}  // namespace carvelo
