/*
 * Joins a controller, one view for the chosen mode and the shared workspace frame into a page. The
 * mode is fixed at construction, and snapshots reach the controller through the callback given to
 * the frame. The controller asks its questions through a dialog that this widget supplies.
 */
#include "features/ledger/operations_screen.h"

#include "features/ledger/expenses_view.h"
#include "features/ledger/operations_controller.h"
#include "features/ledger/payments_view.h"
#include "features/ledger/reminders_view.h"
#include "features/ledger/returns_view.h"
#include "features/shared/business_workspace.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/form_dialogs.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

OperationsScreen::OperationsScreen(AppScope& scope, LedgerWorkspace workspace, QWidget* parent)
    : QWidget(parent), controller_(new OperationsController(scope, workspace, this)) {
  setObjectName(QStringLiteral("operations-screen"));
  controller_->setConfirm([this](const QString& title, const QString& body, bool destructive) {
    // The destructive flag changes the confirming button too: "Discard" when set, "Confirm"
    // otherwise.
    return askToConfirm(this, title, body, destructive ? QStringLiteral("Discard") : QStringLiteral("Confirm"),
                        QStringLiteral("Cancel"), destructive);
  });
  // In the other modes clear_ stays null and the frame below is given a null action.
  if (controller_->holdsDraft()) {
    clear_ = new QPushButton(QStringLiteral("Clear draft"));
    clear_->setObjectName(QStringLiteral("operations-clear"));
    setButtonKind(clear_, ButtonKind::outlined);
    connect(clear_, &QPushButton::clicked, controller_, &OperationsController::clearDraft);
    // Greys the button out while a write is running and brings it back with the change that ends
    // it.
    connect(controller_, &OperationsController::changed, clear_, [this] { clear_->setEnabled(!controller_->busy()); });
  }
  // The view has to exist before the frame, which takes it as its body.
  mode_ = buildMode();
  workspace_ = new BusinessWorkspace(
      scope, controller_->title(), QStringLiteral("Payments, balances, returns and expenses"), mode_,
      [this](const SnapshotPtr& snapshot) { controller_->showSnapshot(snapshot); },
      WorkspaceFrame{
          .pageId = controller_->pageId(), .action = clear_, .failureText = QString(), .retryText = kRetryText});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(workspace_);
}

QWidget* OperationsScreen::buildMode() {
  switch (controller_->workspace()) {
    case LedgerWorkspace::returns:
      return new ReturnsView(*controller_);
    case LedgerWorkspace::expenses:
      return new ExpensesView(*controller_);
    case LedgerWorkspace::reminders:
      return new RemindersView(*controller_);
    case LedgerWorkspace::payments:
      return new PaymentsView(*controller_);
  }
  // Reached only by a value outside the four enumerators; an empty widget keeps mode_ from being
  // null.
  return new QWidget;
}

}  // namespace carvelo
