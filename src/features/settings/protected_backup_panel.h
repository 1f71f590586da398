/*
 * Declares the card that pairs a backup controller with the widgets that show and drive its flow.
 * The accessors hand out the live widgets and the controller itself, not copies, so a caller that
 * changes one changes the panel on screen.
 */
#pragma once

#include "features/settings/protected_backup_controller.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

namespace carvelo {

// Exports a protected backup of the workspace and checks a backup in a
// separate recovery area; its flow lives in ProtectedBackupController.
class ProtectedBackupPanel : public QWidget {
  Q_OBJECT

 public:
  explicit ProtectedBackupPanel(ProtectedBackupServices services, QWidget* parent = nullptr);
  ~ProtectedBackupPanel() override;

  // Dereferences the pointer without a check, so the controller has to exist for as long as anyone
  // can call this.
  ProtectedBackupController& controller() const { return *controller_; }
  QLineEdit* backupPassphraseField() const { return backupPassphrase_; }
  QLineEdit* confirmationField() const { return confirmation_; }
  QLineEdit* originalPassphraseField() const { return originalPassphrase_; }
  QPushButton* exportButton() const { return export_; }
  QPushButton* inspectButton() const { return inspect_; }
  QWidget* previewBox() const { return previewBox_; }
  QComboBox* retentionChooser() const { return retention_; }
  QWidget* retainedBox() const { return retainedBox_; }
  QLabel* messageLabel() const { return message_; }
  QProgressBar* progressBar() const { return progress_; }

 private:
  void refresh();
  QLineEdit* passphraseField(const QString& label, const QString& name);

  // None of these pointers has an initializer, so the constructor must set each one before an
  // accessor or refresh() reads it.
  ProtectedBackupController* controller_;
  QLineEdit* backupPassphrase_;
  QLineEdit* confirmation_;
  QLineEdit* originalPassphrase_;
  QPushButton* export_;
  QPushButton* inspect_;
  QWidget* previewBox_;
  QLabel* summary_;
  QComboBox* retention_;
  QPushButton* retain_;
  QPushButton* discard_;
  QWidget* retainedBox_;
  QLabel* retainedPath_;
  QLabel* message_;
  QProgressBar* progress_;
};

}  // namespace carvelo
