#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/enums.h"
#include "core/records/ledger_records.h"

#include <QDialog>
#include <QFuture>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace carvelo {

class AppScope;
class FieldMessage;
class PartyEditorController;

// Registers a new party of `kind` or edits `original` over the window of
// `context`. Completes when the editor closes: with the saved party, or
// with nothing after a cancel.
QFuture<std::optional<Party>> showPartyEditor(QWidget* context, AppScope& scope, PartyKind kind, SnapshotPtr snapshot,
                                              std::optional<Party> original);

// The editor's form; its flow lives in PartyEditorController.
class PartyEditor : public QDialog {
  Q_OBJECT

 public:
  PartyEditor(AppScope& scope, PartyKind kind, SnapshotPtr snapshot, std::optional<Party> original,
              QWidget* parent = nullptr);

  PartyEditorController& controller() const { return *controller_; }
  QLineEdit* nameField() const { return name_; }
  QLineEdit* phoneField() const { return phone_; }
  QPlainTextEdit* addressField() const { return address_; }
  FieldMessage* nameMessage() const { return nameMessage_; }
  QProgressBar* progress() const { return progress_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* saveButton() const { return save_; }

  // Escape and the window's close button go through Cancel.
  void reject() override;

 private:
  void refresh();

  PartyEditorController* controller_;
  QLineEdit* name_;
  QLineEdit* phone_;
  QPlainTextEdit* address_;
  FieldMessage* nameMessage_;
  QLabel* error_;
  QProgressBar* progress_;
  QPushButton* cancel_;
  QPushButton* save_;
};

}  // namespace carvelo
