/*
 * Asks the reset question in a modal dialog and turns the way it was closed into an optional bool.
 */
#include "features/settings/demo_reset_dialog.h"

#include "ui/design_system/button_styles.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

std::optional<bool> askResetDemoData(QWidget* parent) {
  // QDialog closes with 0 on Escape or the window's close button, so 0 has to stay the value for
  // dismissed and both buttons need other numbers.
  enum Answer { dismissed = 0, cancelled = 1, confirmed = 2 };
  // Lives on the stack for the length of exec; the layout makes the labels and buttons its
  // children, so they go with it.
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("reset-demo-dialog"));
  dialog.setWindowTitle(kResetDialogTitle);
  dialog.setModal(true);
  auto* title = new QLabel(kResetDialogTitle);
  QFont font = title->font();
  font.setWeight(QFont::DemiBold);
  title->setFont(font);
  auto* content = new QLabel(kResetDialogContent);
  content->setWordWrap(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  setButtonKind(cancel, ButtonKind::text);
  auto* reset = new QPushButton(QStringLiteral("Reset Demo Data"));
  setButtonKind(reset, ButtonKind::filled);
  applyButtonStyle(reset, carveloDestructiveButtonStyle());
  QObject::connect(cancel, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(cancelled); });
  QObject::connect(reset, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(confirmed); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(reset);
  auto* column = new QVBoxLayout(&dialog);
  column->addWidget(title);
  column->addWidget(content);
  column->addLayout(buttons);
  switch (dialog.exec()) {
    case cancelled:
      return false;
    case confirmed:
      return true;
    // Reached with 0, so a dismissal stays distinct from Cancel.
    default:
      return std::nullopt;
  }
}

}  // namespace carvelo
