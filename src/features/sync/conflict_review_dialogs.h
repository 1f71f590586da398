#pragma once

#include "core/support/json.h"

#include <QDialog>
#include <QFuture>
#include <QString>

#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace carvelo {

// "Financial conflict · review required": the conflict's evidence as
// indented JSON. Accepted by "Prepare correction review".
class ConflictEvidenceDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kBodyWidth = 650;

  explicit ConflictEvidenceDialog(const Json& evidence, QWidget* parent = nullptr);

  QPlainTextEdit* evidenceText() const { return evidence_; }
  QPushButton* closeButton() const { return close_; }
  QPushButton* prepareButton() const { return prepare_; }

 private:
  QPlainTextEdit* evidence_;
  QPushButton* close_;
  QPushButton* prepare_;
};

// "Prepare an audited review": one reason line; "Record review request"
// closes it only with a reason that is not blank.
class ReviewRequestDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kReasonLimit = 500;

  explicit ReviewRequestDialog(QWidget* parent = nullptr);

  QLineEdit* reasonField() const { return reason_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* recordButton() const { return record_; }
  // The reason taken when the dialog was accepted.
  const QString& recordedReason() const { return recorded_; }

  void done(int result) override;

 private:
  QLineEdit* reason_;
  QPushButton* cancel_;
  QPushButton* record_;
  QString recorded_;
};

// The dialogs over the window of `context`, without blocking.
QFuture<bool> showConflictEvidence(QWidget* context, const Json& evidence);
QFuture<std::optional<QString>> askReviewReason(QWidget* context);

}  // namespace carvelo
