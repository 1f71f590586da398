#pragma once

#include "app/ledger_commands.h"

#include <QWidget>

class QPushButton;

namespace carvelo {

class AppScope;
class BusinessWorkspace;
class OperationsController;

// The page at "/returns", "/expenses", "/reminders" and "/payments": one
// screen in the mode it was made with, over the dashboard snapshot.
class OperationsScreen : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kRetryText = QStringLiteral("Data unavailable \u2014 Retry");

  OperationsScreen(AppScope& scope, LedgerWorkspace workspace, QWidget* parent = nullptr);

  OperationsController& controller() const { return *controller_; }
  BusinessWorkspace* workspace() const { return workspace_; }
  // The mode's own view (a ReturnsView, ExpensesView, RemindersView or PaymentsView).
  QWidget* modeView() const { return mode_; }
  // "Clear draft" of the returns and expenses modes; null otherwise.
  QPushButton* clearButton() const { return clear_; }

 private:
  QWidget* buildMode();

  OperationsController* controller_;
  QWidget* mode_ = nullptr;
  QPushButton* clear_ = nullptr;
  BusinessWorkspace* workspace_ = nullptr;
};

}  // namespace carvelo
