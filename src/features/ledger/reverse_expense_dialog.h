#pragma once

#include <QDialog>
#include <QFuture>
#include <QString>

#include <optional>

class QLineEdit;

namespace carvelo {

// "Reverse expense": asks for the correction reason over the window of
// `context`. Completes with the reason as typed for "Reverse", or with
// nothing for "Cancel" or any other close.
QFuture<std::optional<QString>> askReversalReason(QWidget* context);

// The dialog itself, for tests that fill it in.
class ReverseExpenseDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ReverseExpenseDialog(QWidget* parent = nullptr);
  QLineEdit* reasonField() const { return reason_; }

 private:
  QLineEdit* reason_;
};

}  // namespace carvelo
