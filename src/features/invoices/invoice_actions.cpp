/*
 * Builds the row or grid of invoice buttons and mirrors the controller's state under them. A click
 * does not run its action directly: it posts a call to the application's event loop, which then
 * invokes the controller's method if the controller still exists. The controller reports back
 * through its busy flag and message, and refresh() copies both into the widgets, so it has to be
 * called after each change of the controller.
 */
#include "features/invoices/invoice_actions.h"

#include "features/invoices/invoices_controller.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/form_dialogs.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace carvelo {

namespace {

// `owner` only ends the connection when it is destroyed. A call already posted belongs to the
// application object and still runs afterwards, so `run` must check for itself that its target is
// alive.
QPushButton* actionButton(const QString& label, const QString& name, ButtonKind kind, const QString& icon,
                          const std::function<void()>& run, QWidget* owner) {
  QPushButton* button = makeButton(label, kind, {.objectName = name, .icon = icon});
  // Queued: a preview or a dialog runs its own loop, which must not start
  // inside the button's click.
  QObject::connect(button, &QPushButton::clicked, owner,
                   [run] { QMetaObject::invokeMethod(QCoreApplication::instance(), run, Qt::QueuedConnection); });
  return button;
}

}  // namespace

InvoiceActions::InvoiceActions(InvoicesController& controller, bool mobile, int messageGap, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("invoice-actions"));
  // Becomes null when the controller is destroyed, which turns a click still waiting in the event
  // queue into a no-op instead of a call on a dead object.
  QPointer<InvoicesController> target(&controller);
  const auto later = [target](void (InvoicesController::*action)()) {
    return [target, action] {
      if (target) (target->*action)();
    };
  };
  preview_ = actionButton(QStringLiteral("Preview PDF"), QStringLiteral("invoice-preview-action"), ButtonKind::filled,
                          QStringLiteral("preview_outlined"), later(&InvoicesController::preview), this);
  save_ = actionButton(QStringLiteral("Save PDF"), QStringLiteral("invoice-save-action"), ButtonKind::outlined,
                       QStringLiteral("picture_as_pdf_outlined"), later(&InvoicesController::save), this);
  print_ = actionButton(QStringLiteral("Print"), QStringLiteral("invoice-print-action"), ButtonKind::filled,
                        QStringLiteral("print_outlined"), later(&InvoicesController::print), this);
  printPicked_ = actionButton(QStringLiteral("Select printer and print"), QStringLiteral("invoice-print-picked-action"),
                              ButtonKind::outlined, QString(), later(&InvoicesController::printToPickedPrinter), this);

  auto* buttons = new QGridLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(12);
  const QList<QPushButton*> order{preview_, save_, print_, printPicked_};
  for (int at = 0; at < order.size(); ++at) {
    if (mobile) {
      // Two columns filled row by row: index 2, the print button, lands in row 1, column 0.
      buttons->addWidget(order.at(at), at / 2, at % 2);
    } else {
      buttons->addWidget(order.at(at), 0, at);
    }
  }
  // The empty column after the last button takes the spare width, so the buttons keep their
  // natural size at the left.
  if (!mobile) buttons->setColumnStretch(static_cast<int>(order.size()), 1);

  progress_ = savingBar();
  progress_->setObjectName(QStringLiteral("invoice-progress"));
  message_ = new QLabel;
  message_->setObjectName(QStringLiteral("invoice-message"));
  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  messageGap_ = new QWidget;
  messageGap_->setFixedHeight(messageGap);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addLayout(buttons);
  column->addWidget(progress_);
  column->addWidget(messageGap_);
  column->addWidget(message_);
  refresh();
}

void InvoiceActions::refresh() {
  const bool busy = controller_.isBusy();
  for (QPushButton* button : {preview_, save_, print_, printPicked_}) button->setEnabled(!busy);
  progress_->setVisible(busy);
  message_->setText(controller_.message());
  message_->setVisible(!controller_.message().isEmpty());
  // isVisibleTo() asks whether the label would show once this widget does. isVisible() would be
  // false while the window is still hidden, as during the constructor's refresh(), and the gap
  // would stay collapsed above a message.
  messageGap_->setVisible(message_->isVisibleTo(this));
}

}  // namespace carvelo
